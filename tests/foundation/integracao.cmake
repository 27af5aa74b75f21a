# The client and the foundation's session, profiles and log against a fresh ondrel-site.
if(TARGET ondrel_teste_site)
  ondrel_teste(sessao_site_teste SITE
    FONTES ${CMAKE_CURRENT_LIST_DIR}/sessao_site_teste.cpp
    DEPENDE ondrel_foundation ondrel_teste_site)
endif()
