# Frames of the editor's windows without a display: an idle frame, and frames showing
# the visible part of a 10 MB and a 50 MB document.
if(TARGET orvek_app_gui)
  orvek_bench(frame_bench frame_bench.cpp LIBS orvek_app_gui)
  target_include_directories(frame_bench PRIVATE ${PROJECT_SOURCE_DIR}/src)
endif()
