# Opening a plug-in's own page in the plug-in browser beside a bare QWebEngineView.
if(TARGET ondrel-site AND TARGET ondrel_tela_social)
  find_package(Qt6 REQUIRED COMPONENTS WebEngineWidgets)
  ondrel_bench(plugin_abrir FONTES ${CMAKE_CURRENT_LIST_DIR}/plugin_abrir.cpp
    DEPENDE ondrel_tela_social ondrel_plugin_browser ondrel_site_nucleo Qt6::Network Qt6::WebEngineWidgets)
  add_dependencies(plugin_abrir ondrel-site ondrel_webengine)
  target_compile_definitions(plugin_abrir PRIVATE ONDREL_BUILD_DIR="${CMAKE_BINARY_DIR}")
endif()
