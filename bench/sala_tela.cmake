# The room screen's stage of 9 camera tiles fed 720p30 frames, next to a bare widget painting the
# same frames with QPainter::drawImage, in the same run; then the theater with a 1080p share beside
# a bare widget painting it into the same box.
if(TARGET ondrel_room)
  ondrel_bench(sala_tela FONTES ${CMAKE_CURRENT_SOURCE_DIR}/sala_tela.cpp DEPENDE ondrel_room Qt6::Widgets)
endif()
