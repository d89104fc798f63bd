// The native dialogs the open, save and quit routines ask, behind one interface: the
// platform's dialogs in the program, answers from a script in tests. Every dialog is
// shown without blocking the frame loop; its answer arrives through a channel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dialogs/dialog_task.h"

namespace orvek {

// The answer to the unsaved-changes question.
enum class UnsavedAnswer { Save, Discard, Cancel };
// The answer to the question at the start whether to restore the unsaved documents of
// an editor that ended without saving them; Later when the question was closed.
enum class RestoreAnswer { Restore, Discard, Later };

class DialogHost {
public:
    virtual ~DialogHost() = default;

    using PathAnswer = Channel<std::optional<std::filesystem::path>>::Receiver;

    // Open-file dialog ("Dokument öffnen"): the chosen path, or none when cancelled.
    virtual PathAnswer open_file(const std::string& title) = 0;
    // Save-file dialog ("Dokument speichern") with a suggested file name; never asks
    // about replacing a file itself.
    virtual PathAnswer save_file(const std::string& title, const std::string& suggested_name) = 0;
    // Warning with OK and Cancel: true only for OK.
    virtual Channel<bool>::Receiver confirm(const std::string& title, const std::string& text) = 0;
    // Warning with "Speichern", "Verwerfen", "Abbrechen" in this order, about the
    // document named `document` (its file name or "Unbenannt"), which the dialog's
    // window title carries: quitting asks once for each modified document.
    virtual Channel<UnsavedAnswer>::Receiver unsaved_changes(const std::string& title, const std::string& text,
                                                             const std::string& document) = 0;
    // Question with "Wiederherstellen" (the default) and "Verwerfen".
    virtual Channel<RestoreAnswer>::Receiver restore_unsaved(const std::string& title,
                                                             const std::string& text) = 0;
    // Error message with one OK button; the value arrives when it is dismissed.
    virtual Channel<bool>::Receiver error(const std::string& title, const std::string& text) = 0;

    // The dialogs of the window `viewport`: they bring it to the front before they
    // open, belong to it (transient for it) and give the keyboard back to it when they
    // close. None: this host serves every window alike.
    virtual std::shared_ptr<DialogHost> for_window(std::uint64_t /*viewport*/) { return nullptr; }
};

}  // namespace orvek
