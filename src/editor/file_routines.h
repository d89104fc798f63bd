// The sequences behind "Neu", "Öffnen…", the recent files, "Speichern", "Speichern
// unter…", "Alle speichern" and quitting: routines on a copy of an editor that ask the
// native dialogs, run the file jobs and hand the whole editor back when they end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/dialog_task.h"
#include "dialogs/dialog_host.h"
#include "editor/editor.h"
#include "editor/file_job.h"
#include "editor/menu_action.h"
#include "editor/save_dialog.h"
#include "formats/format.h"

namespace orvek {

// What a window's task hands back: its editor as the routine left it, and whether the
// window closes (a save from the closing modal that wrote the file).
struct EditorTaskResult {
    Editor editor;
    bool close = false;
    bool new_document = false;  // New or Open brought in another document
};

// What a save-all or quit batch hands back: the editors as the batch left them (each
// under its viewport identifier), and whether the program ends.
struct BatchResult {
    BatchList editors;
    bool quit = false;
};

// The name the user knows the editor's document by: the file name of its path (bytes
// that are not UTF-8 shown as U+FFFD) or "Unbenannt".
std::string document_name(const Editor& editor);

// Starts a file job; `run_file_job` in the program, tests replace it.
using JobRunner = std::function<FileJobResult(FileJob)>;

// Texts the routines show, for the windows and tests that look for them.
inline constexpr const char* OPEN_FAILED = "Datei konnte nicht geöffnet werden";
inline constexpr const char* SAVE_FAILED = "Datei konnte nicht gespeichert werden";
inline constexpr const char* UNSAVED_TITLE = "Ungespeicherte Änderungen";
inline constexpr const char* UNSAVED_TEXT = "Möchtest du die Änderungen vor dem Schließen speichern?";
inline constexpr const char* OPEN_TITLE = "Dokument öffnen";
inline constexpr const char* SAVE_TITLE = "Dokument speichern";
inline constexpr const char* REPLACE_TITLE = "Datei ersetzen?";
inline constexpr const char* EXTENSION_MISMATCH_TITLE = "Die Dateiendung passt nicht";
inline constexpr const char* PLAIN_TEXT_TITLE = "Als Klartext speichern?";
inline constexpr const char* IMPORTED_TITLE = "Importierte Datei ersetzen?";

// The steps the routines are made of, working on one editor copy (`editor`). Each step
// is a routine of its own, awaited inside a task; the object must outlive the steps it
// started. A step that stops early leaves `editor` exactly as it was.
class FileRoutines {
public:
    FileRoutines(Editor editor, std::shared_ptr<DialogHost> host, JobRunner run_job = run_file_job);

    // The open-file dialog, then `open_path`. True when a file was opened.
    DialogTask<bool> open();
    // Asks about unsaved changes, then reads the file. True when it was opened.
    DialogTask<bool> open_path(std::filesystem::path path);
    // Writes the document in `format` (none: the format of its path, plain text without
    // one), asking for a target when `choose_path` is set or there is no path. True when
    // the file was written.
    DialogTask<bool> save(std::optional<Format> format, bool choose_path);
    // True when the caller may discard or replace the document: it was not modified, or
    // the user saved it ("Speichern") or chose "Verwerfen".
    DialogTask<bool> confirm_replace();
    // A warning with OK and Cancel; true only for OK.
    DialogTask<bool> confirm(std::string title, std::string text);
    // An error message about `path`; finishes when it is dismissed.
    DialogTask<bool> error(std::string title, std::filesystem::path path, std::string message);

    Editor editor;

private:
    std::shared_ptr<DialogHost> host_;
    JobRunner run_job_;
};

// A path as text for messages: its UTF-8 form, invalid bytes shown as U+FFFD.
std::string display_path(const std::filesystem::path& path);

// The message of "Die Dateiendung passt nicht" for a chosen format.
std::string extension_mismatch_message(Format format);

}  // namespace orvek
