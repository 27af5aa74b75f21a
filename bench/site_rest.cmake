# Latency of a one-row REST select next to the same query over libpq.
if(TARGET ondrel-site)
  ondrel_bench(site_rest FONTES ${CMAKE_CURRENT_LIST_DIR}/site_rest.cpp DEPENDE ondrel_site_nucleo Qt6::Network)
  add_dependencies(site_rest ondrel-site)
  target_compile_definitions(site_rest PRIVATE ONDREL_BUILD_DIR="${CMAKE_BINARY_DIR}")
endif()
