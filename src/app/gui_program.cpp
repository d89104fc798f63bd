// The hand-over from the command-line program to the one with the windows.
#include "app/gui_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace orvek {

int exec_gui_program(const char* relative_path, char** argv) {
    // /proc/self/exe, not argv[0]: the program may have been found through PATH or a
    // symbolic link, and the GUI program lies beside the real file.
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::fprintf(stderr, "Orvek-Editor: der eigene Programmpfad ist nicht lesbar: %s\n",
                     error.message().c_str());
        return 1;
    }
    std::filesystem::path program = (self.parent_path() / relative_path).lexically_normal();
    std::fflush(nullptr);
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "Orvek-Editor: die Bedienoberfläche (%s) lässt sich nicht starten: %s\n",
                 program.c_str(), std::strerror(errno));
    return 1;
}

}  // namespace orvek
