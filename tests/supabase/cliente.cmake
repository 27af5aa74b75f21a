# Wire shapes of the backend client against a recording transport.
ondrel_teste(supabase_fio_teste
  FONTES ${CMAKE_CURRENT_LIST_DIR}/consulta_teste.cpp ${CMAKE_CURRENT_LIST_DIR}/auth_teste.cpp
         ${CMAKE_CURRENT_LIST_DIR}/storage_teste.cpp
  DEPENDE ondrel_supabase)
