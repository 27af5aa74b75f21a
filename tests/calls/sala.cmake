if(TARGET ondrel_calls AND TARGET ondrel_teste_site)
  ondrel_teste(sala_malha_teste SITE TIMEOUT 240 PROCESSADORES 3
    FONTES ${CMAKE_CURRENT_LIST_DIR}/sala_malha_teste.cpp DEPENDE ondrel_calls ondrel_teste_site)
endif()
if(TARGET ondrel_calls AND TARGET ondrel_teste_site)
  ondrel_teste(sala_protocolo_teste SITE TIMEOUT 240 PROCESSADORES 3
    FONTES ${CMAKE_CURRENT_LIST_DIR}/sala_protocolo_teste.cpp DEPENDE ondrel_calls ondrel_teste_site)
endif()
if(TARGET ondrel_calls AND TARGET ondrel_teste_site AND TARGET ondrel_teste_relogio)
  ondrel_teste(sala_entrada_teste SITE TIMEOUT 240
    FONTES ${CMAKE_CURRENT_LIST_DIR}/sala_entrada_teste.cpp DEPENDE ondrel_calls ondrel_teste_site ondrel_teste_relogio)
endif()
if(TARGET ondrel_calls AND TARGET ondrel_teste_relogio)
  ondrel_teste(sala_logica_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/sala_logica_teste.cpp DEPENDE ondrel_calls ondrel_teste_relogio)
endif()
if(TARGET ondrel_calls AND TARGET ondrel_teste_site)
  ondrel_teste(sala_navegador_teste SITE REDE_SFU TIMEOUT 600 PROCESSADORES 3
    FONTES ${CMAKE_CURRENT_LIST_DIR}/sala_navegador_teste.cpp DEPENDE ondrel_calls ondrel_teste_site)
endif()
