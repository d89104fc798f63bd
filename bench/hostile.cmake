# The hostile files of the reader tests at full size, for bench/hostile_dump.sh.
if(TARGET orvek_formats)
  add_executable(hostile_inputs ${CMAKE_CURRENT_LIST_DIR}/hostile_inputs.cpp)
  target_include_directories(hostile_inputs PRIVATE ${PROJECT_SOURCE_DIR}/tests/formats)
  target_link_libraries(hostile_inputs PRIVATE orvek_formats)
endif()
