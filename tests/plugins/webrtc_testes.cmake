# WebRTC engine: real webrtcbin peers on 127.0.0.1 (UPnP off, no STUN).
ondrel_teste(webrtc_chamada FONTES webrtc_chamada_teste.cpp DEPENDE ondrel_plugin_webrtc TIMEOUT 120 PROCESSADORES 3)
ondrel_teste(webrtc_colisao FONTES webrtc_colisao_teste.cpp DEPENDE ondrel_plugin_webrtc TIMEOUT 120 PROCESSADORES 3)
ondrel_teste(webrtc_motor FONTES webrtc_motor_teste.cpp DEPENDE ondrel_plugin_webrtc TIMEOUT 120 PROCESSADORES 3)
ondrel_teste(webrtc_turn FONTES webrtc_turn_teste.cpp DEPENDE ondrel_plugin_webrtc Qt6::Network TIMEOUT 120 PROCESSADORES 3)
# Relay allocation through a coturn it starts itself has failed under a fully loaded ctest -j;
# alone it is reliable and takes a few seconds.
set_tests_properties(webrtc_turn PROPERTIES RUN_SERIAL TRUE)
# The quality adaptation of video senders (pure).
ondrel_teste(webrtc_adaptacao FONTES webrtc_adaptacao_teste.cpp DEPENDE ondrel_plugin_webrtc)
# A camera call over a loopback that loses 20 % of its media packets, in a network namespace of its own.
ondrel_teste(webrtc_perda FONTES webrtc_perda_teste.cpp DEPENDE ondrel_plugin_webrtc TIMEOUT 300 PROCESSADORES 3 PERDA 20)
# WebRTC engine: a receiving branch torn down while the playback mixer holds its thread.
ondrel_teste(webrtc_recepcao FONTES webrtc_recepcao_teste.cpp DEPENDE ondrel_plugin_webrtc TIMEOUT 60)
# WebRTC engine: the voice keeps flowing under load (real-time voice threads, playback start, a slow connection).
ondrel_teste(webrtc_voz_continua FONTES webrtc_voz_continua_teste.cpp DEPENDE ondrel_plugin_webrtc TIMEOUT 120 PROCESSADORES 3)
