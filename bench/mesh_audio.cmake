# The mesh's cost as the room grows: 2, 4, 6 and 8 engines in one process through the local site.
if(TARGET ondrel_calls AND TARGET ondrel_teste_site)
  ondrel_bench(mesh_audio FONTES ${CMAKE_CURRENT_LIST_DIR}/mesh_audio.cpp ${CMAKE_CURRENT_LIST_DIR}/webrtc_audio_aparelho.cpp DEPENDE ondrel_calls ondrel_teste_site ondrel_mic)
endif()
