# Per-person playback volumes, local mute and the playback gains.
if(TARGET ondrel_calls)
  ondrel_teste(volumes_pares_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/volumes_pares_teste.cpp DEPENDE ondrel_calls)
endif()
