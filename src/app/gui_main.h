// Starting the editor's windows: the frame, the fonts, the application object.
#pragma once

namespace orvek {

// Opens the main window, one window per file named in argv[1..] (the first file goes
// into the main window), and runs the frame loop until the main window closes. Returns
// the exit status: 0, or 1 when the windows could not be opened.
int gui_main(int argc, char** argv);

}  // namespace orvek
