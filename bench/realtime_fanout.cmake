# Broadcast fan-out to 50 subscribers and row-change delivery of the realtime service, next to a
# bare WebSocket echo.
if(TARGET ondrel_teste_site)
  ondrel_bench(realtime_fanout
    FONTES ${CMAKE_CURRENT_LIST_DIR}/realtime_fanout.cpp
    DEPENDE ondrel_supabase ondrel_teste_site Qt6::WebSockets)
endif()
