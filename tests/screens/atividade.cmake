# Activity invitations: the rules as tables, the dialog, the notice and the chat card against the site.
if(TARGET ondrel_tela_social AND TARGET ondrel_teste_site)
  ondrel_teste(teste_atividade_site SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/atividade_site_teste.cpp
    DEPENDE ondrel_tela_social ondrel_teste_site ondrel_teste_relogio Qt6::Test)
endif()
