# The microphone processor (host/mic).
ondrel_teste(mic_processador_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/mic_processador_teste.cpp DEPENDE ondrel_mic)
ondrel_teste(mic_rnnoise_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/mic_rnnoise_teste.cpp DEPENDE ondrel_mic)
