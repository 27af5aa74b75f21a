# The chat screen over 10 000 mixed messages next to a QListView of the same rows as text.
if(TARGET ondrel-site AND TARGET ondrel_tela_social)
  ondrel_bench(chat_tela FONTES ${CMAKE_CURRENT_LIST_DIR}/chat_tela.cpp DEPENDE ondrel_tela_social ondrel_site_nucleo Qt6::Network)
  add_dependencies(chat_tela ondrel-site)
  target_compile_definitions(chat_tela PRIVATE ONDREL_BUILD_DIR="${CMAKE_BINARY_DIR}")
endif()
