# The administrators' settings sections (waiting list, profile pictures, plug-in access) on a
# real site with an administrator's and a plain user's accounts; and two `ondrel` processes:
# a newcomer's waiting-list request approved live by an administrator.
if(TARGET ondrel_tela_comunidade AND TARGET ondrel_teste_site)
  ondrel_teste(teste_admin_site SITE FONTES admin_site_teste.cpp
    DEPENDE ondrel_tela_comunidade ondrel_teste_site ondrel_teste_relogio Qt6::Test TIMEOUT 300)
endif()
