# The settings panel and its sections: the real widgets over stand-ins at the site's seams, and
# pictures of the panel.
if(TARGET ondrel_tela_comunidade)
  ondrel_teste(teste_configuracoes FONTES config_teste.cpp config_suporte.h
    DEPENDE ondrel_tela_comunidade ondrel_teste_relogio Qt6::Test)
endif()
if(TARGET ondrel_tela_comunidade AND TARGET ondrel_teste_site)
  ondrel_teste(teste_configuracoes_site SITE FONTES config_site_teste.cpp config_suporte.h
    DEPENDE ondrel_tela_comunidade ondrel_teste_site ondrel_teste_relogio Qt6::Test TIMEOUT 300)
endif()
if(TARGET ondrel_tela_comunidade)
  ondrel_teste(teste_configuracoes_voz FONTES config_voz_teste.cpp config_suporte.h
    DEPENDE ondrel_tela_comunidade ondrel_teste_relogio Qt6::Test TIMEOUT 300 PROCESSADORES 2)
  set_property(TEST teste_configuracoes_voz APPEND PROPERTY ENVIRONMENT "ONDREL_APARELHOS_FALSOS=1")
endif()
if(TARGET ondrel_tela_comunidade)
  ondrel_teste(teste_configuracoes_perfil FONTES config_perfil_teste.cpp config_suporte.h
    DEPENDE ondrel_tela_comunidade ondrel_teste_relogio Qt6::Test)
endif()
