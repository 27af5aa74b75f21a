# WebRTC engine, display capture through the desktop portal: a stand-in ScreenCast portal on a
# private session bus; no PipeWire daemon behind the connection it hands out.
ondrel_teste(webrtc_portal FONTES webrtc_portal_teste.cpp DEPENDE ondrel_plugin_webrtc Qt6::DBus TIMEOUT 120)
