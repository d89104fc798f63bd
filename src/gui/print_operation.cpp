// Printing through GtkPrintOperation, asynchronously: the pages are found a slice at a
// time in GTK's "paginate" signal and drawn one per turn of GTK's main context, which
// the frame loop pumps, so every window keeps drawing while a long document prints.
#include "gui/print_operation.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "gui/gtk_host.h"
#include "gui/gtk_parent.h"
#include "gui/print_pages.h"

namespace orvek::gui {

namespace {

// The longest a slice of pagination keeps the frame loop waiting.
constexpr std::chrono::milliseconds PAGINATE_SLICE{6};

// The toplevel windows GTK has now.
std::vector<GtkWindow*> toplevels() {
    std::vector<GtkWindow*> out;
    GList* list = gtk_window_list_toplevels();
    for (GList* l = list; l; l = l->next) out.push_back(GTK_WINDOW(l->data));
    g_list_free(list);
    return out;
}

// What the operation's signals share; freed when the operation is done.
struct PrintState {
    Document document;
    PrintCallbacks callbacks;
    std::optional<unsigned long> parent_xid;  // the editor window GTK's windows stay in front of
    std::vector<GtkWindow*> known;            // GTK's windows that are not ours to attach
    std::vector<GdkWindow*> parents;          // foreign windows of the attached ones (owned)
    PangoContext* context = nullptr;
    std::unique_ptr<PrintPages> pages;

    ~PrintState() {
        pages.reset();
        if (context) g_object_unref(context);
        for (GdkWindow* parent : parents) g_object_unref(parent);
    }

    // GTK opens its dialog and its progress window without a parent of ours: each new
    // one is made to stay in front of the editor window.
    void attach_new_windows() {
        if (!parent_xid) return;
        for (GtkWindow* window : toplevels()) {
            if (!GTK_IS_DIALOG(window) || std::find(known.begin(), known.end(), window) != known.end()) continue;
            known.push_back(window);
            if (GdkWindow* parent = attach_to_x11_window(GTK_WIDGET(window), *parent_xid)) parents.push_back(parent);
        }
    }

    void report(PrintProgress::Stage stage, std::size_t page) {
        attach_new_windows();
        if (!callbacks.progress) return;
        std::size_t all = pages && pages->paginated() ? pages->page_count() : 0;
        callbacks.progress(PrintProgress{stage, page, all});
    }
};

void begin_print(GtkPrintOperation*, GtkPrintContext* context, gpointer data) {
    auto* state = static_cast<PrintState*>(data);
    GtkPageSetup* setup = gtk_print_context_get_page_setup(context);
    double width = printable_width(gtk_page_setup_get_paper_width(setup, GTK_UNIT_POINTS),
                                   gtk_page_setup_get_left_margin(setup, GTK_UNIT_POINTS),
                                   gtk_page_setup_get_right_margin(setup, GTK_UNIT_POINTS));
    double height = gtk_print_context_get_height(context);
    state->pages.reset();
    if (state->context) g_object_unref(state->context);
    state->context = gtk_print_context_create_pango_context(context);
    state->pages = std::make_unique<PrintPages>(state->document, state->context, width, height,
                                                PrintPages::Pagination::Later);
    state->report(PrintProgress::Stage::Paging, 0);
}

// Called by GTK from its main context until it answers true; the page count is set then.
gboolean paginate(GtkPrintOperation* operation, GtkPrintContext*, gpointer data) {
    auto* state = static_cast<PrintState*>(data);
    if (!state->pages) return TRUE;
    bool done = state->pages->paginate(std::chrono::steady_clock::now() + PAGINATE_SLICE);
    if (done) gtk_print_operation_set_n_pages(operation, static_cast<gint>(state->pages->page_count()));
    state->report(PrintProgress::Stage::Paging, state->pages->page_count());
    return done;
}

void draw_page(GtkPrintOperation*, GtkPrintContext* context, gint page, gpointer data) {
    auto* state = static_cast<PrintState*>(data);
    if (!state->pages || page < 0) return;
    state->pages->draw_page(gtk_print_context_get_cairo_context(context), static_cast<std::size_t>(page));
    state->report(PrintProgress::Stage::Printing, static_cast<std::size_t>(page) + 1);
}

void done(GtkPrintOperation* operation, GtkPrintOperationResult result, gpointer data) {
    auto* state = static_cast<PrintState*>(data);
    if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
        GError* error = nullptr;
        gtk_print_operation_get_error(operation, &error);
        std::fprintf(stderr, "Orvek-Editor: Drucken fehlgeschlagen: %s\n", error ? error->message : "?");
        if (error) g_error_free(error);
    }
    gtk_window_closed();
    std::function<void()> finished = std::move(state->callbacks.finished);
    delete state;
    g_object_unref(operation);
    if (finished) finished();
}

// The handle of a running operation; keeps its own reference, so that a cancel after
// the end reaches a live object (and does nothing).
class GtkPrintRun final : public PrintRun {
public:
    explicit GtkPrintRun(GtkPrintOperation* operation) : operation_(GTK_PRINT_OPERATION(g_object_ref(operation))) {}
    ~GtkPrintRun() override { g_object_unref(operation_); }
    void cancel() override { gtk_print_operation_cancel(operation_); }

private:
    GtkPrintOperation* operation_;
};

}  // namespace

std::unique_ptr<PrintRun> run_print_dialog(const std::string& title, Document document, PrintCallbacks callbacks,
                                           std::optional<unsigned long> parent) {
    if (!gtk_ready()) {
        std::fprintf(stderr, "Orvek-Editor: Der Druckdialog ist ohne GTK nicht verfügbar.\n");
        return nullptr;
    }
    GtkPrintOperation* operation = gtk_print_operation_new();
    gtk_print_operation_set_job_name(operation, title.c_str());
    gtk_print_operation_set_unit(operation, GTK_UNIT_POINTS);
    gtk_print_operation_set_allow_async(operation, TRUE);
    gtk_print_operation_set_embed_page_setup(operation, TRUE);
    // No progress window of GTK's: it is presented (raised and given the keyboard) a
    // second after the print starts, whatever window the user has gone on to type in,
    // and when it closes the window manager hands the keyboard to the printed window.
    // The printed window's status bar shows the progress and cancels instead.
    gtk_print_operation_set_show_progress(operation, FALSE);
    auto* state = new PrintState{};
    state->document = std::move(document);
    state->callbacks = std::move(callbacks);
    state->parent_xid = parent;
    state->known = toplevels();
    g_signal_connect(operation, "begin-print", G_CALLBACK(begin_print), state);
    g_signal_connect(operation, "paginate", G_CALLBACK(paginate), state);
    g_signal_connect(operation, "draw-page", G_CALLBACK(draw_page), state);
    g_signal_connect(operation, "done", G_CALLBACK(done), state);
    gtk_window_opened();
    auto run = std::make_unique<GtkPrintRun>(operation);
    GError* error = nullptr;
    GtkPrintOperationResult result =
        gtk_print_operation_run(operation, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, nullptr, &error);
    if (result == GTK_PRINT_OPERATION_RESULT_IN_PROGRESS) {
        state->attach_new_windows();
        return run;
    }
    // Answered at once without the asynchronous path: "done" has run already when the
    // operation finished.
    if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
        std::fprintf(stderr, "Orvek-Editor: Drucken fehlgeschlagen: %s\n", error ? error->message : "?");
        if (error) g_error_free(error);
    }
    return run;
}

}  // namespace orvek::gui
