# WebRTC engine, video: fake cameras sent between two engines on 127.0.0.1.
ondrel_teste(webrtc_video_camera FONTES webrtc_video_teste.cpp DEPENDE ondrel_plugin_webrtc TIMEOUT 180 PROCESSADORES 3)
ondrel_teste(webrtc_video_tela FONTES webrtc_video_tela_teste.cpp DEPENDE ondrel_plugin_webrtc Qt6::Widgets XVFB TIMEOUT 180 PROCESSADORES 3)
ondrel_teste(webrtc_video_estatisticas FONTES webrtc_video_estatisticas_teste.cpp DEPENDE ondrel_plugin_webrtc TIMEOUT 180 PROCESSADORES 3)
ondrel_teste(webrtc_video_codificacao FONTES webrtc_video_codificacao_teste.cpp DEPENDE ondrel_plugin_webrtc TIMEOUT 180 PROCESSADORES 3)
