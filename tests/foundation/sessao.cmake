# Backend session, process identity, the event log and the auth steps of the root.
ondrel_teste(sessao_teste
  FONTES ${CMAKE_CURRENT_LIST_DIR}/sessao_teste.cpp ${CMAKE_CURRENT_LIST_DIR}/registro_teste.cpp
         ${CMAKE_CURRENT_LIST_DIR}/entrada_teste.cpp
  DEPENDE ondrel_foundation)
# The session in a real Secret Service (a private D-Bus session with gnome-keyring).
ondrel_teste(chaveiro_teste
  FONTES ${CMAKE_CURRENT_LIST_DIR}/chaveiro_teste.cpp
  DEPENDE ondrel_foundation)
