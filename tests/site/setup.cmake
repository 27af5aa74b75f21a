# scripts/setup, run against stand-in package and service tools.
ondrel_teste(setup_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/setup_teste.cpp)
target_compile_definitions(setup_teste PRIVATE ONDREL_RAIZ_FONTES="${PROJECT_SOURCE_DIR}")
