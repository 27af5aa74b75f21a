# The microphone processor (host/mic).
ondrel_teste(mic_processador_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/mic_processador_teste.cpp DEPENDE ondrel_mic)
ondrel_teste(mic_rnnoise_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/mic_rnnoise_teste.cpp DEPENDE ondrel_mic)
ondrel_teste(mic_gravacao_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/mic_gravacao_teste.cpp DEPENDE ondrel_mic QCoro6::Core)
pkg_check_modules(GST_APP_TESTE REQUIRED IMPORTED_TARGET gstreamer-app-1.0)
ondrel_teste(mic_elemento_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/mic_elemento_teste.cpp
  DEPENDE ondrel_mic PkgConfig::GST_APP_TESTE QCoro6::Core)
if(TARGET ondrel_rnnoise_base)
  ondrel_teste(mic_rnnoise_traducoes_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/mic_rnnoise_traducoes_teste.cpp
    DEPENDE ondrel_mic ondrel_rnnoise_comum)
endif()
