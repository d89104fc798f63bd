# What the recovery snapshots cost the frame thread per typed frame, over 50 MB.
orvek_bench(recovery_bench recovery_bench.cpp LIBS orvek_recovery)
