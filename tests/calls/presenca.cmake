# Presence: the queries over synthetic states, then two accounts on the local site.
if(TARGET ondrel_presenca AND TARGET ondrel_teste_relogio)
  ondrel_teste(presenca_teste
    FONTES ${CMAKE_CURRENT_LIST_DIR}/presenca_consultas_teste.cpp ${CMAKE_CURRENT_LIST_DIR}/presenca_local_teste.cpp
    DEPENDE ondrel_presenca ondrel_teste_relogio)
endif()
if(TARGET ondrel_presenca AND TARGET ondrel_teste_site AND TARGET ondrel_teste_relogio)
  ondrel_teste(presenca_site_teste SITE TIMEOUT 240
    FONTES ${CMAKE_CURRENT_LIST_DIR}/presenca_site_teste.cpp
    DEPENDE ondrel_presenca ondrel_teste_site ondrel_teste_relogio)
endif()
