# Data functions of communities, channels, invitations, friendships, conversations and direct
# calls, each against the program's own ondrel-site.
if(TARGET ondrel_teste_site)
  ondrel_teste(dados_direitos_teste SITE
    FONTES ${CMAKE_CURRENT_LIST_DIR}/dados_direitos_teste.cpp
    DEPENDE ondrel_foundation ondrel_teste_site)
endif()
if(TARGET ondrel_teste_site)
  ondrel_teste(dados_comunidades_teste SITE
    FONTES ${CMAKE_CURRENT_LIST_DIR}/dados_comunidades_teste.cpp
    DEPENDE ondrel_foundation ondrel_teste_site)
endif()
if(TARGET ondrel_teste_site)
  ondrel_teste(dados_canais_teste SITE
    FONTES ${CMAKE_CURRENT_LIST_DIR}/dados_canais_teste.cpp
    DEPENDE ondrel_foundation ondrel_teste_site)
endif()
if(TARGET ondrel_teste_site)
  ondrel_teste(dados_conversas_teste SITE
    FONTES ${CMAKE_CURRENT_LIST_DIR}/dados_conversas_teste.cpp
    DEPENDE ondrel_foundation ondrel_teste_site)
endif()
if(TARGET ondrel_teste_site)
  ondrel_teste(dados_ligacoes_teste SITE
    FONTES ${CMAKE_CURRENT_LIST_DIR}/dados_ligacoes_teste.cpp
    DEPENDE ondrel_foundation ondrel_teste_site ondrel_teste_http)
endif()
