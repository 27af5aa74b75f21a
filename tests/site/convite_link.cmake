# Invitation links on the site: the join page and the join procedure's refusals.
if(TARGET ondrel_teste_site)
  ondrel_teste(site_convite_link_teste SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/convite_link_teste.cpp DEPENDE ondrel_teste_site)
endif()
