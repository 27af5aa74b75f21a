# The microphone test's loopback from the click device to a private sound server's sink, beside
# the bare webrtcbin pair with the same processor and sink.
if(TARGET ondrel_tela_comunidade AND TARGET ondrel_mic)
  ondrel_bench(teste_mic FONTES teste_mic.cpp webrtc_audio_aparelho.cpp DEPENDE ondrel_tela_comunidade ondrel_plugin_webrtc ondrel_mic Qt6::Core QCoro6::Core)
endif()
