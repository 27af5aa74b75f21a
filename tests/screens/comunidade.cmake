# The community and profile dialogs: the colour picker and the dialogs' rules offscreen; the
# dialogs over a real site with a plain member's and an owner's accounts; the sounds dialog's WAV
# routines as tables.
if(TARGET ondrel_tela_comunidade)
  ondrel_teste(teste_comunidade FONTES comunidade_teste.cpp DEPENDE ondrel_tela_comunidade ondrel_teste_relogio Qt6::Test)
  ondrel_teste(teste_comunidade_trecho FONTES comunidade_trecho_teste.cpp DEPENDE ondrel_tela_comunidade)
endif()
if(TARGET ondrel_tela_comunidade)
  set_property(TEST teste_comunidade APPEND PROPERTY ENVIRONMENT "TZ=America/Sao_Paulo")
endif()
if(TARGET ondrel_tela_comunidade AND TARGET ondrel_teste_site)
  ondrel_teste(teste_comunidade_site SITE FONTES comunidade_site_teste.cpp
    DEPENDE ondrel_tela_comunidade ondrel_teste_site ondrel_teste_relogio Qt6::Test TIMEOUT 300)
endif()
if(TARGET ondrel_tela_comunidade AND TARGET ondrel_teste_site)
  ondrel_teste(teste_comunidade_sons_site SITE FONTES comunidade_sons_site_teste.cpp
    DEPENDE ondrel_tela_comunidade ondrel_teste_site Qt6::Test TIMEOUT 240)
endif()
