# A direct call's phase on the caller's side: the callee's "ringing" mark until the caller's
# engine shows it, beside a bare row-change listener of the same row in the same run; and the
# callee's incoming-call card painted after the call request, beside the bare insert event.
if(TARGET ondrel_calls AND TARGET ondrel_tela_shell AND TARGET ondrel_teste_site)
  ondrel_bench(ligacao_fase FONTES ${CMAKE_CURRENT_LIST_DIR}/ligacao_fase.cpp DEPENDE ondrel_tela_shell ondrel_calls ondrel_teste_site)
endif()
