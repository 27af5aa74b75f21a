# Chat: a message from A to B's chat state next to the bare insert and change feed, opening a
# large channel cold and from the snapshot cache.
if(TARGET ondrel-site AND TARGET ondrel_estado)
  ondrel_bench(chat FONTES ${CMAKE_CURRENT_LIST_DIR}/chat.cpp DEPENDE ondrel_estado ondrel_site_nucleo Qt6::Network)
  add_dependencies(chat ondrel-site)
  target_compile_definitions(chat PRIVATE ONDREL_BUILD_DIR="${CMAKE_BINARY_DIR}")
endif()
