if(TARGET ondrel_calls)
  ondrel_teste(qualidade_teatro_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/qualidade_teatro_teste.cpp DEPENDE ondrel_calls)
endif()
if(TARGET ondrel_calls AND TARGET ondrel_teste_site)
  ondrel_teste(sala_video_teste SITE TIMEOUT 300 PROCESSADORES 4
    FONTES ${CMAKE_CURRENT_LIST_DIR}/sala_video_teste.cpp DEPENDE ondrel_calls ondrel_teste_site)
endif()
if(TARGET ondrel_calls AND TARGET ondrel_teste_site)
  ondrel_teste(sala_tela_teste SITE XVFB TIMEOUT 240 PROCESSADORES 3
    FONTES ${CMAKE_CURRENT_LIST_DIR}/sala_tela_teste.cpp DEPENDE ondrel_calls ondrel_teste_site Qt6::Widgets)
endif()
