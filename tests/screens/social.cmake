# The chat screens: their rules as tables; the real widgets over a real chat state against the
# site with two accounts, and pictures of a conversation. Times are read in São Paulo's zone.
if(TARGET ondrel_tela_social)
  ondrel_teste(teste_social_regras FONTES social_regras_teste.cpp DEPENDE ondrel_tela_social ondrel_teste_relogio)
  set_property(TEST teste_social_regras APPEND PROPERTY ENVIRONMENT "TZ=America/Sao_Paulo")
endif()
if(TARGET ondrel_tela_social AND TARGET ondrel_teste_site)
  ondrel_teste(teste_social_site SITE FONTES social_site_teste.cpp social_suporte.h
    DEPENDE ondrel_tela_social ondrel_teste_site ondrel_teste_relogio Qt6::Test)
  set_property(TEST teste_social_site APPEND PROPERTY ENVIRONMENT "TZ=America/Sao_Paulo")
endif()
if(TARGET ondrel_tela_social AND TARGET ondrel_teste_site)
  ondrel_teste(teste_social_vista SITE FONTES social_vista_teste.cpp social_suporte.h
    DEPENDE ondrel_tela_social ondrel_teste_site ondrel_teste_relogio Qt6::Test)
  set_property(TEST teste_social_vista APPEND PROPERTY ENVIRONMENT "TZ=America/Sao_Paulo")
endif()
