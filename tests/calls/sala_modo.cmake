# The room's mode against the running site, the SFU application a split room moves to, latency.
if(TARGET ondrel_calls AND TARGET ondrel_teste_site AND TARGET ondrel_teste_relogio)
  ondrel_teste(sala_modo_teste SITE TIMEOUT 240 PROCESSADORES 3
    FONTES ${CMAKE_CURRENT_LIST_DIR}/sala_modo_teste.cpp DEPENDE ondrel_calls ondrel_teste_site ondrel_teste_relogio)
endif()
