# The administrators' settings sections (waiting list, profile pictures, plug-in access) on a
# real site with an administrator's and a plain user's accounts; and two `ondrel` processes:
# a newcomer's waiting-list request approved live by an administrator.
if(TARGET ondrel_tela_comunidade AND TARGET ondrel_teste_site)
  ondrel_teste(teste_admin_site SITE FONTES admin_site_teste.cpp
    DEPENDE ondrel_tela_comunidade ondrel_teste_site ondrel_teste_relogio Qt6::Test TIMEOUT 300)
endif()
if(TARGET ondrel_teste_site AND TARGET ondrel)
  find_package(Qt6 REQUIRED COMPONENTS DBus)
  ondrel_teste(teste_admin_processo XVFB SITE TIMEOUT 180 PROCESSADORES 2 FONTES admin_processo_teste.cpp leitor_de_tela.h
    DEPENDE ondrel_teste_site Qt6::DBus Qt6::Test)
  add_dependencies(teste_admin_processo ondrel app)
endif()
