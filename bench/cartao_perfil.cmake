# Opening a person's profile card until it has painted with its sections, beside the bare
# REST reads the card makes, on a real site.
if(TARGET ondrel_tela_comunidade AND TARGET ondrel_teste_site)
  ondrel_bench(cartao_perfil FONTES ${CMAKE_CURRENT_LIST_DIR}/cartao_perfil.cpp DEPENDE ondrel_tela_comunidade ondrel_teste_site)
endif()
