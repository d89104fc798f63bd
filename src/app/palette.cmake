# The character palette window (GUI), a library of its own beside the application's.
if(ORVEK_BUILD_GUI)
  add_library(orvek_palette_window STATIC ${CMAKE_CURRENT_LIST_DIR}/palette_window.cpp)
  target_include_directories(orvek_palette_window PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(orvek_palette_window PUBLIC orvek_gui orvek_document)
endif()
