# The search and the writers on a std::string against a document with a gap (its one
# contiguous view), at 1 and 50 MB.
if(TARGET orvek_formats AND TARGET orvek_latex)
  orvek_bench(contiguous_view_bench contiguous_view_bench.cpp LIBS orvek_search orvek_formats orvek_latex)
endif()
