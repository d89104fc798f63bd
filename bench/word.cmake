# Word converter throughput against its libdeflate/Expat floors, and peak memory of opening.
if(TARGET orvek_formats)
  orvek_bench(word_bench word_bench.cpp LIBS orvek_formats PkgConfig::EXPAT PkgConfig::LIBDEFLATE)
  add_executable(word_open word_open.cpp)
  target_link_libraries(word_open PRIVATE orvek_formats)
endif()
