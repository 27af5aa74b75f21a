# The room screen: its rules as pure functions, then the real widgets over a fake room engine
# (overlay, stage, tiles, video views, bar and menus, header, panels, frame) with pictures.
if(TARGET ondrel_room)
  ondrel_teste(teste_sala_regras FONTES sala_regras_teste.cpp DEPENDE ondrel_room Qt6::Test)
  ondrel_teste(teste_sala_sons FONTES sala_sons_teste.cpp sala_falsa.h DEPENDE ondrel_room ondrel_teste_relogio Qt6::Test)
  ondrel_teste(teste_sala_tela FONTES sala_tela_teste.cpp sala_palco_teste.cpp sala_pecas_teste.cpp sala_chamar_teste.cpp sala_falsa.h sala_suporte.h
    DEPENDE ondrel_room ondrel_teste_relogio Qt6::Test)
endif()
# Two real room engines on the site under the screen.
if(TARGET ondrel_room AND TARGET ondrel_teste_site)
  ondrel_teste(teste_sala_site SITE TIMEOUT 240 PROCESSADORES 3 FONTES sala_site_teste.cpp sala_suporte.h
    DEPENDE ondrel_room ondrel_teste_site ondrel_teste_relogio Qt6::Test)
endif()
# The call chat on the screen over a real engine and a real chat state.
if(TARGET ondrel_room AND TARGET ondrel_tela_social AND TARGET ondrel_teste_site)
  ondrel_teste(teste_sala_chat_site SITE TIMEOUT 120 FONTES sala_chat_site_teste.cpp sala_suporte.h
    DEPENDE ondrel_room ondrel_tela_social ondrel_teste_site ondrel_teste_relogio Qt6::Test)
endif()
# Two `ondrel` processes in one call, each with its own sound server, driven through AT-SPI.
if(TARGET ondrel_teste_site AND TARGET ondrel)
  find_package(Qt6 REQUIRED COMPONENTS DBus)
  ondrel_teste(teste_sala_processo XVFB SITE TIMEOUT 240 PROCESSADORES 3 FONTES sala_processo_teste.cpp leitor_de_tela.h
    DEPENDE ondrel_teste_site ondrel_foundation Qt6::DBus Qt6::Test)
  add_dependencies(teste_sala_processo ondrel app)
endif()
