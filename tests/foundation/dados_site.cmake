# Data functions of communities, channels, invitations, friendships, conversations and direct
# calls, each program against its own ondrel-site (programs run in parallel).
if(TARGET ondrel_teste_site)
  foreach(topico direitos comunidades canais conversas ligacoes sons plugins)
    ondrel_teste(dados_${topico}_teste SITE
      FONTES ${CMAKE_CURRENT_LIST_DIR}/dados_${topico}_teste.cpp
      DEPENDE ondrel_foundation ondrel_teste_site ondrel_teste_http)
  endforeach()
endif()
