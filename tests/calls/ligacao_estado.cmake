# The phase of a direct call and the capture error texts (pure).
if(TARGET ondrel_calls)
  ondrel_teste(ligacao_estado_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/ligacao_estado_teste.cpp DEPENDE ondrel_calls)
endif()
