# Rights of each kind of user on the site schema, checked in SQL on a private cluster.
if(NOT TARGET PkgConfig::PQ)
  pkg_check_modules(PQ REQUIRED IMPORTED_TARGET libpq)
endif()
ondrel_teste(regras_sql SITE FONTES ${CMAKE_CURRENT_LIST_DIR}/regras_sql.cpp DEPENDE Qt6::Core PkgConfig::PQ)
