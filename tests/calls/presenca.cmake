# Presence: the queries over synthetic states, then two accounts on the local site.
if(TARGET ondrel_presenca AND TARGET ondrel_teste_relogio)
  ondrel_teste(presenca_teste
    FONTES ${CMAKE_CURRENT_LIST_DIR}/presenca_consultas_teste.cpp ${CMAKE_CURRENT_LIST_DIR}/presenca_local_teste.cpp
    DEPENDE ondrel_presenca ondrel_teste_relogio)
endif()
