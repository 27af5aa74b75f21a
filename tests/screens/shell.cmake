# The app shell: rules and widgets offscreen over stand-ins; the real site and engines below.
if(TARGET ondrel_tela_shell)
  ondrel_teste(teste_shell FONTES shell_teste.cpp shell_suporte.h DEPENDE ondrel_tela_shell ondrel_teste_relogio Qt6::Test)
endif()
if(TARGET ondrel_tela_shell AND TARGET ondrel_teste_site)
  ondrel_teste(teste_shell_site SITE PROCESSADORES 3 FONTES shell_site_teste.cpp shell_suporte.h
    DEPENDE ondrel_tela_shell ondrel_room ondrel_teste_site ondrel_teste_relogio Qt6::Test TIMEOUT 600)
endif()
if(TARGET ondrel_tela_shell)
  ondrel_teste(teste_inicio_atividades FONTES inicio_atividades_teste.cpp DEPENDE ondrel_tela_shell Qt6::Test)
endif()
