ondrel_bench(ui_paint FONTES ${CMAKE_CURRENT_SOURCE_DIR}/ui_paint.cpp DEPENDE ondrel_ui_galeria Qt6::Widgets)
