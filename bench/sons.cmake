# The sounds dialog's decode of a file it does not read itself, beside a bare GStreamer pipeline;
# a community sound's press until the other engine's sound server plays it, beside mouth-to-ear.
if(TARGET ondrel_tela_comunidade AND TARGET ondrel_calls AND TARGET ondrel_teste_site AND TARGET ondrel_plugin_audioplayer)
  ondrel_bench(sons FONTES ${CMAKE_CURRENT_LIST_DIR}/sons.cpp
    DEPENDE ondrel_tela_comunidade ondrel_calls ondrel_teste_site ondrel_plugin_audioplayer)
endif()
