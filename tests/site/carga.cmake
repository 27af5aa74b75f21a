# The site under everything at once: many realtime clients and broadcasts, sockets that never read,
# trickling heads, and a probe that keeps being answered.
if(TARGET ondrel_teste_site)
  ondrel_teste(site_carga_teste SITE TIMEOUT 200 FONTES ${CMAKE_CURRENT_LIST_DIR}/carga_teste.cpp DEPENDE ondrel_teste_site Qt6::WebSockets)
endif()
