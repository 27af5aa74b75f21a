# REST statements prepared on the workers, across table changes and errors.
if(TARGET ondrel_teste_site)
  ondrel_teste(site_preparados_teste SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/preparados_teste.cpp DEPENDE ondrel_teste_site)
endif()
