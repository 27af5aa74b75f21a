# Frames written to many realtime sockets at once arrive whole and in order on each.
if(TARGET ondrel_teste_site)
  ondrel_teste(site_difusao_teste SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/difusao_teste.cpp DEPENDE ondrel_teste_site Qt6::WebSockets)
endif()
