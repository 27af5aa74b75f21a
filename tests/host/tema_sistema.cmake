ondrel_teste(teste_tema_sistema XVFB FONTES tema_sistema_teste.cpp DEPENDE ondrel_host Qt6::DBus PkgConfig::XCB)
