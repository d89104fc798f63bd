// Entry point: the command-line tools, or the editor when no tool is named.
#include <cstdio>

#include "app/cli.h"
#ifdef ORVEK_WITH_GUI
#include "app/gui_main.h"
#endif

namespace {

// Starts the editor with the given files (none: one empty window).
int run_gui(int argc, char** argv) {
#ifdef ORVEK_WITH_GUI
    return orvek::gui_main(argc, argv);
#else
    (void)argc;
    (void)argv;
    std::fputs("Orvek-Editor: die Bedienoberfläche ist noch nicht gebaut.\n", stderr);
    return 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && orvek::cli::is_command(argv[1])) return orvek::cli::run(argc, argv);
    return run_gui(argc, argv);
}
