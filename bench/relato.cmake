# Assembling a problem report (snapshot, context, fitting, the insert's body) with a 10 000-line
# log ring, beside the same with the ring's usual 40 lines; the fitted size beside the limit.
if(TARGET ondrel_tela_comunidade)
  ondrel_bench(relato FONTES ${CMAKE_CURRENT_LIST_DIR}/relato.cpp DEPENDE ondrel_tela_comunidade)
endif()
