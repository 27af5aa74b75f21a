# CPU per second of a 720p30 camera call and a 1080p15 screen share next to bare chains.
ondrel_bench(webrtc_video FONTES webrtc_video.cpp DEPENDE ondrel_plugin_webrtc Qt6::Gui QCoro6::Core)
