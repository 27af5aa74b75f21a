ondrel_bench(webrtc_audio FONTES webrtc_audio.cpp DEPENDE ondrel_plugin_webrtc Qt6::Core QCoro6::Core)
