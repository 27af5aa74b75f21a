# The sign-in screens: rules and widgets offscreen; the actions against a real site.
set(entrada_teste ondrel_tela_entrada ondrel_teste_relogio Qt6::Test)
ondrel_teste(teste_entrada FONTES entrada_teste.cpp entrada_suporte.h DEPENDE ${entrada_teste})
if(TARGET ondrel_teste_site)
  ondrel_teste(teste_entrada_site SITE FONTES entrada_site_teste.cpp entrada_suporte.h
    DEPENDE ondrel_raiz ondrel_teste_site ${entrada_teste})
endif()
# The program itself under Xvfb, read and driven through AT-SPI on a private session bus.
if(TARGET ondrel_teste_site AND TARGET ondrel)
  find_package(Qt6 REQUIRED COMPONENTS DBus)
  ondrel_teste(teste_entrada_processo XVFB SITE FONTES entrada_processo_teste.cpp entrada_suporte.h leitor_de_tela.h
    DEPENDE ondrel_teste_site ondrel_ui Qt6::DBus Qt6::Test)
  add_dependencies(teste_entrada_processo ondrel app)
endif()
