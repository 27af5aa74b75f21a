# The audio player (on a private PulseAudio null sink) and screen information (under Xvfb).
pkg_check_modules(GST_TESTE_MIDIA REQUIRED IMPORTED_TARGET gstreamer-1.0)
ondrel_teste(midia_tocador_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/midia_tocador_teste.cpp
  DEPENDE ondrel_plugin_audioplayer ondrel_teste_http PkgConfig::GST_TESTE_MIDIA)
pkg_check_modules(XRANDR_TESTE REQUIRED IMPORTED_TARGET x11 xrandr)
ondrel_teste(midia_telas_teste XVFB FONTES ${CMAKE_CURRENT_LIST_DIR}/midia_telas_teste.cpp
  DEPENDE ondrel_plugin_screen PkgConfig::XRANDR_TESTE)
