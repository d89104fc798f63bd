# A column edit over 1,000 rows of documents of 1, 10 and 50 MB, and the frame around it.
if(TARGET orvek_editor_view)
  orvek_bench(column_edit_bench column_edit_bench.cpp LIBS orvek_editor_view)
endif()
