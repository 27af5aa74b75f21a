# The pure rules of a call in its room and of the room's mode, SFU application and latency.
if(TARGET ondrel_calls)
  ondrel_teste(ligacao_regras_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/ligacao_regras_teste.cpp DEPENDE ondrel_calls)
endif()
