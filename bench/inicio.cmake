# Start-up: exec of `ondrel` to the sign-in card painted, next to a bare Qt window in the same run.
if(TARGET ondrel-site AND TARGET ondrel)
  add_executable(inicio_qt_nu ${CMAKE_CURRENT_LIST_DIR}/inicio_qt_nu.cpp)
  target_link_libraries(inicio_qt_nu PRIVATE Qt6::Widgets)
  set_target_properties(inicio_qt_nu PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  ondrel_bench(inicio FONTES ${CMAKE_CURRENT_LIST_DIR}/inicio.cpp DEPENDE Qt6::Core)
  add_dependencies(inicio ondrel app ondrel-site inicio_qt_nu)
  target_compile_definitions(inicio PRIVATE ONDREL_BUILD_DIR="${CMAKE_BINARY_DIR}")
endif()
