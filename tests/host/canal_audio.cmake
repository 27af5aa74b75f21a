# The host's audio channel and push-to-talk.
ondrel_teste(canal_audio_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/canal_audio_teste.cpp DEPENDE ondrel_host QCoro6::Core)
target_compile_definitions(canal_audio_teste PRIVATE ONDREL_COM_WEBRTC=$<BOOL:$<TARGET_EXISTS:ondrel_plugin_webrtc>>)
if(TARGET ondrel_plugin_webrtc)
  target_link_libraries(canal_audio_teste PRIVATE ondrel_plugin_webrtc)
endif()
