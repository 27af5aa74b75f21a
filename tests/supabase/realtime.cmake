# The realtime client against the local site, and against a server that restarts or never answers.
if(TARGET ondrel_teste_site)
  ondrel_teste(supabase_realtime_teste SITE TIMEOUT 200
    FONTES ${CMAKE_CURRENT_LIST_DIR}/realtime_cliente_teste.cpp DEPENDE ondrel_supabase ondrel_teste_site)
endif()
