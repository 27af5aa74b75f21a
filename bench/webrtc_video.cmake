ondrel_bench(webrtc_video FONTES webrtc_video.cpp DEPENDE ondrel_plugin_webrtc Qt6::Core QCoro6::Core)
