# A four-engine video room (cameras and one screen share) beside the same streams as bare pipelines.
if(TARGET ondrel_calls AND TARGET ondrel_teste_site)
  ondrel_bench(sala_video FONTES ${CMAKE_CURRENT_LIST_DIR}/sala_video.cpp DEPENDE ondrel_calls ondrel_teste_site Qt6::Gui)
endif()
