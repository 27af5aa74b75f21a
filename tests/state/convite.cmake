# Joining a community through an invitation link, against a real site.
if(TARGET ondrel_estado AND TARGET ondrel_teste_site)
  ondrel_teste(estado_convite_site_teste SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/convite_site_teste.cpp
    DEPENDE ondrel_estado ondrel_teste_site)
endif()
