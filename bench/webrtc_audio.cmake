ondrel_bench(webrtc_audio FONTES webrtc_audio.cpp webrtc_audio_aparelho.cpp DEPENDE ondrel_calls ondrel_plugin_webrtc ondrel_mic Qt6::Core QCoro6::Core)
