# WebRTC engine, display capture through the desktop portal: a stand-in ScreenCast portal on a
# private session bus, handing out a dead connection or one to a private PipeWire daemon.
ondrel_teste(webrtc_portal FONTES webrtc_portal_teste.cpp DEPENDE ondrel_plugin_webrtc Qt6::DBus TIMEOUT 120)
