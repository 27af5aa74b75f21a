# Chat data: image preparation, attachments, buckets and messages (recording transport).
if(TARGET ondrel_foundation)
  ondrel_teste(imagem_anexo_teste
    FONTES ${CMAKE_CURRENT_LIST_DIR}/imagem_anexo_teste.cpp
    DEPENDE ondrel_foundation)
endif()
if(TARGET ondrel_foundation)
  ondrel_teste(chat_dados_teste
    FONTES ${CMAKE_CURRENT_LIST_DIR}/chat_dados_teste.cpp
    DEPENDE ondrel_foundation)
endif()
