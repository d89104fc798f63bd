orvek_bench(search_bench search_bench.cpp LIBS orvek_search)
