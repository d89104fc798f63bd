# The accessibility tree's share of a keystroke at the end of a 50 MB document, with an
# assistive technology listening and without, and the whole text of that document.
orvek_bench(accessibility_bench accessibility_bench.cpp LIBS orvek_gui)
target_include_directories(accessibility_bench PRIVATE ${PROJECT_SOURCE_DIR}/src)
