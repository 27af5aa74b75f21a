# The room's side features (inactivity on a fake clock, a direct call's invitations) on the real site.
if(TARGET ondrel_calls AND TARGET ondrel_teste_site AND TARGET ondrel_teste_relogio)
  ondrel_teste(sala_extras_teste SITE TIMEOUT 240 PROCESSADORES 2
    FONTES ${CMAKE_CURRENT_LIST_DIR}/sala_extras_teste.cpp DEPENDE ondrel_calls ondrel_teste_site ondrel_teste_relogio)
endif()
