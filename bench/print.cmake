# PDF export of 1 and 10 MB of mixed-emphasis text, as lines and as one paragraph.
if(TARGET orvek_gui)
  orvek_bench(print_bench print_bench.cpp LIBS orvek_gui)
endif()
