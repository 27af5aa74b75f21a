ondrel_teste(teste_desktop_captcha_web XVFB TIMEOUT 120
  FONTES ${CMAKE_CURRENT_LIST_DIR}/desktop_captcha_web_teste.cpp
  DEPENDE ondrel_foundation ondrel_plugin_browser)
