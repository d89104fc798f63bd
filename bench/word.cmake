# Word converter throughput against its zlib/Expat floors, and peak memory of opening.
if(TARGET orvek_formats)
  find_package(ZLIB REQUIRED)
  orvek_bench(word_bench word_bench.cpp LIBS orvek_formats PkgConfig::EXPAT ZLIB::ZLIB)
  add_executable(word_open word_open.cpp)
  target_link_libraries(word_open PRIVATE orvek_formats)
endif()
