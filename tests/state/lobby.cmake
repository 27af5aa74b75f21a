# The signed-in state: its rules with stand-in engines, and its life against a real site.
if(TARGET ondrel_estado)
  ondrel_teste(estado_lobby_logica_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/lobby_logica_teste.cpp
    DEPENDE ondrel_estado ondrel_teste_relogio)
  ondrel_teste(estado_plugins_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/plugins_lobby_teste.cpp
    DEPENDE ondrel_estado ondrel_teste_relogio)
  if(TARGET ondrel_teste_site)
    ondrel_teste(estado_lobby_site_teste SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/lobby_site_teste.cpp
      DEPENDE ondrel_estado ondrel_teste_site ondrel_teste_relogio TIMEOUT 600)
  endif()
endif()
# The state's seams bound to the real presence and room engine.
if(TARGET ondrel_estado AND TARGET ondrel_calls)
  ondrel_teste(estado_adaptadores_reais_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/adaptadores_reais_teste.cpp
    DEPENDE ondrel_estado ondrel_calls ondrel_teste_relogio)
endif()
if(TARGET ondrel_estado AND TARGET ondrel_calls AND TARGET ondrel_teste_site)
  ondrel_teste(estado_presenca_ligada_site_teste SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/presenca_ligada_site_teste.cpp
    DEPENDE ondrel_estado ondrel_calls ondrel_teste_site ondrel_teste_relogio)
endif()
if(TARGET ondrel_estado)
  ondrel_teste(estado_atividades_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/atividades_lobby_teste.cpp
    DEPENDE ondrel_estado ondrel_teste_relogio)
endif()
if(TARGET ondrel_estado AND TARGET ondrel_teste_site)
  ondrel_teste(estado_atividades_site_teste SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/atividades_site_teste.cpp
    DEPENDE ondrel_estado ondrel_teste_site)
endif()
