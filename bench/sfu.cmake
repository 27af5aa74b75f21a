# Rooms of 4 and 8 engines through the site's Janus, beside the mesh of 4 in the same run. Janus
# ignores loopback: run it inside a network namespace of its own,
#   bash tests/support/rede_sfu.sh build/bench/sfu
if(TARGET ondrel_calls AND TARGET ondrel_teste_site)
  ondrel_bench(sfu FONTES ${CMAKE_CURRENT_LIST_DIR}/sfu.cpp DEPENDE ondrel_calls ondrel_teste_site ondrel_mic)
endif()
