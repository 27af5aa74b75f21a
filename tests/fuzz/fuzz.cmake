# Fuzz targets for the parsers of outside input: built with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) as a project of its own, each run for a few seconds by ctest so a
# regression shows. Longer runs: build/fuzz/fuzz_<target> -runs=N tests/fuzz/corpus/<target>.
find_program(ONDREL_CLANGXX clang++)
if(NOT ONDREL_CLANGXX)
  message(FATAL_ERROR "clang++ missing (run scripts/setup): the fuzz targets need it")
endif()
include(ExternalProject)
ExternalProject_Add(ondrel_fuzz
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${ONDREL_CLANGXX} -DCMAKE_BUILD_TYPE=None
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")
foreach(alvo http_cabeca rest_consulta json_corpo realtime_quadro realtime_cliente sdp_sfu sdp_motor wav config_js link_auth)
  add_test(NAME fuzz_${alvo}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/rodar.sh ${CMAKE_BINARY_DIR}/fuzz/fuzz_${alvo} ${CMAKE_CURRENT_LIST_DIR}/corpus/${alvo} 5)
  set_tests_properties(fuzz_${alvo} PROPERTIES LABELS fuzz TIMEOUT 120)
endforeach()
