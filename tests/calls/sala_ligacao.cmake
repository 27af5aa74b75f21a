# A direct call inside its room: two engines over the real site, and the give-up on a fake clock.
if(TARGET ondrel_calls AND TARGET ondrel_teste_site AND TARGET ondrel_teste_relogio)
  ondrel_teste(sala_ligacao_teste SITE TIMEOUT 240 PROCESSADORES 3
    FONTES ${CMAKE_CURRENT_LIST_DIR}/sala_ligacao_teste.cpp DEPENDE ondrel_calls ondrel_teste_site ondrel_teste_relogio)
endif()
