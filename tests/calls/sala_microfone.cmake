# The room's microphone: voice activity, mute and deafen, push-to-talk, the silent default
# microphone on the fake clock with a real engine; and the same between two engines through the site.
if(TARGET ondrel_calls AND TARGET ondrel_teste_relogio AND TARGET ondrel_teste_site)
  ondrel_teste(sala_microfone_teste TIMEOUT 240
    FONTES ${CMAKE_CURRENT_LIST_DIR}/sala_microfone_teste.cpp DEPENDE ondrel_calls ondrel_teste_relogio ondrel_teste_site)
endif()
if(TARGET ondrel_calls AND TARGET ondrel_teste_site AND TARGET ondrel_host)
  ondrel_teste(sala_voz_teste SITE TIMEOUT 240 PROCESSADORES 3
    FONTES ${CMAKE_CURRENT_LIST_DIR}/sala_voz_teste.cpp DEPENDE ondrel_calls ondrel_teste_site ondrel_host)
endif()
# The default microphone on a private sound server with one output and no real source, then a
# real one, then none: the device list, the verdict and the default capture agree.
if(TARGET ondrel_calls AND TARGET ondrel_host)
  ondrel_teste(aparelhos_padrao_teste TIMEOUT 120
    FONTES ${CMAKE_CURRENT_LIST_DIR}/aparelhos_padrao_teste.cpp DEPENDE ondrel_calls ondrel_host)
endif()
