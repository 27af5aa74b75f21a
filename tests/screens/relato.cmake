# Problem reports: the limits, texts and noise summary as tables; the dialog over the program's
# own site; a report sent after a call between two `ondrel` processes, read by an administrator.
if(TARGET ondrel_tela_comunidade)
  ondrel_teste(teste_relato_limites FONTES relato_limites_teste.cpp DEPENDE ondrel_tela_comunidade ondrel_teste_relogio)
  ondrel_teste(teste_relato FONTES relato_teste.cpp DEPENDE ondrel_tela_comunidade ondrel_teste_relogio Qt6::Test)
endif()
if(TARGET ondrel_tela_comunidade AND TARGET ondrel_teste_site)
  ondrel_teste(teste_relato_site SITE FONTES relato_site_teste.cpp config_suporte.h
    DEPENDE ondrel_tela_comunidade ondrel_teste_site ondrel_teste_relogio Qt6::Test TIMEOUT 300)
endif()
if(TARGET ondrel_teste_site AND TARGET ondrel)
  find_package(Qt6 REQUIRED COMPONENTS DBus)
  ondrel_teste(teste_relato_processo XVFB SITE TIMEOUT 240 PROCESSADORES 3 FONTES relato_processo_teste.cpp leitor_de_tela.h
    DEPENDE ondrel_teste_site Qt6::DBus Qt6::Test)
  add_dependencies(teste_relato_processo ondrel app)
endif()
