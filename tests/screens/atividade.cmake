# Activity invitations: the rules as tables, the dialog, the notice and the chat card against the site.
if(TARGET ondrel_tela_social AND TARGET ondrel_teste_site)
  ondrel_teste(teste_atividade_site SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/atividade_site_teste.cpp
    DEPENDE ondrel_tela_social ondrel_teste_site ondrel_teste_relogio Qt6::Test)
endif()
# Two `ondrel` processes: an invitation, its notice and card, the accepted activity and its join notice.
if(TARGET ondrel_teste_site AND TARGET ondrel)
  find_package(Qt6 REQUIRED COMPONENTS DBus)
  ondrel_teste(teste_atividade_processo XVFB SITE TIMEOUT 180 PROCESSADORES 2 FONTES ${CMAKE_CURRENT_LIST_DIR}/atividade_processo_teste.cpp
    ${CMAKE_CURRENT_LIST_DIR}/leitor_de_tela.h DEPENDE ondrel_teste_site Qt6::DBus Qt6::Test)
  add_dependencies(teste_atividade_processo ondrel app)
endif()
