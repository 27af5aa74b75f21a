# The friends page of 2 000 friends and the members column of 5 000 on a real site: open and
# scroll times beside a plain QListView over the same rows, and the memory with the column open.
if(TARGET ondrel_tela_shell AND TARGET ondrel_tela_social AND TARGET ondrel_teste_site)
  ondrel_bench(amigos FONTES ${CMAKE_CURRENT_LIST_DIR}/amigos.cpp DEPENDE ondrel_tela_shell ondrel_tela_social ondrel_teste_site)
endif()
