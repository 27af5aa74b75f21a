# The presence service with 200 sessions on one community topic, next to the bare realtime
# channel on the same topic.
if(TARGET ondrel_presenca AND TARGET ondrel_teste_site)
  ondrel_bench(presenca
    FONTES ${CMAKE_CURRENT_LIST_DIR}/presenca.cpp
    DEPENDE ondrel_presenca ondrel_teste_site)
endif()
