# Whole frames of the application (menu bar, status bar, editor view) over 1, 10, 50 MB.
if(TARGET orvek_app_gui)
  orvek_bench(app_frame_bench app_frame_bench.cpp LIBS orvek_app_gui)
endif()
