# The application's side of "ondrel/audio": against the host's real handler, without one, and
# against answers of the wrong type; push-to-talk reports, device ids and the device list.
if(TARGET ondrel_calls AND TARGET ondrel_host)
  ondrel_teste(canal_audio_cliente_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/canal_audio_cliente_teste.cpp
    DEPENDE ondrel_calls ondrel_host QCoro6::Core)
endif()
