# Idle time on X11 (Xvfb with XTest, and a server without the screen-saver extension).
pkg_check_modules(XTST_OCIOSIDADE REQUIRED IMPORTED_TARGET xtst x11)
ondrel_teste(ociosidade_teste XVFB FONTES ${CMAKE_CURRENT_LIST_DIR}/ociosidade_teste.cpp
  DEPENDE ondrel_ociosidade PkgConfig::XTST_OCIOSIDADE)
