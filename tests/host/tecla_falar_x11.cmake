pkg_check_modules(XTST_TESTE REQUIRED IMPORTED_TARGET xtst x11)
ondrel_teste(tecla_falar_x11_teste XVFB FONTES ${CMAKE_CURRENT_LIST_DIR}/tecla_falar_x11_teste.cpp
  DEPENDE ondrel_host PkgConfig::XTST_TESTE QCoro6::Core)
ondrel_teste(tecla_falar_portal_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/tecla_falar_portal_teste.cpp
  DEPENDE ondrel_host ondrel_plugin_hotkeys Qt6::DBus Qt6::Test QCoro6::Core)
