# Start-up of the ondrel process against a bare Qt window (run under xvfb-run).
add_executable(qt_janela_nua ${CMAKE_CURRENT_LIST_DIR}/qt_janela_nua.cpp)
target_link_libraries(qt_janela_nua PRIVATE Qt6::Widgets)
set_target_properties(qt_janela_nua PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_executable(inicio_processo ${CMAKE_CURRENT_LIST_DIR}/inicio_processo.cpp)
target_link_libraries(inicio_processo PRIVATE Qt6::Core)
set_target_properties(inicio_processo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(inicio_processo qt_janela_nua ondrel)
