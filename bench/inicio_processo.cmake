# Start-up of the ondrel process to its first frame, and its idle memory, against bench/inicio's
# bare Qt window (run under xvfb-run).
if(TARGET inicio_qt_nu)
  add_executable(inicio_processo ${CMAKE_CURRENT_LIST_DIR}/inicio_processo.cpp)
  target_link_libraries(inicio_processo PRIVATE Qt6::Core)
  target_include_directories(inicio_processo PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(inicio_processo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(inicio_processo inicio_qt_nu ondrel)
endif()
