# The host's audio channel and push-to-talk.
ondrel_teste(canal_audio_teste FONTES ${CMAKE_CURRENT_LIST_DIR}/canal_audio_teste.cpp DEPENDE ondrel_host QCoro6::Core)
