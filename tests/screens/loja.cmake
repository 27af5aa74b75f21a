# The customization window on the site's customization page, in the real embedded browser.
if(TARGET ondrel_teste_site AND TARGET ondrel_tela_social)
  ondrel_teste(teste_loja_site XVFB SITE TIMEOUT 180
    FONTES ${CMAKE_CURRENT_LIST_DIR}/loja_site_teste.cpp
    DEPENDE ondrel_tela_social ondrel_plugin_browser ondrel_teste_site ondrel_teste_relogio)
endif()
