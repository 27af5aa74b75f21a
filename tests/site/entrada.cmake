# Password sign-in: equal cost for unknown e-mails, budgets per e-mail and per address.
if(TARGET ondrel_teste_site)
  ondrel_teste(site_entrada_teste SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/entrada_teste.cpp DEPENDE ondrel_teste_site)
  ondrel_teste(site_entrada_tempo_teste SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/entrada_teste.cpp DEPENDE ondrel_teste_site)
  target_compile_definitions(site_entrada_tempo_teste PRIVATE ONDREL_ENTRADA_TEMPO)
endif()
