# The sounds dialog's decode of a file it does not read itself, beside a bare GStreamer pipeline.
if(TARGET ondrel_tela_comunidade)
  ondrel_bench(sons FONTES ${CMAKE_CURRENT_LIST_DIR}/sons.cpp DEPENDE ondrel_tela_comunidade)
endif()
