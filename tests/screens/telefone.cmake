# The incoming-call service and card on the real site: rings, answers, outcomes and bad input.
if(TARGET ondrel_tela_shell AND TARGET ondrel_teste_site)
  ondrel_teste(teste_telefone_site SITE TIMEOUT 240 FONTES telefone_site_teste.cpp
    DEPENDE ondrel_tela_shell ondrel_room ondrel_teste_site ondrel_teste_relogio Qt6::Test)
endif()
if(TARGET ondrel_tela_shell)
  ondrel_teste(teste_telefone FONTES telefone_teste.cpp DEPENDE ondrel_tela_shell ondrel_teste_relogio Qt6::Test)
endif()
# The home page's call setup over a Lobby led by hand.
if(TARGET ondrel_tela_shell)
  ondrel_teste(teste_montar_call FONTES montar_call_teste.cpp shell_suporte.h DEPENDE ondrel_tela_shell ondrel_teste_relogio Qt6::Test)
endif()
# Direct calls between two `ondrel` processes, each with its own sound server, through AT-SPI.
if(TARGET ondrel_teste_site AND TARGET ondrel)
  find_package(Qt6 REQUIRED COMPONENTS DBus)
  ondrel_teste(teste_ligacao_processo XVFB SITE TIMEOUT 240 PROCESSADORES 3 FONTES ligacao_processo_teste.cpp processo_suporte.h
    leitor_de_tela.h DEPENDE ondrel_teste_site Qt6::DBus Qt6::Test)
  add_dependencies(teste_ligacao_processo ondrel app)
endif()
