# The signed-in state: its rules with stand-in engines, and its life against a real site.
if(TARGET ondrel_estado)
  ondrel_teste(estado_lobby_logica_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/lobby_logica_teste.cpp
    DEPENDE ondrel_estado ondrel_teste_relogio)
  if(TARGET ondrel_teste_site)
    ondrel_teste(estado_lobby_site_teste SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/lobby_site_teste.cpp
      DEPENDE ondrel_estado ondrel_teste_site ondrel_teste_relogio TIMEOUT 600)
  endif()
endif()
