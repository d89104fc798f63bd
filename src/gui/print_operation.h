// The platform's print dialog (GTK's print operation with preview, page setup and
// printing to a file) for one document, run without blocking the frame loop.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "document/document.h"

namespace orvek::gui {

// How far a print has come once the dialog has been answered.
struct PrintProgress {
    enum class Stage {
        Dialog,    // the print dialog is open; nothing laid out yet
        Paging,    // the pages are being found
        Printing,  // the pages are being drawn for the printer or the file
    };
    Stage stage = Stage::Dialog;
    std::size_t page = 0;   // pages found (Paging) or the page being drawn, from 1 (Printing)
    std::size_t pages = 0;  // all pages, once they are known
};

// The callbacks of a running print; both run on the main thread (from the GTK pump).
struct PrintCallbacks {
    // After each step of the work: a slice of pages found or a page drawn.
    std::function<void(const PrintProgress&)> progress;
    // Once the dialog and any printing it started have ended, printed, cancelled or
    // failed alike.
    std::function<void()> finished;
};

// A print dialog that runs: the handle to stop it. Dropping the handle does not stop
// the print.
class PrintRun {
public:
    virtual ~PrintRun() = default;
    // Stops the print at the next step (pages found or drawn so far are dropped, nothing
    // is sent); `finished` follows.
    virtual void cancel() = 0;
};

// Starts the print dialog for `document` under the job title `title`; the dialog lays
// the pages out at the chosen paper's printable width (at least 72 points), a slice of
// pages at a time, so that the frame loop keeps running, and shows GTK's progress
// window with its cancel button while it prints. Returns none when GTK could not start
// or refused the operation; `finished` is then not called. The dialog stays in front
// of the X11 window `parent` when one is given.
std::unique_ptr<PrintRun> run_print_dialog(const std::string& title, Document document, PrintCallbacks callbacks,
                                           std::optional<unsigned long> parent = std::nullopt);

}  // namespace orvek::gui
