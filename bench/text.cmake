# Text layout of large documents: first layout of the visible screen, and re-layout
# after a one-character edit, at 1, 10 and 50 MB.
if(TARGET orvek_typeset)
  orvek_bench(text_bench text_bench.cpp LIBS orvek_typeset)
endif()
