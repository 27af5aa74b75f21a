# One Opus encoding per local track shared by the connections that send it.
ondrel_teste(webrtc_opus FONTES webrtc_opus_teste.cpp DEPENDE ondrel_plugin_webrtc TIMEOUT 120 PROCESSADORES 3)
