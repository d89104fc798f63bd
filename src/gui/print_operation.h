// The platform's print dialog (GTK's print operation with preview, page setup and
// printing to a file) for one document, run without blocking the frame loop.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "document/document.h"

namespace orvek::gui {

// Starts the print dialog for `document` under the job title `title`; the dialog lays
// the pages out at the chosen paper's printable width (at least 72 points). Returns
// false when GTK could not start or refused the operation; `finished` is then not
// called. Otherwise `finished` runs on the main thread (from the GTK pump) once the
// dialog and any printing it started have ended, printed or cancelled alike. The dialog
// stays in front of the X11 window `parent` when one is given.
bool run_print_dialog(const std::string& title, Document document, std::function<void()> finished,
                      std::optional<unsigned long> parent = std::nullopt);

}  // namespace orvek::gui
