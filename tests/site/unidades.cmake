# Pieces of the site that need no database: the realtime protocol's frames, the change filter, the SQL of REST orders.
if(TARGET ondrel_site_nucleo)
  ondrel_teste(site_protocolo_v2_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/protocolo_v2_teste.cpp DEPENDE ondrel_site_nucleo)
  ondrel_teste(site_gerador_sql_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/gerador_sql_teste.cpp DEPENDE ondrel_site_nucleo)
  ondrel_teste(site_filtro_quadro_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/filtro_quadro_teste.cpp DEPENDE ondrel_site_nucleo)
endif()
