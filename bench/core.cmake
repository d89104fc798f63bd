orvek_bench(core_bench core_bench.cpp LIBS orvek_document)
