# The site process and its data folder: a second site refused, a restart after kill -9.
if(TARGET ondrel-site)
  ondrel_teste(site_pasta_teste SITE TIMEOUT 300 FONTES ${CMAKE_CURRENT_LIST_DIR}/pasta_teste.cpp DEPENDE ondrel_site_nucleo)
  add_dependencies(site_pasta_teste ondrel-site)
endif()
