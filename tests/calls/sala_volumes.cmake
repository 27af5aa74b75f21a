# Per-person playback volumes and mutes between two sessions through the site.
if(TARGET ondrel_calls AND TARGET ondrel_teste_site)
  ondrel_teste(sala_volumes_teste SITE TIMEOUT 240 PROCESSADORES 3
    FONTES ${CMAKE_CURRENT_LIST_DIR}/sala_volumes_teste.cpp DEPENDE ondrel_calls ondrel_teste_site)
endif()
