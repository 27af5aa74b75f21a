# The site's TURN relay and /turn.json.
if(TARGET ondrel_teste_site)
  ondrel_teste(site_turn_teste SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/turn_teste.cpp DEPENDE ondrel_teste_site)
  ondrel_teste(site_turn_desligado_teste SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/turn_teste.cpp DEPENDE ondrel_teste_site)
  target_compile_definitions(site_turn_desligado_teste PRIVATE ONDREL_TURN_DESLIGADO)
endif()
