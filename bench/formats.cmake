orvek_bench(formats_bench
  ${CMAKE_CURRENT_LIST_DIR}/formats_bench.cpp
  LIBS orvek_formats orvek_latex PkgConfig::GUMBO)
