// The hand-over from the command-line program to the one with the windows.
#pragma once

namespace orvek {

// Replaces this process by the editor's GUI program, which sits at `relative_path` from
// the directory of the running executable (the same layout in the build tree and in an
// installation), with the same arguments. Returns only when that fails: it prints why
// and returns exit status 1.
int exec_gui_program(const char* relative_path, char** argv);

}  // namespace orvek
