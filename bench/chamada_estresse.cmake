# Stress harness for calls that go silent under load (run by hand, not a CI test).
ondrel_bench(chamada_estresse FONTES ${CMAKE_CURRENT_LIST_DIR}/chamada_estresse.cpp ${CMAKE_CURRENT_LIST_DIR}/webrtc_audio_aparelho.cpp
             DEPENDE ondrel_plugin_webrtc Qt6::Core QCoro6::Core)
