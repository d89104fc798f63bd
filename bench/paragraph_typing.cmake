# Whole frames of typing into one long paragraph and into short lines, 1 to 50 MB.
if(TARGET orvek_editor_view)
  orvek_bench(paragraph_typing_bench paragraph_typing_bench.cpp LIBS orvek_editor_view)
endif()
