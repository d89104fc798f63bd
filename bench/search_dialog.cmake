# The search dialog's frame when a query character is typed, over 1, 10 and 50 MB.
if(TARGET orvek_search_dialog)
  orvek_bench(search_dialog_bench search_dialog_bench.cpp LIBS orvek_search_dialog)
endif()
