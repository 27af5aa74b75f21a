# Data conventions, the profile cache and the profile functions (recording transport).
ondrel_teste(dados_teste
  FONTES ${CMAKE_CURRENT_LIST_DIR}/dados_teste.cpp ${CMAKE_CURRENT_LIST_DIR}/perfis_teste.cpp ${CMAKE_CURRENT_LIST_DIR}/datas_teste.cpp
  DEPENDE ondrel_foundation)
