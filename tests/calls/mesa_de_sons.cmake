# The soundboard of a room and the sounds panel's sections, over a scripted backend.
if(TARGET ondrel_calls AND TARGET ondrel_teste_relogio)
  ondrel_teste(mesa_de_sons_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/mesa_de_sons_teste.cpp DEPENDE ondrel_calls ondrel_teste_relogio)
endif()
