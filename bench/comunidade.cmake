# Creating a community through its dialog until the rail paints it, beside the bare REST calls
# the creation makes, on a real site.
if(TARGET ondrel_tela_comunidade AND TARGET ondrel_tela_shell AND TARGET ondrel_teste_site)
  ondrel_bench(comunidade FONTES ${CMAKE_CURRENT_LIST_DIR}/comunidade.cpp DEPENDE ondrel_tela_comunidade ondrel_tela_shell ondrel_teste_site)
endif()
