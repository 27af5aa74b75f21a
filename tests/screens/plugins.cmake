# Web plug-ins in the real embedded browser, against stand-in pages and the real site.
if(TARGET ondrel_teste_site AND TARGET ondrel_tela_social)
  ondrel_teste(teste_plugins_web XVFB SITE TIMEOUT 240
    FONTES ${CMAKE_CURRENT_LIST_DIR}/plugins_web_teste.cpp
    DEPENDE ondrel_tela_social ondrel_plugin_browser ondrel_teste_site ondrel_teste_http ondrel_teste_relogio)
endif()
if(TARGET ondrel_tela_social AND TARGET ondrel_tela_shell)
  ondrel_teste(teste_plugins_telas FONTES ${CMAKE_CURRENT_LIST_DIR}/plugins_telas_teste.cpp
    DEPENDE ondrel_tela_social ondrel_tela_shell ondrel_teste_relogio Qt6::Test)
endif()
