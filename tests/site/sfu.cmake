# The site's /sfu over its own Janus (in a network namespace of the test's own), and without it.
if(TARGET ondrel_teste_site)
  ondrel_teste(site_sfu_teste SITE REDE_SFU FONTES ${CMAKE_CURRENT_LIST_DIR}/sfu_teste.cpp DEPENDE ondrel_teste_site)
  ondrel_teste(site_sfu_desligado_teste SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/sfu_teste.cpp DEPENDE ondrel_teste_site)
  target_compile_definitions(site_sfu_desligado_teste PRIVATE ONDREL_SFU_DESLIGADO)
endif()
