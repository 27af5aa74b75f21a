# The SFU client: its pure rules and wire frames; against the site's Janus in a namespace.
if(TARGET ondrel_calls AND TARGET ondrel_teste_site)
  ondrel_teste(sfu_midia_teste SITE REDE_SFU TIMEOUT 240 PROCESSADORES 3
    FONTES ${CMAKE_CURRENT_LIST_DIR}/sfu_midia_teste.cpp DEPENDE ondrel_calls ondrel_teste_site)
endif()
if(TARGET ondrel_calls AND TARGET ondrel_teste_relogio)
  ondrel_teste(sfu_controle_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/sfu_controle_teste.cpp
    DEPENDE ondrel_calls ondrel_teste_relogio ondrel_teste_http)
endif()
if(TARGET ondrel_calls AND TARGET ondrel_teste_site)
  ondrel_teste(sfu_sala_teste SITE REDE_SFU XVFB TIMEOUT 300 PROCESSADORES 4
    FONTES ${CMAKE_CURRENT_LIST_DIR}/sfu_sala_teste.cpp DEPENDE ondrel_calls ondrel_teste_site)
endif()
if(TARGET ondrel_calls AND TARGET ondrel_teste_relogio)
  ondrel_teste(sfu_sala_regras_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/sfu_sala_regras_teste.cpp
    DEPENDE ondrel_calls ondrel_teste_relogio ondrel_teste_http)
endif()
