# The site's database server killed under it: restarted, and REST, auth and the change feed back.
if(TARGET ondrel_teste_site)
  ondrel_teste(site_banco_fora_teste SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/banco_fora_teste.cpp DEPENDE ondrel_teste_site Qt6::WebSockets)
endif()
