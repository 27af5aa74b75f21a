# The demo world a newcomer signs into.
if(TARGET ondrel_teste_site)
  ondrel_teste(site_demo_teste SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/demo_teste.cpp DEPENDE ondrel_teste_site)
endif()
