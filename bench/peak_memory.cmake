# Resident memory of the application through open, type, search, replace all and undo.
if(TARGET orvek_app_gui)
  add_executable(peak_memory peak_memory.cpp)
  target_link_libraries(peak_memory PRIVATE orvek_app_gui)
endif()
