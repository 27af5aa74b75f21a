# What a voice call costs per engine (microphones open, muted) beside a bare two-way call doing the same work.
ondrel_bench(custo_chamada FONTES ${CMAKE_CURRENT_LIST_DIR}/custo_chamada.cpp DEPENDE ondrel_plugin_webrtc ondrel_mic Qt6::Core QCoro6::Core)
