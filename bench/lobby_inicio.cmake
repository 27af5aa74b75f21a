# Entering the app (the signed-in state's start) next to the same reads as bare parallel requests.
if(TARGET ondrel_estado AND TARGET ondrel_teste_site)
  ondrel_bench(lobby_inicio FONTES ${CMAKE_CURRENT_LIST_DIR}/lobby_inicio.cpp DEPENDE ondrel_estado ondrel_teste_site)
endif()
