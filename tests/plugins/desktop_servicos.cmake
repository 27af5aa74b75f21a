ondrel_teste(teste_desktop_servicos
  FONTES ${CMAKE_CURRENT_LIST_DIR}/desktop_servicos_teste.cpp
  DEPENDE ondrel_plugin_notifications ondrel_plugin_urllauncher Qt6::DBus)
