# Row changes decided for many subscribers at once, each by its own rules.
if(TARGET ondrel_teste_site)
  ondrel_teste(site_visibilidade_teste SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/visibilidade_teste.cpp DEPENDE ondrel_teste_site Qt6::WebSockets)
endif()
