# The realtime client against the local site, and against a server that restarts or never answers.
if(TARGET ondrel_teste_site)
  ondrel_teste(supabase_realtime_teste SITE TIMEOUT 200
    FONTES ${CMAKE_CURRENT_LIST_DIR}/realtime_cliente_teste.cpp DEPENDE ondrel_supabase ondrel_teste_site)
endif()
if(TARGET ondrel_site_nucleo AND TARGET ondrel_teste_relogio)
  ondrel_teste(supabase_realtime_reinicio_teste SITE TIMEOUT 200
    FONTES ${CMAKE_CURRENT_LIST_DIR}/realtime_reinicio_teste.cpp
    DEPENDE ondrel_supabase ondrel_site_nucleo ondrel_foundation ondrel_teste_relogio Qt6::WebSockets)
  add_dependencies(supabase_realtime_reinicio_teste ondrel_site_sql)
endif()
