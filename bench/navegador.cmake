# First audio after a web member joins: from the engine beside a second web member in the same
# run. Chromium's WebRTC would use the machine's addresses: run it inside a namespace,
#   bash tests/support/rede_sfu.sh build/bench/navegador
if(TARGET ondrel_calls AND TARGET ondrel_teste_site)
  ondrel_bench(navegador FONTES ${CMAKE_CURRENT_LIST_DIR}/navegador.cpp DEPENDE ondrel_calls ondrel_teste_site)
  target_compile_definitions(navegador PRIVATE ONDREL_FONTES="${CMAKE_SOURCE_DIR}")
endif()
