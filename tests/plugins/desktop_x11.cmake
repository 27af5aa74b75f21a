pkg_check_modules(X11_TESTE REQUIRED IMPORTED_TARGET x11 xtst)
ondrel_teste(teste_desktop_x11 XVFB
  FONTES ${CMAKE_CURRENT_LIST_DIR}/desktop_x11_teste.cpp ${PROJECT_SOURCE_DIR}/tests/foundation/desktop_falsos.h
  DEPENDE ondrel_foundation ondrel_plugin_hotkeys PkgConfig::X11_TESTE)
