# Friends and people around the user: the rules as tables and the real widgets over a Lobby
# led by hand; then the friends page and the members column against the site with real accounts.
if(TARGET ondrel_tela_shell AND TARGET ondrel_tela_social)
  ondrel_teste(teste_amigos FONTES amigos_teste.cpp shell_suporte.h DEPENDE ondrel_tela_shell ondrel_tela_social ondrel_teste_relogio Qt6::Test)
endif()
if(TARGET ondrel_tela_shell AND TARGET ondrel_tela_social AND TARGET ondrel_teste_site)
  ondrel_teste(teste_amigos_site SITE FONTES amigos_site_teste.cpp shell_suporte.h
    DEPENDE ondrel_tela_shell ondrel_tela_social ondrel_teste_site ondrel_teste_relogio Qt6::Test)
endif()
# Two `ondrel` processes: a friend request, its acceptance and the friend's room, through AT-SPI.
if(TARGET ondrel_teste_site AND TARGET ondrel)
  find_package(Qt6 REQUIRED COMPONENTS DBus)
  ondrel_teste(teste_amigos_processo XVFB SITE TIMEOUT 180 PROCESSADORES 2 FONTES amigos_processo_teste.cpp leitor_de_tela.h
    DEPENDE ondrel_teste_site Qt6::DBus Qt6::Test)
  add_dependencies(teste_amigos_processo ondrel app)
endif()
