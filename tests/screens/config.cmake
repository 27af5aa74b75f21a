# The settings panel and its sections: the real widgets over stand-ins at the site's seams, and
# pictures of the panel.
if(TARGET ondrel_tela_comunidade)
  ondrel_teste(teste_config FONTES config_teste.cpp config_suporte.h
    DEPENDE ondrel_tela_comunidade ondrel_teste_relogio Qt6::Test)
endif()
