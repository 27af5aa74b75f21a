# Opening the settings panel at its default section until it has painted, beside the kit's
# plain dialog, offscreen.
if(TARGET ondrel_tela_comunidade)
  ondrel_bench(configuracoes FONTES ${CMAKE_CURRENT_LIST_DIR}/configuracoes.cpp DEPENDE ondrel_tela_comunidade)
endif()
