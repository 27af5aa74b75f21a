# Helpers shared by every unit's CMakeLists.

# ondrel_biblioteca(NOME [SHARED] FONTES ... DEPENDE ...)
# A unit library. STATIC (PIC) by default: linked into libapp.so and into tests.
function(ondrel_biblioteca nome)
  cmake_parse_arguments(A "SHARED" "" "FONTES;DEPENDE" ${ARGN})
  if(A_SHARED)
    add_library(${nome} SHARED ${A_FONTES})
    set_target_properties(${nome} PROPERTIES BUILD_RPATH "\$ORIGIN" INSTALL_RPATH "\$ORIGIN")
    # Its calls to its own functions (and their addresses in its vtables) bind when linked, not
    # by the loader's symbol lookups across every library at start.
    target_link_options(${nome} PRIVATE -Wl,-Bsymbolic-functions)
  else()
    add_library(${nome} STATIC ${A_FONTES})
  endif()
  target_include_directories(${nome} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${nome} PUBLIC ${A_DEPENDE})
  # Ninja's automoc step reruns only when a file it already knew changes: a header added to a
  # globbed unit (a rebase brings them) got no moc and the link failed. When the unit's file
  # list differs from the last configure's, its automoc stamp goes, so the step runs again.
  set(lista "${CMAKE_CURRENT_BINARY_DIR}/${nome}_fontes.txt")
  set(anterior "")
  if(EXISTS "${lista}")
    file(READ "${lista}" anterior)
  endif()
  if(NOT anterior STREQUAL "${A_FONTES}")
    file(WRITE "${lista}" "${A_FONTES}")
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${nome}_autogen/timestamp")
  endif()
endfunction()

# ondrel_teste(NOME FONTES ... DEPENDE ... [XVFB] [SITE] [TIMEOUT s] [RECURSOS lock ...] [PROCESSADORES n])
# One ctest entry per test program; ctest runs programs in parallel.
# XVFB: needs a real X server (run under xvfb-run); otherwise the offscreen platform.
# SITE: starts ondrel-site itself (see tests/support/site_de_teste.h); the ctest label only.
# PROCESSADORES: cores the program keeps busy (real-time media), so ctest -j runs fewer beside it.
# PERDA pct: runs in a network namespace of its own whose loopback loses pct % of the UDP media
# packets (tests/support/rede_com_perda.sh).
# REDE_SFU: runs in a network namespace of its own with a non-loopback test address for Janus
# (tests/support/rede_sfu.sh); with XVFB too, under an X server started inside it.
function(ondrel_teste nome)
  cmake_parse_arguments(A "XVFB;SITE;REDE_SFU" "TIMEOUT;PROCESSADORES;PERDA" "FONTES;DEPENDE;RECURSOS" ${ARGN})
  add_executable(${nome} ${A_FONTES})
  target_link_libraries(${nome} PRIVATE ondrel_teste_main ${A_DEPENDE})
  set_target_properties(${nome} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(A_PERDA)
    add_test(NAME ${nome} COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/rede_com_perda.sh ${A_PERDA}
      $<TARGET_FILE:${nome}>)
    set(rotulos offscreen)
  elseif(A_REDE_SFU AND A_XVFB)
    add_test(NAME ${nome} COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/rede_sfu.sh
      xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" $<TARGET_FILE:${nome}>)
    set(rotulos xvfb)
  elseif(A_REDE_SFU)
    add_test(NAME ${nome} COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/rede_sfu.sh $<TARGET_FILE:${nome}>)
    set(rotulos offscreen)
  elseif(A_XVFB)
    add_test(NAME ${nome} COMMAND xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" $<TARGET_FILE:${nome}>)
    set(rotulos xvfb)
  else()
    add_test(NAME ${nome} COMMAND $<TARGET_FILE:${nome}>)
    set(rotulos offscreen)
  endif()
  if(A_SITE)
    list(APPEND rotulos site)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  # 77: every test that ran passed and some were skipped (tests/support/main.cpp).
  set_tests_properties(${nome} PROPERTIES LABELS "${rotulos}" TIMEOUT ${A_TIMEOUT} SKIP_RETURN_CODE 77
    ENVIRONMENT "ONDREL_RAIZ_FONTES=${PROJECT_SOURCE_DIR};ONDREL_BUILD=${CMAKE_BINARY_DIR}")
  if(A_RECURSOS)
    set_tests_properties(${nome} PROPERTIES RESOURCE_LOCK "${A_RECURSOS}")
  endif()
  if(A_PROCESSADORES)
    set_tests_properties(${nome} PROPERTIES PROCESSORS ${A_PROCESSADORES})
  endif()
endfunction()

# ondrel_bench(NOME FONTES ... DEPENDE ...)
function(ondrel_bench nome)
  cmake_parse_arguments(A "" "" "FONTES;DEPENDE" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${nome} ${A_FONTES})
  target_link_libraries(${nome} PRIVATE ${A_DEPENDE})
  set_target_properties(${nome} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
