# The incoming-call service and card on the real site: rings, answers, outcomes and bad input.
if(TARGET ondrel_tela_shell AND TARGET ondrel_teste_site)
  ondrel_teste(teste_telefone_site SITE TIMEOUT 240 FONTES telefone_site_teste.cpp
    DEPENDE ondrel_tela_shell ondrel_room ondrel_teste_site ondrel_teste_relogio Qt6::Test)
endif()
if(TARGET ondrel_tela_shell)
  ondrel_teste(teste_telefone FONTES telefone_teste.cpp DEPENDE ondrel_tela_shell ondrel_teste_relogio Qt6::Test)
endif()
