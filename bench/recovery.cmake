# What the recovery snapshots cost the frame thread per typed frame, over 50 MB.
orvek_bench(recovery_bench recovery_bench.cpp LIBS orvek_recovery)
# What the recovery snapshots cost the whole process while typing at the end of 1, 50
# and 200 MB: bytes written, CPU per key (all threads), peak memory.
add_executable(recovery_cost recovery_cost.cpp)
target_link_libraries(recovery_cost PRIVATE orvek_recovery)
# kill -9 at random moments (bench/recovery_kill.sh runs it).
add_executable(recovery_kill recovery_kill.cpp)
target_link_libraries(recovery_kill PRIVATE orvek_recovery)
