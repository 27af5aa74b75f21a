# REST next to libpq in the same run: a one-row select, 64 concurrent clients against a bare pool
# (with CPU per request of each side), and the message page against the owner's query.
if(TARGET ondrel-site)
  ondrel_bench(site_rest FONTES ${CMAKE_CURRENT_LIST_DIR}/site_rest.cpp DEPENDE ondrel_site_nucleo Qt6::Network)
  add_dependencies(site_rest ondrel-site)
  target_compile_definitions(site_rest PRIVATE ONDREL_BUILD_DIR="${CMAKE_BINARY_DIR}")
endif()
