# An `ondrel` process and a web member (headless Chromium) in one call, inside a namespace.
if(TARGET ondrel_teste_site AND TARGET ondrel)
  find_package(Qt6 REQUIRED COMPONENTS DBus)
  ondrel_teste(teste_navegador_processo REDE_SFU XVFB SITE TIMEOUT 240 PROCESSADORES 3 FONTES navegador_processo_teste.cpp leitor_de_tela.h
    DEPENDE ondrel_teste_site ondrel_foundation Qt6::DBus Qt6::Test)
  add_dependencies(teste_navegador_processo ondrel app)
endif()
