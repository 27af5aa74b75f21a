# Rows' JSON built by the site from their text, against PostgreSQL's own.
if(TARGET ondrel_teste_site)
  ondrel_teste(site_json_linhas_teste SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/json_linhas_teste.cpp DEPENDE ondrel_teste_site)
endif()
