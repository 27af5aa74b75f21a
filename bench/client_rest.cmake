# buscarPerfil through the backend client next to a bare QNetworkAccessManager GET of the same URL.
ondrel_bench(client_rest
  FONTES ${CMAKE_CURRENT_LIST_DIR}/client_rest.cpp
  DEPENDE ondrel_foundation)
