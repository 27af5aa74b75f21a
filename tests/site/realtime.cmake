# The realtime service: conformance with the official JavaScript client; rights re-checked when
# they change; clients of both protocol versions in one room.
if(TARGET ondrel_teste_site)
  ondrel_teste(site_realtime_conformidade_teste SITE TIMEOUT 200
    FONTES ${CMAKE_CURRENT_LIST_DIR}/realtime_conformidade_teste.cpp DEPENDE ondrel_teste_site)
endif()
if(TARGET ondrel_teste_site)
  ondrel_teste(site_revogacao_teste SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/revogacao_teste.cpp DEPENDE ondrel_teste_site Qt6::WebSockets)
endif()
