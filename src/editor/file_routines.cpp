// Opening, saving, the unsaved-changes question and the save-all and quit batches.
#include "editor/file_routines.h"

#include <algorithm>
#include <system_error>

#include "document/unicode.h"

namespace orvek {

// Every awaited step is a named local first: g++ 12 mishandles temporaries that live in
// the same full expression as a `co_await` across the suspension (they were freed twice).

namespace {

}  // namespace

// Falls back to "Unbenannt" both when there is no path and when the path has no file name part,
// such as one ending in a separator.
std::string document_name(const Editor& editor) {
    if (!editor.path || !editor.path->has_filename()) return "Unbenannt";
    return unicode::with_replacement_characters(editor.path->filename().native());
}

namespace {

// The same text with every character plain.
Document without_emphasis(const Document& document) {
    // Keeps the text and one style entry for each existing entry, all set to zero, so the style
    // vector keeps its length.
    Document plain;
    plain.text = document.text;
    plain.styles.assign(document.styles.size(), 0);
    return plain;
}

std::string with_extension(std::string name, Format format) {
    name += '.';
    name += format.extension();
    return name;
}

// The name the save-file dialog proposes for saving `editor` as `format`.
std::string suggested_name(const Editor& editor, Format format) {
    // An untitled document gets "Unbenannt" plus a dot and the format's extension. A named one
    // keeps its file name, and the extension is replaced only when the path's own format differs
    // from the wanted one.
    if (!editor.path) return with_extension("Unbenannt", format);
    std::filesystem::path name = editor.path->filename();
    if (Format::from_path(*editor.path) != format) name.replace_extension(std::string(format.extension()));
    return display_path(name);
}

bool path_exists(const std::filesystem::path& path) {
    // The error_code overload does not throw. Any failure to check the path counts as "does not
    // exist", so no replace question is asked then.
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

}  // namespace

std::string display_path(const std::filesystem::path& path) {
    return unicode::with_replacement_characters(path.native());
}

std::string extension_mismatch_message(Format format) {
    // Plain text has no single extension of its own, so its message speaks of the reserved
    // extensions instead of naming one.
    if (format == Format::PlainText)
        return "Wähle für Klartext eine Dateiendung, die nicht für HTML, LaTeX oder Word reserviert ist.";
    return "Verwende für " + std::string(format.name()) + " die Endung ." + std::string(format.extension()) + ".";
}

FileRoutines::FileRoutines(Editor editor, std::shared_ptr<DialogHost> host, JobRunner run_job)
    : editor(std::move(editor)), host_(std::move(host)), run_job_(std::move(run_job)) {}

DialogTask<bool> FileRoutines::open() {
    // An empty outer or inner optional both end the routine with false and leave the editor
    // untouched.
    DialogHost::PathAnswer asked = host_->open_file(OPEN_TITLE);
    std::optional<std::optional<std::filesystem::path>> chosen = co_await asked;
    if (!chosen || !*chosen) co_return false;
    DialogTask<bool> opening = open_path(std::move(**chosen));
    co_return co_await opening;
}

DialogTask<bool> FileRoutines::open_path(std::filesystem::path path) {
    // The format comes from the path alone. A LaTeX path is read verbatim as source rather than
    // converted.
    const Format format = Format::from_path(path);
    // Unsaved changes are settled before the read, so a save chosen there happens first; a
    // cancelled or failed save stops the open.
    DialogTask<bool> replace = confirm_replace();
    if (!co_await replace) co_return false;
    FileJobResult job = run_job_(ReadJob{path, format == Format::Latex, format});
    Result<Document> read = co_await job;
    // On a read error the editor stays as it was, and the step returns false once the error dialog
    // is dismissed.
    if (!read) {
        DialogTask<bool> shown = error(OPEN_FAILED, path, read.error());
        co_await shown;
        co_return false;
    }
    // The editor changes only after a successful read. The saved mark, undo, redo and column
    // selection are reset so nothing of the old document remains. The path moves in last because
    // the status line still reads the local `path`.
    editor.document = std::move(*read);
    editor.mark_saved();
    editor.undo.clear();
    editor.redo.clear();
    editor.column_selection.reset();
    // Marks HTML and Word files; overwriting such a file in place later asks IMPORTED_TITLE first.
    editor.imported = format == Format::Html || format == Format::Word;
    editor.latex_source = format == Format::Latex;
    editor.status = "Datei geöffnet: " + display_path(path);
    editor.path = std::move(path);
    co_return true;
}

DialogTask<bool> FileRoutines::save(std::optional<Format> format, bool choose_path) {
    // Priority: the explicit argument, then the format of the current path, then plain text for an
    // untitled document.
    const Format wanted = format         ? *format
                          : editor.path ? Format::from_path(*editor.path)
                                        : Format(Format::PlainText);

    std::filesystem::path target;
    // Without a dialog the document goes back to its own path, and no replace question is asked.
    const bool ask_target = choose_path || !editor.path;
    if (ask_target) {
        DialogHost::PathAnswer asked = host_->save_file(SAVE_TITLE, suggested_name(editor, wanted));
        std::optional<std::optional<std::filesystem::path>> chosen = co_await asked;
        if (!chosen || !*chosen) co_return false;
        target = std::move(**chosen);
        // A chosen name without an extension gets the wanted format's one. Plain text is the
        // exception and stays extensionless.
        if (!target.has_extension() && wanted != Format::PlainText)
            target += "." + std::string(wanted.extension());
        // The save-file dialog never asks about replacing a file itself; saving again to
        // the document's own file without a dialog asks nothing either.
        if (path_exists(target)) {
            DialogTask<bool> replace =
                confirm(REPLACE_TITLE, "Am gewählten Ziel existiert bereits eine Datei. Möchtest du sie ersetzen?");
            if (!co_await replace) co_return false;
        }
    } else {
        target = *editor.path;
    }

    // The format is derived again from the final target, so an extension the user typed decides.
    // If an explicit format was asked and the name disagrees, the save stops with the mismatch
    // error and writes nothing.
    const Format target_format = Format::from_path(target);
    if (format && target_format != *format) {
        DialogTask<bool> shown = error(EXTENSION_MISMATCH_TITLE, target, extension_mismatch_message(*format));
        co_await shown;
        co_return false;
    }
    // Only a plain-text target loses emphasis, and the question is asked only when there is
    // emphasis to lose.
    if (target_format == Format::PlainText && has_emphasis(editor.document)) {
        DialogTask<bool> drop = confirm(PLAIN_TEXT_TITLE,
                                        "Klartext speichert keine Formatierungen. Möchtest du die Datei ohne Fett, "
                                        "Kursiv und Unterstreichen speichern?");
        if (!co_await drop) co_return false;
    }
    // Paths compare component by component ("a//b" is "a/b").
    if (editor.imported && editor.path && target == *editor.path) {
        // Only overwriting the imported file itself asks this; saving an imported document under
        // another path does not.
        DialogTask<bool> replace = confirm(IMPORTED_TITLE,
                                           "Der Editor speichert Text, Absätze und die drei unterstützten "
                                           "Hervorhebungen. Andere Eigenschaften der Originaldatei können beim "
                                           "Ersetzen verloren gehen. Möchtest du fortfahren?");
        if (!co_await replace) co_return false;
    }

    // A plain-text target gets the emphasis-free copy; any other target gets a copy of the
    // document as it is.
    Document to_write =
        target_format == Format::PlainText ? without_emphasis(editor.document) : editor.document;
    // A LaTeX source goes back verbatim; anything else under a .tex name is exported.
    const bool latex_source = editor.latex_source && target_format == Format::Latex;
    // A verbatim source is written through the plain-text writer, so its markup is stored exactly
    // as it stands.
    const Format write_format = latex_source ? Format(Format::PlainText) : target_format;

    FileJobResult job = run_job_(WriteJob{target, std::move(to_write), write_format});
    // On success the job hands back the document it wrote, that is `to_write`.
    Result<Document> written = co_await job;
    if (!written) {
        DialogTask<bool> shown = error(SAVE_FAILED, target, written.error());
        co_await shown;
        co_return false;
    }
    // The written document differs from the editor's only when emphasis was stripped; the stripped
    // text then becomes current.
    if (*written != editor.document) {
        // Emphasis dropped for plain text: one undo step brings it back.
        Document before = std::move(editor.document);
        editor.document = std::move(*written);
        editor.remember(std::move(before));
    }
    // All bookkeeping happens only after a successful write. `imported` is cleared because the
    // file now holds what this editor wrote, and `latex_source` follows whether the target was
    // written verbatim.
    editor.mark_saved();
    editor.status = "Datei gespeichert unter " + display_path(target);
    editor.path = std::move(target);
    editor.imported = false;
    editor.latex_source = latex_source;
    co_return true;
}

DialogTask<bool> FileRoutines::confirm_replace() {
    // An unmodified document needs no question.
    if (!editor.modified()) co_return true;
    Channel<UnsavedAnswer>::Receiver asked = host_->unsaved_changes(UNSAVED_TITLE, UNSAVED_TEXT, document_name(editor));
    std::optional<UnsavedAnswer> answer = co_await asked;
    // A question that went away without an answer counts as "Abbrechen".
    switch (answer.value_or(UnsavedAnswer::Cancel)) {
    case UnsavedAnswer::Save: {
        // Saves to the existing path in its own format, or asks for a target when the document is
        // untitled; the result decides whether the replace may go on.
        DialogTask<bool> saving = save(std::nullopt, /*choose_path=*/false);
        co_return co_await saving;
    }
    case UnsavedAnswer::Discard:
        co_return true;
    case UnsavedAnswer::Cancel:
        co_return false;
    }
    // Reached only for an answer value outside the three listed cases.
    co_return false;
}

DialogTask<bool> FileRoutines::confirm(std::string title, std::string text) {
    Channel<bool>::Receiver asked = host_->confirm(title, text);
    std::optional<bool> answer = co_await asked;
    // A dialog that closed without an answer counts as Cancel.
    co_return answer.value_or(false);
}

DialogTask<bool> FileRoutines::error(std::string title, std::filesystem::path path, std::string message) {
    // The path goes on the first line and the message below it. The result is always true, so
    // callers only await it.
    Channel<bool>::Receiver shown = host_->error(title, display_path(path) + "\n" + message);
    co_await shown;
    co_return true;
}

DialogTask<EditorTaskResult> Editor::start(Editor editor, FileTask action, std::shared_ptr<DialogHost> host) {
    FileRoutines routines(std::move(editor), std::move(host));
    // New asks about unsaved changes and, if allowed, replaces the editor with a default one.
    // `new_document` reports whether that happened.
    if (std::holds_alternative<FileAction::New>(action)) {
        DialogTask<bool> replace = routines.confirm_replace();
        const bool replaced = co_await replace;
        if (replaced) {
            routines.editor = Editor{};
            routines.editor.status = "Neues Dokument";
        }
        co_return EditorTaskResult{std::move(routines.editor), false, replaced};
    }
    if (std::holds_alternative<FileAction::Open>(action)) {
        DialogTask<bool> opening = routines.open();
        const bool opened = co_await opening;
        co_return EditorTaskResult{std::move(routines.editor), false, opened};
    }
    // The action is neither New nor Open here; std::get throws if it does not hold SaveWith.
    const FileAction::SaveWith save = std::get<FileAction::SaveWith>(action);
    const Editor& e = routines.editor;
    // The file dialog is forced for "save as", for an untitled document, or when the asked format
    // differs from the path's. A file is therefore never rewritten in another format under its old
    // name.
    const bool choose_path = save.save_as || !e.path || Format::from_path(*e.path) != save.format;
    DialogTask<bool> saving = routines.save(save.format, choose_path);
    const bool written = co_await saving;
    // Closes only when the file was written and the action asked for it; `new_document` stays
    // false.
    co_return EditorTaskResult{std::move(routines.editor), written && save.close};
}

DialogTask<EditorTaskResult> Editor::start_recent(Editor editor, std::filesystem::path path,
                                                  std::shared_ptr<DialogHost> host) {
    FileRoutines routines(std::move(editor), std::move(host));
    DialogTask<bool> opening = routines.open_path(std::move(path));
    const bool opened = co_await opening;
    co_return EditorTaskResult{std::move(routines.editor), false, opened};
}

SaveDialog Editor::save_dialog(const Editor& editor, const FileAction& action) {
    // The proposed format is the path's format. Without a path it is HTML when the text has
    // emphasis, so the emphasis is kept, and plain text otherwise.
    SaveDialog dialog;
    dialog.save_as = action.is<FileAction::SaveAs>();
    dialog.close = action.is<FileAction::Close>();
    dialog.format = editor.path                      ? Format::from_path(*editor.path)
                    : has_emphasis(editor.document) ? Format(Format::Html)
                                                     : Format(Format::PlainText);
    return dialog;
}

DialogTask<BatchResult> Editor::start_batch(BatchList editors, bool quit, std::shared_ptr<DialogHost> host) {
    // Documents with a file first: they are saved without a file dialog.
    std::stable_sort(editors.begin(), editors.end(),
                     [](const auto& a, const auto& b) { return a.second.path && !b.second.path; });
    for (auto& entry : editors) {
        // Each document is asked about by its own window's dialogs: its window comes to
        // the front and the question belongs to it.
        std::shared_ptr<DialogHost> own = host->for_window(entry.first);
        FileRoutines routines(std::move(entry.second), own ? own : host);
        // Quitting only asks about unsaved changes. The first refusal clears `quit` and stops the
        // loop, and the editors after it are never visited.
        if (quit) {
            DialogTask<bool> replace = routines.confirm_replace();
            const bool passed = co_await replace;
            entry.second = std::move(routines.editor);
            if (!passed) {
                quit = false;
                break;
            }
            continue;
        }
        // An untitled window is always offered, even when empty; the outcome of one save
        // does not stop the others.
        if (!routines.editor.path || routines.editor.modified()) {
            DialogTask<bool> saving = routines.save(std::nullopt, /*choose_path=*/false);
            co_await saving;
        }
        // The editor is moved back even when its save failed or was cancelled, so every visited
        // entry holds its editor again.
        entry.second = std::move(routines.editor);
    }
    // `quit` stays true only when every document passed confirm_replace; a save-all batch returns
    // it as it was passed in.
    co_return BatchResult{std::move(editors), quit};
}

}  // namespace orvek
