# A web member of a room in SFU mode beside the engine: the site's Janus in a namespace.
if(TARGET ondrel_calls AND TARGET ondrel_teste_site)
  ondrel_teste(sfu_navegador_teste SITE REDE_SFU TIMEOUT 400 PROCESSADORES 3
    FONTES ${CMAKE_CURRENT_LIST_DIR}/sfu_navegador_teste.cpp DEPENDE ondrel_calls ondrel_teste_site)
endif()
