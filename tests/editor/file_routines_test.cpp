// The open and save routines and the save-all and quit batches, with scripted dialogs
// and real files in a scratch directory. Every case runs twice: with each dialog
// answered at once, and with the answers arriving on a later poll.
#include "editor/file_routines.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "../document/make_document.h"
#include "../formats/formats_test_support.h"
#include "formats/transfer.h"
#include "scripted_dialogs.h"

namespace orvek {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::make;
using testing::PathChoice;
using testing::Question;
using testing::ScriptedDialogs;

// Builds a document holding `text` with no emphasis; 0 is the emphasis value that `without` and
// the plain pushes below also use for unemphasised text.
Document plain(std::string_view text) { return make(text, 0); }

// "Hallo " plain followed by "Welt" in bold.
Document bold_text() {
    // Its text reads "Hallo Welt", which is exactly what a plain-text save of it writes once the
    // emphasis is dropped.
    Document doc = make("Hallo ", 0);
    push(doc, "Welt", BOLD);
    return doc;
}

// An editor showing `doc` as last written to `path` (or untitled), then edited to `now`.
Editor editor_with(Document saved, std::optional<fs::path> path = std::nullopt,
                   std::optional<Document> now = std::nullopt) {
    // The current document is set before `saved.assign` because assign also receives `e.document`;
    // when `now` differs from `saved` the editor reports modified(), otherwise it starts
    // unmodified.
    Editor e;
    e.document = now ? *now : saved;
    e.saved.assign(saved, e.document);
    e.path = std::move(path);
    return e;
}

// The parts of an editor a stopped routine must leave alone.
void expect_unchanged(const Editor& after, const Editor& before) {
    // A stopped routine may still ask questions, so only the editor's own state is compared; the
    // undo history is checked by its size alone.
    EXPECT_EQ(after.document, before.document);
    EXPECT_EQ(after.saved_document(), before.saved_document());
    EXPECT_EQ(after.path, before.path);
    EXPECT_EQ(after.status, before.status);
    EXPECT_EQ(after.imported, before.imported);
    EXPECT_EQ(after.latex_source, before.latex_source);
    EXPECT_EQ(after.undo.size(), before.undo.size());
}

// Flattens the recorded questions to their kinds in asking order, so a test can compare the whole
// sequence of dialogs in one expectation.
std::vector<Question::Kind> kinds(const ScriptedDialogs& dialogs) {
    std::vector<Question::Kind> found;
    for (const Question& q : dialogs.asked) found.push_back(q.kind);
    return found;
}

// Each TEST_P runs once per bool parameter, which becomes the dialogs' deliver_later switch.
class FileRoutinesTest : public ::testing::TestWithParam<bool> {
protected:
    // With false every scripted answer is handed over as soon as the question is asked; with true
    // it arrives only on a later poll, so the routines must also work when they suspend and
    // resume.
    FileRoutinesTest() { dialogs->deliver_later = GetParam(); }

    // The fold pushes each argument as an Answer in the order given, and that order must match the
    // order in which the routine asks its questions.
    template <class... A>
    void answer(A... a) {
        (dialogs->answers.push_back(Answer(a)), ...);
    }
    // A PathChoice holding a path is a file chosen in the dialog; the default-constructed one
    // below is a dialog the user cancelled.
    static Answer path(const fs::path& p) { return PathChoice(p); }
    static Answer cancelled() { return PathChoice(); }

    // Runs the task until it finishes against the scripted dialogs; if run_task yields no result
    // the failure is recorded and the untouched editor with close false is returned, so later
    // expectations still have something to compare.
    EditorTaskResult start(const Editor& editor, Editor::FileTask action) {
        DialogTask<EditorTaskResult> task = Editor::start(editor, action, dialogs);
        auto result = testing::run_task(task, *dialogs);
        EXPECT_TRUE(result.has_value());
        return result ? std::move(*result) : EditorTaskResult{editor, false};
    }
    // Sends the same SaveWith action the save modal would send: the chosen format, whether a new
    // name is wanted, and whether the window should close after a successful write.
    EditorTaskResult save_with(const Editor& editor, Format format, bool save_as = false, bool close = false) {
        return start(editor, FileAction::SaveWith{format, save_as, close});
    }
    // Opens a known path, as from a recent-files list: no open-file dialog is involved, and on a
    // missing result the editor given in comes back unchanged.
    Editor open_recent(const Editor& editor, const fs::path& p) {
        DialogTask<EditorTaskResult> task = Editor::start_recent(editor, p, dialogs);
        auto result = testing::run_task(task, *dialogs);
        EXPECT_TRUE(result.has_value());
        return result ? std::move(result->editor) : editor;
    }
    // `quit` false is the save-all batch and true the quit batch; a missing result returns the
    // input windows with the quit flag cleared.
    BatchResult batch(BatchList editors, bool quit) {
        DialogTask<BatchResult> task = Editor::start_batch(editors, quit, dialogs);
        auto result = testing::run_task(task, *dialogs);
        EXPECT_TRUE(result.has_value());
        return result ? std::move(*result) : BatchResult{std::move(editors), false};
    }
    // Catches scripts that queued more answers than were asked for, which means a question the
    // test expected never came.
    void expect_all_answers_used() { EXPECT_TRUE(dialogs->answers.empty()) << "answers left over"; }

    // Created anew for each test, since gtest builds a fresh fixture object for each one.
    test::ScratchDirectory dir;
    // Held by shared_ptr because the routines are handed the same pointer and keep answering
    // through it while the test reads `asked` and `answers` afterwards.
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
};

// The name generator turns the parameter into the suffixes AtOnce and Later, so a failure shows
// which delivery mode broke.
INSTANTIATE_TEST_SUITE_P(Answers, FileRoutinesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Later") : std::string("AtOnce"); });

// --- The save modal's initial state ---

TEST(SaveDialogState, PresetFromThePathOrTheEmphasis) {
    // Each case pairs an editor and a triggering action with the SaveDialog state expected when
    // the save modal opens for it.
    struct Case {
        const char* name;
        Editor editor;
        FileAction::Value action;
        SaveDialog expected;
    };
    // The format follows the path's extension regardless of case (.HTML gives Html) and falls back
    // to PlainText for an unknown one even when the text has emphasis; untitled documents get Html
    // only if they carry emphasis. Among these cases the first flag is set only for SaveAs and the
    // second only for Close.
    const Case cases[] = {
        {"html path", editor_with(plain("x"), fs::path("/d/a.HTML")), FileAction::Save{}, {false, false, Format::Html}},
        {"unknown extension", editor_with(bold_text(), fs::path("/d/a.md")), FileAction::SaveAs{},
         {true, false, Format::PlainText}},
        {"untitled with emphasis", editor_with(bold_text()), FileAction::Close{}, {false, true, Format::Html}},
        {"untitled plain", editor_with(plain("x")), FileAction::Save{}, {false, false, Format::PlainText}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The action is wrapped in a FileAction because save_dialog takes the wrapper, not the
        // bare variant value.
        EXPECT_EQ(Editor::save_dialog(c.editor, FileAction{c.action}), c.expected);
    }
}

// --- Saving ---

TEST_P(FileRoutinesTest, SuggestedNamesAndACancelledDialogChangesNothing) {
    // Checks the name proposed in the save-file dialog, and that cancelling the dialog leaves the
    // editor untouched and suppresses the close.
    struct Case {
        const char* name;
        Editor editor;
        Format format;
        bool save_as;
        std::string suggested;
    };
    // Untitled documents are proposed as "Unbenannt" plus the format's extension; a named one
    // keeps its stem with the format's extension (Brief.html saved as Word gives Brief.docx), and
    // plain text keeps a non-reserved extension such as .md.
    const Case cases[] = {
        {"untitled plain text", editor_with(Document{}, std::nullopt, plain("a")), Format::PlainText, false,
         "Unbenannt.txt"},
        {"untitled with emphasis, HTML preselected", editor_with(Document{}, std::nullopt, bold_text()),
         Format::Html, false, "Unbenannt.html"},
        {"html file saved as Word", editor_with(plain("a"), dir / "Brief.html"), Format::Word, false,
         "Brief.docx"},
        {"save as in the same format", editor_with(plain("a"), dir / "notiz.txt"), Format::PlainText, true,
         "notiz.txt"},
        {"a .md file saved as plain text under a new name", editor_with(plain("a"), dir / "x.md"),
         Format::PlainText, true, "x.md"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so that index 0 is this case's question and the size check counts only
        // it.
        dialogs->asked.clear();
        answer(cancelled());
        // close is requested so the case also proves a cancelled dialog does not close the window.
        EditorTaskResult result = save_with(c.editor, c.format, c.save_as, /*close=*/true);
        ASSERT_EQ(dialogs->asked.size(), 1u);
        EXPECT_EQ(dialogs->asked[0].kind, Question::SaveFile);
        EXPECT_EQ(dialogs->asked[0].title, "Dokument speichern");
        EXPECT_EQ(dialogs->asked[0].suggested_name, c.suggested);
        EXPECT_FALSE(result.close);
        expect_unchanged(result.editor, c.editor);
    }
    // No case may leave a file behind in the scratch directory.
    EXPECT_TRUE(dir.entries().empty());
}

TEST_P(FileRoutinesTest, AnExtensionThatDoesNotFitTheChosenFormatIsRefused) {
    struct Case {
        const char* name;
        Format format;
        const char* file;
        std::string message;
    };
    // Each reserved extension is refused for any other format, compared case-insensitively
    // (seite.DOCX counts as .docx), and plain text may not take any of them.
    const Case cases[] = {
        {"Word named .html", Format::Word, "brief.html", "Verwende für Word die Endung .docx."},
        {"HTML named .docx", Format::Html, "seite.DOCX", "Verwende für HTML die Endung .html."},
        {"LaTeX named .txt", Format::Latex, "satz.txt", "Verwende für LaTeX die Endung .tex."},
        {"plain text named .tex", Format::PlainText, "notiz.tex",
         "Wähle für Klartext eine Dateiendung, die nicht für HTML, LaTeX oder Word reserviert ist."},
    };
    // An untitled editor, so each save goes through the save-file dialog and the answered path is
    // the one checked.
    const Editor editor = editor_with(Document{}, std::nullopt, plain("Text"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->asked.clear();
        answer(path(dir / c.file));
        EditorTaskResult result = save_with(editor, c.format);
        // Only the error dialogs are inspected; the save-file question that precedes them is not
        // part of this check.
        auto errors = dialogs->of_kind(Question::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].title, "Die Dateiendung passt nicht");
        // The error text is the full chosen path, a newline, then the format-specific hint.
        EXPECT_EQ(errors[0].text, (dir / c.file).string() + "\n" + c.message);
        expect_unchanged(result.editor, editor);
    }
    EXPECT_TRUE(dir.entries().empty()) << "nothing may be written";
}

TEST_P(FileRoutinesTest, PlainTextTakesAnyOtherExtension) {
    // Plain text keeps the .md name as chosen instead of appending .txt.
    answer(path(dir / "liesmich.md"));
    EditorTaskResult result = save_with(editor_with(Document{}, std::nullopt, plain("# Titel\n")), Format::PlainText);
    // The document's text is written byte for byte, newline included.
    EXPECT_EQ(test::read_file(dir / "liesmich.md"), "# Titel\n");
    EXPECT_EQ(result.editor.path, dir / "liesmich.md");
    EXPECT_FALSE(result.editor.modified());
    EXPECT_EQ(result.editor.status, "Datei gespeichert unter " + (dir / "liesmich.md").string());
}

// A name typed without extension gets the format's own extension appended, and the replace
// question depends on whether that completed name exists.
TEST_P(FileRoutinesTest, ANameWithoutExtensionGetsTheFormatsAndAsksBeforeReplacing) {
    const Editor editor = editor_with(Document{}, std::nullopt, bold_text());
    const fs::path brief = dir / "Brief.docx";

    // Brief.docx does not exist yet: written without a question.
    answer(path(dir / "Brief"));
    // close is honoured here because the write succeeded without any further question.
    EditorTaskResult first = save_with(editor, Format::Word, false, /*close=*/true);
    EXPECT_TRUE(first.close);
    EXPECT_EQ(kinds(*dialogs), std::vector<Question::Kind>{Question::SaveFile});
    EXPECT_EQ(first.editor.path, brief);
    EXPECT_EQ(formats::read(brief, Format::Word), bold_text());
    // The bare name the dialog returned must not have been created as a file.
    EXPECT_FALSE(fs::exists(dir / "Brief"));

    // Now it exists: "Datei ersetzen?" first; no keeps the file as it is.
    test::write_file(brief, "alt");
    dialogs->asked.clear();
    // The second answer goes to the replace confirmation that now follows the save-file dialog.
    answer(path(dir / "Brief"), false);
    // The same unmodified starting editor is saved again, so `refused` can be compared with it
    // directly.
    EditorTaskResult refused = save_with(editor, Format::Word, false, true);
    ASSERT_EQ(dialogs->asked.size(), 2u);
    EXPECT_EQ(dialogs->asked[1].title, "Datei ersetzen?");
    EXPECT_EQ(dialogs->asked[1].text, "Am gewählten Ziel existiert bereits eine Datei. Möchtest du sie ersetzen?");
    EXPECT_FALSE(refused.close);
    expect_unchanged(refused.editor, editor);
    // Declining the replacement must leave the old bytes in place.
    EXPECT_EQ(test::read_file(brief), "alt");

    // Answering yes this time writes the file and lets the window close.
    answer(path(dir / "Brief"), true);
    EditorTaskResult replaced = save_with(editor, Format::Word, false, true);
    EXPECT_TRUE(replaced.close);
    EXPECT_EQ(formats::read(brief, Format::Word), bold_text());
    expect_all_answers_used();
}

// A chosen name that already ends in its extension and exists asks too: the question
// does not depend on the extension having been added.
TEST_P(FileRoutinesTest, AnExistingNameWithItsExtensionAsksBeforeReplacing) {
    struct Case {
        const char* name;
        Format format;
        Document document;
    };
    // Covers a reserved extension for each of two formats and plain text under both its default
    // and a free extension.
    const Case cases[] = {
        {"Brief.docx", Format::Word, bold_text()},
        {"seite.html", Format::Html, bold_text()},
        {"notiz.txt", Format::PlainText, plain("neu\n")},
        {"liesmich.md", Format::PlainText, plain("# neu\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir / c.name;
        const Editor editor = editor_with(Document{}, std::nullopt, c.document);
        // The target exists before the save, so the replace question must come even though no
        // extension was added.
        test::write_file(target, "alt");
        dialogs->asked.clear();
        answer(path(target), false);
        EditorTaskResult refused = save_with(editor, c.format);
        // The confirmation comes after the path was chosen, never before it.
        EXPECT_EQ(kinds(*dialogs), (std::vector{Question::SaveFile, Question::Confirm}));
        ASSERT_EQ(dialogs->asked.size(), 2u);
        EXPECT_EQ(dialogs->asked[1].title, "Datei ersetzen?");
        expect_unchanged(refused.editor, editor);
        EXPECT_EQ(test::read_file(target), "alt");

        // Second run in the same case, now confirming: the file is replaced and the editor takes
        // the chosen path.
        answer(path(target), true);
        EditorTaskResult replaced = save_with(editor, c.format);
        EXPECT_EQ(replaced.editor.path, target);
        // Reading back with the same format must give the document that was saved.
        EXPECT_EQ(formats::read(target, c.format), c.document);
        expect_all_answers_used();
    }
}

// A document saved back to its own path in the format that path implies needs neither the file
// dialog nor a replace confirmation.
TEST_P(FileRoutinesTest, SavingToItsOwnFileInItsFormatAsksNothing) {
    const fs::path file = dir / "seite.html";
    ASSERT_TRUE(formats::write(file, Format::Html, plain("alt")));
    // Opening an HTML file marks the editor as imported, as the Word test below shows for .docx.
    Editor editor = open_recent(Editor{}, file);
    dialogs->asked.clear();
    // Clearing the flag leaves only the own-file case to test; with it set the imported-file
    // confirmation would be asked.
    editor.imported = false;  // as after an earlier save
    editor.document = bold_text();
    EditorTaskResult result = save_with(editor, Format::Html);
    EXPECT_TRUE(dialogs->asked.empty());
    EXPECT_EQ(formats::read(file, Format::Html), bold_text());
    EXPECT_FALSE(result.editor.modified());
}

// Ctrl+S of a file opened through a symbolic link writes the file the link names, keeps
// its mode (an executable script here) and leaves the link and the document's path as
// they were.
TEST_P(FileRoutinesTest, SavingThroughALinkWritesItsTargetAndKeepsTheMode) {
    // The link target lies in a subdirectory so that writing the link's own path instead of its
    // target would show.
    fs::create_directory(dir / "skripte");
    const fs::path target = dir / "skripte" / "lauf.txt";
    const fs::path link = dir / "lauf.txt";
    ASSERT_TRUE(formats::write(target, Format::PlainText, plain("alt")));
    // 0755 is an executable mode; a save that replaced the file with a new one could lose it.
    fs::permissions(target, fs::perms(0755));
    // The link text is relative, so it resolves against the directory holding the link.
    fs::create_symlink("skripte/lauf.txt", link);
    Editor editor = open_recent(Editor{}, link);
    dialogs->asked.clear();
    editor.document = plain("neu");
    EditorTaskResult result = save_with(editor, Format::PlainText);
    EXPECT_TRUE(dialogs->asked.empty());
    EXPECT_FALSE(result.editor.modified());
    // The editor keeps the link as its path rather than switching to the resolved target.
    EXPECT_EQ(result.editor.path, link);
    EXPECT_EQ(test::read_file(target), "neu");
    // The link itself must still be a link after the save, not a regular file.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0755));
}

// Saving emphasised text as plain text asks for confirmation after the path is chosen, and
// accepting strips the emphasis in a single undoable step.
TEST_P(FileRoutinesTest, PlainTextWithEmphasisAsksAndOneUndoBringsTheEmphasisBack) {
    const Editor editor = editor_with(Document{}, std::nullopt, bold_text());

    // Path first, then a refusal of the plain-text confirmation.
    answer(path(dir / "a.txt"), false);
    EditorTaskResult refused = save_with(editor, Format::PlainText);
    ASSERT_EQ(dialogs->asked.size(), 2u);
    EXPECT_EQ(dialogs->asked[1].title, "Als Klartext speichern?");
    EXPECT_EQ(dialogs->asked[1].text,
              "Klartext speichert keine Formatierungen. Möchtest du die Datei ohne Fett, Kursiv und Unterstreichen "
              "speichern?");
    expect_unchanged(refused.editor, editor);
    // Refusing must write nothing at the chosen path.
    EXPECT_FALSE(fs::exists(dir / "a.txt"));

    answer(path(dir / "a.txt"), true);
    Editor saved = save_with(editor, Format::PlainText).editor;
    EXPECT_EQ(test::read_file(dir / "a.txt"), "Hallo Welt");
    // The editor's document itself loses the emphasis, matching what the file holds.
    EXPECT_EQ(saved.document, plain("Hallo Welt"));
    EXPECT_FALSE(saved.modified());
    // The stripping is recorded as exactly one undo entry.
    ASSERT_EQ(saved.undo.size(), 1u);
    ASSERT_TRUE(saved.undo_step());
    EXPECT_EQ(saved.document, bold_text());
    // Undo restores the bold text, which differs from what was saved, so the editor is modified
    // again.
    EXPECT_TRUE(saved.modified());
}

// An imported Word file is confirmed once before it is overwritten, and after a confirmed save the
// editor no longer counts as imported.
TEST_P(FileRoutinesTest, SavingAnImportedWordFileBackAsksOnce) {
    const fs::path file = dir / "bericht.docx";
    ASSERT_TRUE(formats::write(file, Format::Word, bold_text()));
    Editor editor = open_recent(Editor{}, file);
    // Opening a .docx sets imported, and opening alone asks nothing.
    ASSERT_TRUE(editor.imported);
    EXPECT_TRUE(dialogs->asked.empty());
    push(editor.document, " neu", ITALIC);
    // Kept so the written file can be compared with the edited state.
    Document edited = editor.document;

    // A single answer: the path is known, so only the confirmation is asked.
    answer(false);
    EditorTaskResult refused = save_with(editor, Format::Word);
    ASSERT_EQ(dialogs->asked.size(), 1u);
    EXPECT_EQ(dialogs->asked[0].title, "Importierte Datei ersetzen?");
    EXPECT_EQ(dialogs->asked[0].text,
              "Der Editor speichert Text, Absätze und die drei unterstützten Hervorhebungen. Andere Eigenschaften "
              "der Originaldatei können beim Ersetzen verloren gehen. Möchtest du fortfahren?");
    expect_unchanged(refused.editor, editor);
    // After a refusal the file still holds the originally written document.
    EXPECT_EQ(formats::read(file, Format::Word), bold_text());

    dialogs->asked.clear();
    answer(true);
    Editor saved = save_with(editor, Format::Word).editor;
    EXPECT_EQ(dialogs->asked.size(), 1u);
    // The confirmed save clears imported, which is what keeps later saves from asking again.
    EXPECT_FALSE(saved.imported);
    EXPECT_EQ(formats::read(file, Format::Word), edited);

    dialogs->asked.clear();
    push(saved.document, "!", 0);
    Editor again = save_with(saved, Format::Word).editor;
    // The second save of the same window asks nothing even though the document changed again.
    EXPECT_TRUE(dialogs->asked.empty()) << "asked again after the first save";
    EXPECT_FALSE(again.modified());
    expect_all_answers_used();
}

// A write that fails after every question was answered reports an error, keeps the document
// modified and keeps the window open.
TEST_P(FileRoutinesTest, AFailedWriteLeavesTheDocumentModifiedAndTheTargetUntouched) {
    // A directory where the file should go.
    fs::create_directory(dir / "ordner.txt");
    const Editor untitled = editor_with(Document{}, std::nullopt, plain("Text"));
    // The directory already exists under that name, so the replace question is asked and answered
    // yes before the write is attempted.
    answer(path(dir / "ordner.txt"), true);
    EditorTaskResult result = save_with(untitled, Format::PlainText, false, /*close=*/true);
    auto errors = dialogs->of_kind(Question::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, "Datei konnte nicht gespeichert werden");
    // rfind with position 0 only matches at the start, so this tests that the text begins with the
    // path and a newline.
    EXPECT_EQ(errors[0].text.rfind((dir / "ordner.txt").string() + "\n", 0), 0u) << errors[0].text;
    // Longer than path plus newline means a reason follows the path.
    EXPECT_GT(errors[0].text.size(), (dir / "ordner.txt").string().size() + 1) << "no message";
    // close was requested, but a failed write must not close the window.
    EXPECT_FALSE(result.close);
    EXPECT_TRUE(result.editor.modified());
    expect_unchanged(result.editor, untitled);
    EXPECT_TRUE(fs::is_directory(dir / "ordner.txt"));
    // The directory standing in the way stays as it was, with nothing created inside it.
    EXPECT_TRUE(fs::is_empty(dir / "ordner.txt"));
}

// The save runs as an unprivileged user (as "nobody" when the test runs as root, who
// then reaches the folder through the scratch folder opened for everyone).
TEST_P(FileRoutinesTest, AFailedWriteIntoAReadOnlyFolderLeavesTheFileAsItWas) {
    // The file already holds "alt" and the editor's path points at it, so the save goes straight
    // to writing without any dialog.
    fs::create_directory(dir / "fest");
    test::write_file(dir / "fest" / "a.txt", "alt");
    // Others get read and search rights on the scratch directory so that the unprivileged user can
    // reach the folder beneath it.
    fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // The folder keeps read and search rights only, for owner and others, so no entry can be
    // created, renamed or removed in it.
    fs::permissions(dir / "fest", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
    const Editor editor = editor_with(plain("alt"), dir / "fest" / "a.txt", plain("neu"));
    // Optional because the result is only assigned inside the block that switches users.
    std::optional<EditorTaskResult> failed;
    {
        // The scoped object switches to the unprivileged identity, and leaving the block switches
        // back; an empty error() means the switch worked.
        test::ActAsUnprivilegedUser user;
        ASSERT_EQ(user.error(), "");
        failed = save_with(editor, Format::PlainText);
    }
    // Owner rights are given back before any ASSERT can return early, so the folder is writable
    // again for the rest of the test.
    fs::permissions(dir / "fest", fs::perms::owner_all);
    // The only question asked is the error itself, since the path was known and the file was the
    // editor's own.
    ASSERT_EQ(dialogs->asked.size(), 1u);
    EXPECT_EQ(dialogs->asked[0].title, "Datei konnte nicht gespeichert werden");
    expect_unchanged(failed->editor, editor);
    EXPECT_TRUE(failed->editor.modified());
    EXPECT_EQ(test::read_file(dir / "fest" / "a.txt"), "alt");
    // Exactly one entry means the failed save left nothing beside a.txt in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "fest"), fs::directory_iterator()), 1)
        << "a temporary file was left behind";
}

TEST_P(FileRoutinesTest, ALatexFileIsEditedAsItsSourceAndSavedBackVerbatim) {
    // The source mixes CRLF and LF line ends, a double space and LaTeX commands, so any rewriting
    // on the way in or out would show.
    const std::string source = "% eigen\r\n\\textbf{fett} und  $x^2$\n";
    test::write_file(dir / "satz.tex", source);
    Editor editor = open_recent(Editor{}, dir / "satz.tex");
    // A .tex file is opened as its raw text, with no conversion into emphasis.
    EXPECT_EQ(editor.document, plain(source));
    EXPECT_TRUE(editor.latex_source);
    // LaTeX sources do not count as imported, so saving back asks nothing.
    EXPECT_FALSE(editor.imported);
    EXPECT_EQ(editor.status, "Datei geöffnet: " + (dir / "satz.tex").string());

    // The appended text is itself a LaTeX command, stored as ordinary characters.
    push(editor.document, "\\emph{neu}", 0);
    Editor saved = save_with(editor, Format::Latex).editor;
    EXPECT_TRUE(dialogs->asked.empty());
    // The file is the old source byte for byte followed by the appended text.
    EXPECT_EQ(test::read_file(dir / "satz.tex"), source + "\\emph{neu}");
    EXPECT_TRUE(saved.latex_source);

    // As HTML the source is ordinary text.
    answer(path(dir / "satz.html"));
    // Saving the source under a new name as HTML ends source mode for the editor.
    Editor html = save_with(saved, Format::Html, /*save_as=*/true).editor;
    EXPECT_FALSE(html.latex_source);
    // The LaTeX markup ends up as literal text in the HTML document, not as emphasis.
    EXPECT_EQ(formats::read(dir / "satz.html", Format::Html)->text.find("\\textbf{fett}") != std::string::npos,
              true);
}

// --- New and opening ---

TEST_P(FileRoutinesTest, NewAsksAboutUnsavedChanges) {
    // Each block reuses the same modified untitled editor, so every answer starts from the same
    // state.
    const Editor modified = editor_with(Document{}, std::nullopt, plain("Entwurf"));
    {
        SCOPED_TRACE("Abbrechen keeps the document");
        // Cancel in the unsaved-changes question stops New before anything happens.
        answer(UnsavedAnswer::Cancel);
        Editor kept = start(modified, FileAction::New{}).editor;
        ASSERT_EQ(dialogs->asked.size(), 1u);
        EXPECT_EQ(dialogs->asked[0].title, "Ungespeicherte Änderungen");
        EXPECT_EQ(dialogs->asked[0].text, "Möchtest du die Änderungen vor dem Schließen speichern?");
        expect_unchanged(kept, modified);
    }
    {
        SCOPED_TRACE("Speichern, then the save-file dialog cancelled, keeps it as well");
        dialogs->asked.clear();
        // Choosing to save leads to the save-file dialog, and cancelling that also cancels New.
        answer(UnsavedAnswer::Save, cancelled());
        Editor kept = start(modified, FileAction::New{}).editor;
        EXPECT_EQ(kinds(*dialogs), (std::vector{Question::Unsaved, Question::SaveFile}));
        // The untitled plain document is proposed under the plain-text name.
        EXPECT_EQ(dialogs->asked[1].suggested_name, "Unbenannt.txt");
        expect_unchanged(kept, modified);
    }
    {
        SCOPED_TRACE("Speichern writes, then the new document");
        // Save with a chosen path writes the draft first and only then replaces it with an empty
        // document.
        answer(UnsavedAnswer::Save, path(dir / "entwurf.txt"));
        Editor fresh = start(modified, FileAction::New{}).editor;
        EXPECT_EQ(test::read_file(dir / "entwurf.txt"), "Entwurf");
        EXPECT_EQ(fresh.document, Document{});
        EXPECT_EQ(fresh.path, std::nullopt);
        EXPECT_EQ(fresh.status, "Neues Dokument");
    }
    {
        SCOPED_TRACE("Verwerfen");
        // Discard replaces the document without writing it.
        answer(UnsavedAnswer::Discard);
        Editor fresh = start(modified, FileAction::New{}).editor;
        EXPECT_FALSE(fresh.modified());
        EXPECT_EQ(fresh.status, "Neues Dokument");
    }
    {
        SCOPED_TRACE("an unmodified document is replaced without a question");
        dialogs->asked.clear();
        // An unmodified document with a file is replaced without any question, and the new one has
        // no path.
        Editor fresh = start(editor_with(plain("x"), dir / "entwurf.txt"), FileAction::New{}).editor;
        EXPECT_TRUE(dialogs->asked.empty());
        EXPECT_EQ(fresh.path, std::nullopt);
    }
    expect_all_answers_used();
}

// Open asks for the file first and only then about unsaved changes, so cancelling the file dialog
// skips that question.
TEST_P(FileRoutinesTest, OpeningWhileModifiedAsksAfterTheFileWasChosen) {
    const fs::path file = dir / "neu.html";
    ASSERT_TRUE(formats::write(file, Format::Html, bold_text()));
    Editor modified = editor_with(plain("a"), dir / "alt.txt", plain("ab"));
    // Records an undo entry, so an empty undo history after opening shows the open reset it.
    modified.remember(plain("a"));

    answer(path(file), UnsavedAnswer::Cancel);
    Editor kept = start(modified, FileAction::Open{}).editor;
    // OpenFile comes first, then Unsaved.
    EXPECT_EQ(kinds(*dialogs), (std::vector{Question::OpenFile, Question::Unsaved}));
    EXPECT_EQ(dialogs->asked[0].title, "Dokument öffnen");
    expect_unchanged(kept, modified);

    answer(path(file), UnsavedAnswer::Discard);
    Editor opened = start(modified, FileAction::Open{}).editor;
    EXPECT_EQ(opened.document, bold_text());
    EXPECT_FALSE(opened.modified());
    // The opened file starts with an empty undo history.
    EXPECT_TRUE(opened.undo.empty());
    // An opened HTML file counts as imported.
    EXPECT_TRUE(opened.imported);
    EXPECT_EQ(opened.path, file);
    EXPECT_EQ(opened.status, "Datei geöffnet: " + file.string());

    dialogs->asked.clear();
    answer(cancelled());
    // Cancelling the open-file dialog leaves the editor as it was and asks nothing more.
    expect_unchanged(start(modified, FileAction::Open{}).editor, modified);
    EXPECT_EQ(kinds(*dialogs), std::vector{Question::OpenFile});
    expect_all_answers_used();
}

TEST_P(FileRoutinesTest, AFileThatCannotBeReadShowsTheErrorAndKeepsTheDocument) {
    // The editor has a file of its own, which a failed open must not replace.
    const Editor editor = editor_with(plain("bleibt"), dir / "a.txt");
    // A .docx file that is not a ZIP archive cannot be read as Word.
    test::write_file(dir / "kaputt.docx", "kein ZIP");
    // Three explicit bytes, given with a length so the embedded zero byte is kept.
    test::write_file(dir / "binär.txt", std::string("\xff\xfe\x00", 3));
    // Covers a missing file, a malformed Word file and a text file whose content is rejected.
    for (const char* name : {"fehlt.txt", "kaputt.docx", "binär.txt"}) {
        SCOPED_TRACE(name);
        dialogs->asked.clear();
        Editor after = open_recent(editor, dir / name);
        ASSERT_EQ(dialogs->asked.size(), 1u);
        EXPECT_EQ(dialogs->asked[0].title, "Datei konnte nicht geöffnet werden");
        // The error text begins with the path and a newline, followed by the reason.
        EXPECT_EQ(dialogs->asked[0].text.rfind((dir / name).string() + "\n", 0), 0u);
        expect_unchanged(after, editor);
    }
}

// Wraps open_path in a coroutine of its own so run_task can drive it like the other routines;
// co_await hands back open_path's bool unchanged.
DialogTask<bool> open_step(FileRoutines& routines, fs::path path) {
    DialogTask<bool> opening = routines.open_path(path);
    co_return co_await opening;
}

// A read job whose thread throws is reported as an interrupted operation and leaves the editor as
// it was.
TEST_P(FileRoutinesTest, AReadJobWhoseThreadDiesShowsTheInterruption) {
    test::write_file(dir / "a.txt", "Text");
    const Editor editor = editor_with(plain("bleibt"));
    // The runner ignores the job it is given and always returns a thread that throws.
    FileRoutines routines(editor, dialogs, [](FileJob) {
        return run_on_thread([]() -> Result<Document> { throw std::runtime_error("Konverter kaputt"); });
    });
    DialogTask<bool> task = open_step(routines, dir / "a.txt");
    // open_path yields false when the read did not succeed.
    EXPECT_EQ(testing::run_task(task, *dialogs), false);
    ASSERT_EQ(dialogs->asked.size(), 1u);
    EXPECT_EQ(dialogs->asked[0].title, "Datei konnte nicht geöffnet werden");
    // The exception's message does not appear; the user sees the path and the fixed interruption
    // text.
    EXPECT_EQ(dialogs->asked[0].text, (dir / "a.txt").string() + "\nDer Dateivorgang wurde unterbrochen.");
    // The routines keep their own editor, which must still equal the one they were built from.
    expect_unchanged(routines.editor, editor);
}

TEST(DisplayPath, InvalidBytesAreShownAsReplacementCharacters) {
    // A valid UTF-8 name is shown unchanged.
    EXPECT_EQ(display_path(fs::path("/tmp/Grüße.txt")), "/tmp/Grüße.txt");
    // The literal is split so that the hex escape stops after \xff instead of also taking the
    // following b; each invalid byte becomes one U+FFFD.
    EXPECT_EQ(display_path(fs::path("/tmp/a\xff" "b\xc3.txt")), "/tmp/a\uFFFDb\uFFFD.txt");
}

// --- Save all and quit ---

// A modified editor whose file holds `on_disk`.
Editor modified_file(const fs::path& path, const std::string& on_disk, const std::string& now) {
    // The file is written first, so the editor's saved state matches what is on disk; when `now`
    // equals `on_disk` the editor is not modified.
    test::write_file(path, on_disk);
    return editor_with(plain(on_disk), path, plain(now));
}

// Looks up a window's editor by its id; throwing makes a window dropped from the batch result fail
// loudly instead of being read from nowhere.
const Editor& editor_of(const BatchResult& result, std::uint64_t viewport) {
    for (const auto& [id, editor] : result.editors)
        if (id == viewport) return editor;
    throw std::logic_error("viewport missing from the batch result");
}

TEST_P(FileRoutinesTest, QuittingWithNothingModifiedAsksNothing) {
    // Window 2 has a file and an unmodified document; windows 1 and 3 are empty untitled ones.
    test::write_file(dir / "a.txt", "a");
    BatchList editors{{1, Editor{}}, {2, editor_with(plain("a"), dir / "a.txt")}, {3, Editor{}}};
    // A quit with nothing modified asks nothing and still returns all three windows.
    BatchResult result = batch(editors, /*quit=*/true);
    EXPECT_TRUE(result.quit);
    EXPECT_TRUE(dialogs->asked.empty());
    EXPECT_EQ(result.editors.size(), 3u);
}

TEST_P(FileRoutinesTest, QuittingAsksAboutDocumentsWithAFileFirst) {
    BatchList editors{{1, editor_with(Document{}, std::nullopt, plain("ohne Namen"))},
                      {2, modified_file(dir / "b.txt", "b", "b2")}};
    // "Speichern" twice: the first question belongs to b.txt (written at once), the
    // second to the untitled one (which needs the save-file dialog).
    answer(UnsavedAnswer::Save, UnsavedAnswer::Save, path(dir / "neu.txt"));
    // Three answers: one Unsaved question per modified window, then the save-file dialog for the
    // untitled one.
    BatchResult result = batch(editors, true);
    EXPECT_EQ(kinds(*dialogs), (std::vector{Question::Unsaved, Question::Unsaved, Question::SaveFile}));
    EXPECT_TRUE(result.quit);
    // The file holds the edited text, and the untitled document was written under the chosen name.
    EXPECT_EQ(test::read_file(dir / "b.txt"), "b2");
    EXPECT_EQ(test::read_file(dir / "neu.txt"), "ohne Namen");
    EXPECT_FALSE(editor_of(result, 1).modified());
    EXPECT_FALSE(editor_of(result, 2).modified());
    expect_all_answers_used();
}

// Quitting asks about each document through its own window's dialogs (which bring
// that window to the front and belong to it), naming the document; the texts of the
// question stay the same for every document.
TEST_P(FileRoutinesTest, EachQuitQuestionBelongsToItsWindowAndNamesItsDocument) {
    // With per_window set, each recorded question carries the window it was asked in.
    dialogs->per_window = true;
    BatchList editors{{7, editor_with(Document{}, std::nullopt, plain("ohne Namen"))},
                      {8, modified_file(dir / "b.txt", "b", "b2")},
                      {9, modified_file(dir / "c\xff.txt", "c", "c2")}};
    // Discard twice and then Cancel: the last answer stops the quit.
    answer(UnsavedAnswer::Discard, UnsavedAnswer::Discard, UnsavedAnswer::Cancel);
    BatchResult result = batch(editors, true);
    EXPECT_FALSE(result.quit);
    struct Asked {
        std::uint64_t window;
        const char* document;
    };
    // Windows with a file come first, in window order, then the untitled one named "Unbenannt".
    const Asked expected[] = {{8, "b.txt"}, {9, "c\uFFFD.txt"}, {7, "Unbenannt"}};
    ASSERT_EQ(dialogs->asked.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].document);
        const Question& q = dialogs->asked[i];
        EXPECT_EQ(q.kind, Question::Unsaved);
        EXPECT_EQ(q.window, std::optional<std::uint64_t>(expected[i].window));
        EXPECT_EQ(q.document, expected[i].document);
        EXPECT_EQ(q.title, "Ungespeicherte Änderungen");
        EXPECT_EQ(q.text, "Möchtest du die Änderungen vor dem Schließen speichern?");
    }
}

// The first answer saves a.txt, the second cancels, and the third window is never asked about.
TEST_P(FileRoutinesTest, AbbrechenOnTheSecondOfThreeQuestionsKeepsRunningWithTheFirstSaved) {
    BatchList editors{{1, modified_file(dir / "a.txt", "a", "a2")},
                      {2, modified_file(dir / "b.txt", "b", "b2")},
                      {3, modified_file(dir / "c.txt", "c", "c2")}};
    answer(UnsavedAnswer::Save, UnsavedAnswer::Cancel);
    BatchResult result = batch(editors, true);
    EXPECT_FALSE(result.quit);
    EXPECT_EQ(kinds(*dialogs), (std::vector{Question::Unsaved, Question::Unsaved}));
    // The save made before the Cancel stays done.
    EXPECT_EQ(test::read_file(dir / "a.txt"), "a2");
    EXPECT_FALSE(editor_of(result, 1).modified());
    EXPECT_EQ(editor_of(result, 1).status, "Datei gespeichert unter " + (dir / "a.txt").string());
    EXPECT_TRUE(editor_of(result, 2).modified());
    EXPECT_TRUE(editor_of(result, 3).modified());
    // Windows after the Cancel keep both their old files and their modified documents.
    EXPECT_EQ(test::read_file(dir / "b.txt"), "b");
    EXPECT_EQ(test::read_file(dir / "c.txt"), "c");
}

TEST_P(FileRoutinesTest, AFailedSaveInTheQuitQuestionStopsTheQuit) {
    fs::create_directory(dir / "ordner.txt");
    // Window 2 is empty and untitled; the quit is stopped by the failure in window 1 before it
    // matters.
    BatchList editors{{1, editor_with(Document{}, std::nullopt, plain("x"))}, {2, Editor{}}};
    // Save, then the directory as path, then yes to replacing it; the write then fails.
    answer(UnsavedAnswer::Save, path(dir / "ordner.txt"), true);
    BatchResult result = batch(editors, true);
    EXPECT_FALSE(result.quit);
    EXPECT_EQ(dialogs->of_kind(Question::Error).size(), 1u);
    // The failed window keeps its unsaved work.
    EXPECT_TRUE(editor_of(result, 1).modified());
}

TEST_P(FileRoutinesTest, SaveAllOffersEveryUntitledWindowAndACancelDoesNotStopTheOthers) {
    // Window 4 has equal saved and current text, so it is not modified.
    BatchList editors{{1, Editor{}},
                      {2, modified_file(dir / "b.txt", "b", "b2")},
                      {3, editor_with(Document{}, std::nullopt, plain("Notiz"))},
                      {4, modified_file(dir / "d.txt", "d", "d")}};
    // Order: b.txt (written silently), d.txt (not modified: skipped), then the empty
    // untitled window (cancelled) and the other untitled one.
    answer(cancelled(), path(dir / "notiz.txt"));
    BatchResult result = batch(editors, /*quit=*/false);
    EXPECT_FALSE(result.quit);
    // Only two questions: one save-file dialog per untitled window.
    ASSERT_EQ(kinds(*dialogs), (std::vector{Question::SaveFile, Question::SaveFile}));
    // The first dialog belongs to the empty untitled window 1 and proposes the plain-text name.
    EXPECT_EQ(dialogs->asked[0].suggested_name, "Unbenannt.txt");
    EXPECT_EQ(test::read_file(dir / "b.txt"), "b2");
    EXPECT_EQ(test::read_file(dir / "notiz.txt"), "Notiz");
    // Cancelling window 1's dialog leaves it untitled while window 3 is still saved.
    EXPECT_EQ(editor_of(result, 1).path, std::nullopt);
    EXPECT_EQ(editor_of(result, 3).path, dir / "notiz.txt");
    EXPECT_FALSE(editor_of(result, 2).modified());
    expect_all_answers_used();
}


// --- Nothing is lost ---

// Random sequences of edits, saves (from the save modal, closing or not), "Alle speichern"
// and quit batches, with random answers to every dialog. After each step, every document
// whose unsaved-changes question was not answered "Verwerfen" is either written to its
// file (the file holds exactly what writing it gives) or still modified, and a finished
// quit leaves nothing modified but what was discarded.
class NothingIsLost {
public:
    // What the run went through, so that a seed that exercises nothing shows.
    int writes = 0;    // modified documents that were written
    int quits = 0;     // quit batches that ended the program
    int discards = 0;  // "Verwerfen" answers

    // No scripted answers are queued; every question goes to the fallback, which draws a random
    // answer.
    explicit NothingIsLost(unsigned seed) : random_(seed) {
        dialogs_->fallback = [this](const Question& q) { return answer(q); };
        // Odd seeds deliver answers on a later poll, even seeds at once.
        dialogs_->deliver_later = seed % 2 == 1;
        // Four windows: even ids get a file holding "Anfang" (start2.txt as plain text,
        // start4.html as HTML), odd ids start untitled and empty.
        for (std::uint64_t id = 1; id <= 4; ++id) {
            Editor editor;
            if (id % 2 == 0) {
                const fs::path file = dir_ / ("start" + std::to_string(id) + (id == 2 ? ".txt" : ".html"));
                // Format::from_path picks the format from the extension, as the check below does
                // too.
                EXPECT_TRUE(formats::write(file, Format::from_path(file), plain("Anfang")));
                editor = editor_with(plain("Anfang"), file);
            }
            windows_.emplace_back(id, std::move(editor));
        }
        // A directory named like a text file makes a chosen write fail, and fremd.txt is an
        // existing file a save may be told to replace.
        fs::create_directory(dir_ / "ordner.txt");
        test::write_file(dir_ / "fremd.txt", "fremd");
    }

    // Each step does one random thing and then checks every window against its state from before
    // the step.
    void step(int number) {
        SCOPED_TRACE("step " + std::to_string(number));
        // A copy, so check can compare each window with what it held before the step.
        BatchList before = windows_;
        // Discards are tracked per step, since check only looks at this step's answers.
        discarded_.clear();
        bool quit_finished = false;
        bool edited = false;
        // Three of the six outcomes are edits, one a single save, one a save-all batch and one a
        // quit batch.
        switch (pick(6)) {
        case 0:
        case 1:
        case 2:
            edit();
            edited = true;
            break;
        case 3: save_one(); break;
        case 4: run_batch(/*quit=*/false); break;
        case 5:
            quit_finished = run_batch(/*quit=*/true);
            // Adds one only when the quit batch ended with the quit flag set.
            quits += quit_finished;
            break;
        }
        discards += static_cast<int>(discarded_.size());
        check(before, edited, quit_finished);
    }

    // The dialogs keep every question asked over the whole run, so this is a running total.
    std::size_t questions() const { return dialogs_->asked.size(); }

private:
    // Uniform in 0 to n-1; n must be at least 1, since n-1 would otherwise wrap around.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

    void edit() {
        // Edits a random window, whether it has a file or not.
        Editor& editor = windows_[pick(windows_.size())].second;
        if (pick(5) == 0) {
            // One edit in five is an undo; its result is ignored, so an undo with nothing to take
            // back is allowed.
            editor.undo_step();
            return;
        }
        static const char* const PIECES[] = {"a", "Wort ", "\n", "ü", "<&>"};
        const Document before = editor.document;
        // Appends one of five pieces, bold one time in three.
        push(editor.document, PIECES[pick(5)], pick(3) == 0 ? BOLD : 0);
        // The state from before the push is handed to remember, giving a later undo something to
        // restore.
        editor.remember(before);
    }

    void save_one() {
        Editor& editor = windows_[pick(windows_.size())].second;
        const bool save_as = pick(3) == 0;
        // The dialog is preset exactly as the save modal would be, from the window's path and
        // emphasis.
        SaveDialog dialog = Editor::save_dialog(editor, FileAction{save_as ? FileAction::Value(FileAction::SaveAs{})
                                                                           : FileAction::Value(FileAction::Save{})});
        // One time in four the format is overridden to plain text or HTML, which brings in the
        // plain-text and extension checks.
        if (pick(4) == 0) dialog.format = pick(2) == 0 ? Format::PlainText : Format::Html;
        const bool close = pick(2) == 0;
        DialogTask<EditorTaskResult> task =
            Editor::start(editor, FileAction::SaveWith{dialog.format, dialog.save_as, close}, dialogs_);
        auto result = testing::run_task(task, *dialogs_);
        ASSERT_TRUE(result);
        // A window may report close only if close was asked for and its file was written.
        if (result->close) {
            EXPECT_TRUE(close);
            EXPECT_FALSE(result->editor.modified()) << "a window closes only after its file was written";
        }
        // The window always stays in the list with the returned editor, whether or not it closed.
        editor = std::move(result->editor);
    }

    // True when the batch ended with the quit flag set.
    bool run_batch(bool quit) {
        // The unsaved-changes questions of a quit come in this order: modified documents
        // with a file, then the untitled ones, each in window order.
        unsaved_order_.clear();
        // Two passes, first windows with a path and then untitled ones, each in window order, give
        // the expected question order.
        for (bool with_path : {true, false})
            for (const auto& [id, editor] : windows_)
                if (editor.path.has_value() == with_path && editor.modified()) unsaved_order_.push_back(id);
        // Reset so that answer() maps the nth Unsaved question of this batch to the nth entry of
        // unsaved_order_.
        unsaved_asked_ = 0;
        DialogTask<BatchResult> task = Editor::start_batch(windows_, quit, dialogs_);
        auto result = testing::run_task(task, *dialogs_);
        EXPECT_TRUE(result);
        if (!result) return false;
        // A save-all batch must never report a quit.
        EXPECT_TRUE(quit || !result->quit);
        EXPECT_EQ(result->editors.size(), windows_.size());
        // Results are matched by window id, so the batch may return the windows in any order.
        for (auto& [id, editor] : windows_) editor = editor_of(*result, id);
        return result->quit;
    }

    Answer answer(const Question& q) {
        switch (q.kind) {
        case Question::Unsaved: {
            // The running index ties this question to a window only if the routine asks in the
            // order computed in run_batch.
            const std::size_t index = unsaved_asked_++;
            const std::size_t choice = pick(3);
            // Save, Discard and Cancel are each chosen one time in three; only Discard records the
            // window.
            if (choice == 1) {
                EXPECT_LT(index, unsaved_order_.size());
                if (index < unsaved_order_.size()) discarded_.push_back(unsaved_order_[index]);
                return UnsavedAnswer::Discard;
            }
            return choice == 0 ? UnsavedAnswer::Save : UnsavedAnswer::Cancel;
        }
        case Question::SaveFile: {
            // One time in six each: cancelled, the directory (the write fails) and the foreign
            // file; half the time a fresh name.
            switch (pick(6)) {
            case 0: return PathChoice();
            case 1: return PathChoice(dir_ / "ordner.txt");  // a directory: the write fails
            case 2: return PathChoice(dir_ / "fremd.txt");   // somebody else's file
            default: {
                // A name of its own, so that no two windows share a file.
                static const char* const ENDINGS[] = {".txt", ".html", ".md", ""};
                // names_ increments before use, so names run d1, d2, and so on; an empty ending
                // tests the appended extension.
                return PathChoice(dir_ / ("d" + std::to_string(++names_) + ENDINGS[pick(4)]));
            }
            }
        }
        // Confirmations are accepted three times in four.
        case Question::Confirm: return pick(4) != 0;
        // The steps never open files, so an open-file dialog is cancelled.
        case Question::OpenFile: return PathChoice();
        case Question::Error:
        case Question::Restore: break;
        }
        // Any kind not answered above ends here as a recorded failure with a cancelled path.
        ADD_FAILURE() << "no answer for " << q.title;
        return PathChoice();
    }

    // What writing `document` to a file named like `path` puts into it.
    std::string expected_bytes(const fs::path& path, const Document& document) {
        // The reference file uses the same extension, so from_path picks the same format, and it
        // lives in its own scratch directory so the windows' files are untouched; a path with no
        // extension gives plain "ref".
        const fs::path reference = reference_dir_ / ("ref" + path.extension().string());
        EXPECT_TRUE(formats::write(reference, Format::from_path(path), document));
        return test::read_file(reference);
    }

    // Windows are compared by position, since neither a step nor a batch result reorders windows_.
    void check(const BatchList& before, bool edited, bool quit_finished) {
        for (std::size_t i = 0; i < windows_.size(); ++i) {
            const auto& [id, editor] = windows_[i];
            const Editor& old = before[i].second;
            SCOPED_TRACE("window " + std::to_string(id));
            // Only windows whose question was answered with Discard in this step may stay modified
            // after a finished quit.
            const bool discarded = std::find(discarded_.begin(), discarded_.end(), id) != discarded_.end();
            if (editor.modified()) {
                // Not saved: exactly the work it held before.
                if (!edited) {
                    EXPECT_EQ(editor.document, old.document);
                }
                EXPECT_FALSE(quit_finished && !discarded) << "the program would end with unsaved work";
                continue;
            }
            // An unmodified window without a path can only be a document that was never edited or
            // was reset to empty.
            if (!editor.path) {
                EXPECT_EQ(editor.document, Document{});
                continue;
            }
            // Written: the file holds the document, which is the old one or the old one
            // without emphasis (saved as plain text).
            EXPECT_EQ(test::read_file(*editor.path), expected_bytes(*editor.path, editor.document))
                << editor.path->string();
            // And opening it again gives what the window shows as saved.
            EXPECT_EQ(formats::read(*editor.path, Format::from_path(*editor.path)), editor.document);
            // Counts a write when the window was modified before the step and now has its file in
            // step with its document.
            if (old.modified()) ++writes;
            // A saved document may differ from before only by losing its emphasis through a
            // plain-text save.
            if (!edited && editor.document != old.document) {
                EXPECT_EQ(editor.document, without(old.document));
            }
        }
    }

    // Same text with all emphasis removed, which is what a confirmed plain-text save leaves.
    static Document without(const Document& document) { return make(document.text, 0); }

    // Seeded from the constructor argument, so each seed replays the same run.
    std::mt19937 random_;
    test::ScratchDirectory dir_;
    // Holds only the reference files written by expected_bytes.
    test::ScratchDirectory reference_dir_;
    std::shared_ptr<ScriptedDialogs> dialogs_ = std::make_shared<ScriptedDialogs>();
    BatchList windows_;
    // Window ids in the order their Unsaved questions are expected in the current batch.
    std::vector<std::uint64_t> unsaved_order_;
    std::size_t unsaved_asked_ = 0;
    // Windows whose Unsaved question was answered with Discard during the current step.
    std::vector<std::uint64_t> discarded_;
    // Counter behind the fresh d<N> file names, so no two windows are given the same file.
    int names_ = 0;
};

TEST(FileRoutinesProperty, NothingIsLostWithoutVerwerfen) {
    // Three fixed seeds, each printed so a failing run can be replayed.
    for (unsigned seed : {20240611u, 7u, 99991u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::printf("seed %u\n", seed);
        NothingIsLost run(seed);
        // At most 150 steps per seed, stopping at the first failure so one broken state does not
        // pile up further reports.
        for (int i = 0; i < 150 && !HasFailure(); ++i) run.step(i);
        std::printf("  %d written, %d quits, %d discarded, %zu questions\n", run.writes, run.quits, run.discards,
                    run.questions());
        // Each seed must have written, quit and discarded at least a few times, or it would prove
        // nothing.
        EXPECT_GT(run.writes, 10);
        EXPECT_GT(run.quits, 0);
        EXPECT_GT(run.discards, 0);
    }
}

}  // namespace
}  // namespace orvek
