# The room's production microphone and output seam, through the site, with and without a host.
if(TARGET ondrel_calls AND TARGET ondrel_teste_site)
  ondrel_teste(midia_da_sala_real_teste SITE TIMEOUT 240 PROCESSADORES 3
    FONTES ${CMAKE_CURRENT_LIST_DIR}/midia_da_sala_real_teste.cpp DEPENDE ondrel_calls ondrel_teste_site)
endif()
