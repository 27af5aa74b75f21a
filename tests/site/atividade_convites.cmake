# Activity invitations through the site with each person's token.
if(TARGET ondrel_teste_site)
  ondrel_teste(site_atividade_convites_teste SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/atividade_convites_teste.cpp DEPENDE ondrel_teste_site)
endif()
