# Broadcast fan-out and row-change delivery of the realtime service at 1, 10, 50 and 200
# subscribers (or the counts given), next to a bare WebSocket echo.
if(TARGET ondrel_teste_site)
  ondrel_bench(realtime_fanout
    FONTES ${CMAKE_CURRENT_LIST_DIR}/realtime_fanout.cpp
    DEPENDE ondrel_teste_site Qt6::WebSockets)
endif()
