# The real HTTP transport against a small local server.
ondrel_teste(supabase_transporte_teste
  FONTES ${CMAKE_CURRENT_LIST_DIR}/transporte_teste.cpp
  DEPENDE ondrel_supabase)
