ondrel_teste(teste_desktop_logica
  FONTES ${CMAKE_CURRENT_LIST_DIR}/desktop_logica_teste.cpp ${CMAKE_CURRENT_LIST_DIR}/desktop_falsos.h
  DEPENDE ondrel_teste_relogio ondrel_foundation ondrel_plugin_hotkeys)
