# The realtime service: conformance with the official JavaScript client.
if(TARGET ondrel_teste_site)
  ondrel_teste(site_realtime_conformidade_teste SITE TIMEOUT 200
    FONTES ${CMAKE_CURRENT_LIST_DIR}/realtime_conformidade_teste.cpp DEPENDE ondrel_teste_site)
endif()
if(TARGET ondrel_site_nucleo)
  ondrel_teste(site_protocolo_v2_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/protocolo_v2_teste.cpp DEPENDE ondrel_site_nucleo)
endif()
