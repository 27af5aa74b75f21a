# Click-to-first-remote-audio of a room join through the local site, beside a bare connection pair.
if(TARGET ondrel_calls AND TARGET ondrel_teste_site)
  ondrel_bench(room_join FONTES ${CMAKE_CURRENT_LIST_DIR}/room_join.cpp DEPENDE ondrel_calls ondrel_teste_site ondrel_mic)
endif()
