# The chat state: against the site with two accounts, and its local rules on a fake clock.
if(TARGET ondrel_estado AND TARGET ondrel_teste_site)
  ondrel_teste(chat_dois_clientes_teste SITE
    FONTES ${CMAKE_CURRENT_LIST_DIR}/chat_dois_clientes_teste.cpp
    DEPENDE ondrel_estado ondrel_teste_site ondrel_teste_http)
endif()
if(TARGET ondrel_estado)
  ondrel_teste(chat_estado_teste
    FONTES ${CMAKE_CURRENT_LIST_DIR}/chat_estado_teste.cpp
    DEPENDE ondrel_estado ondrel_teste_relogio)
  ondrel_teste(nao_lidos_estado_teste
    FONTES ${CMAKE_CURRENT_LIST_DIR}/nao_lidos_estado_teste.cpp
    DEPENDE ondrel_estado ondrel_teste_relogio)
endif()
