# Whole frames of the editor view over documents of 1, 10 and 50 MB.
if(TARGET orvek_editor_view)
  orvek_bench(editor_view_bench editor_view_bench.cpp LIBS orvek_editor_view)
endif()
