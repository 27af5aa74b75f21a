ondrel_teste(teste_desktop_sons FONTES ${CMAKE_CURRENT_LIST_DIR}/desktop_sons_teste.cpp DEPENDE ondrel_foundation)
