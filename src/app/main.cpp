// Entry point: the command-line tools, or the editor when no tool is named.
//
// Built twice. `orvek-editor`, the program users start, links the core alone, so that a
// conversion or a search maps none of the GUI's libraries; for the windows and for PDF
// output (GTK's printing) it becomes the full program (exec, same arguments), which is
// built with ORVEK_WITH_GUI and sits at ORVEK_GUI_PROGRAM relative to it.
#include <cstdio>
#include <cstdlib>

#include "app/cli.h"
#ifdef ORVEK_WITH_GUI
#include "app/gui_main.h"
#endif
#ifdef ORVEK_GUI_PROGRAM
#include "app/gui_program.h"
#endif

namespace {

#ifdef ORVEK_WITH_GUI
bool is_set(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}
#endif

// Starts the editor with the given files (none: one empty window).
int run_gui(int argc, char** argv) {
#if defined(ORVEK_WITH_GUI)
    // Without a display the window system cannot open a window, and the editor would run
    // on with none (or wait for one); say so and stop before anything starts.
    if (!is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY")) {
        std::fputs("Keine grafische Oberfläche gefunden (DISPLAY ist nicht gesetzt).\n", stderr);
        return orvek::cli::EXIT_FAILED;
    }
    return orvek::gui_main(argc, argv);
#elif defined(ORVEK_GUI_PROGRAM)
    (void)argc;
    return orvek::exec_gui_program(ORVEK_GUI_PROGRAM, argv);
#else
    (void)argc;
    (void)argv;
    std::fputs("Orvek-Editor: die Bedienoberfläche ist noch nicht gebaut.\n", stderr);
    return 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && orvek::cli::is_command(argv[1])) {
#ifdef ORVEK_GUI_PROGRAM
        if (orvek::cli::needs_printing(argc, argv)) return orvek::exec_gui_program(ORVEK_GUI_PROGRAM, argv);
#endif
        return orvek::cli::run(argc, argv);
    }
    // Every other argument is a file to open; an option here is a mistyped one.
    for (int i = 1; i < argc; ++i)
        if (orvek::cli::is_option(argv[i])) return orvek::cli::unknown_option(argv[i]);
    return run_gui(argc, argv);
}
