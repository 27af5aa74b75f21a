# Bounds on shared resources: realtime channels and broadcasts, HTTP connections, anonymous events.
if(TARGET ondrel_teste_site)
  ondrel_teste(site_limites_teste SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/limites_teste.cpp DEPENDE ondrel_teste_site Qt6::WebSockets)
endif()
