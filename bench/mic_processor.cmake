# The microphone processor per 10 ms block, with and without RNNoise.
add_executable(mic_processor ${CMAKE_CURRENT_LIST_DIR}/mic_processor.cpp)
target_link_libraries(mic_processor PRIVATE ondrel_mic)
set_target_properties(mic_processor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
if(TARGET ondrel_rnnoise_base)
  target_compile_definitions(mic_processor PRIVATE ONDREL_RNNOISE_VARIANTES)
endif()
