# The signed-in shell with 50 communities of 30 channels: time to its first paint, idle memory
# and CPU, next to a bare widget tree and the process without the shell in the same run.
if(TARGET ondrel_tela_shell AND TARGET ondrel_teste_site)
  ondrel_bench(shell FONTES ${CMAKE_CURRENT_LIST_DIR}/shell.cpp DEPENDE ondrel_tela_shell ondrel_teste_site)
endif()
