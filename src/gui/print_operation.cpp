// Printing through GtkPrintOperation, asynchronously.
#include "gui/print_operation.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "gui/gtk_host.h"
#include "gui/gtk_parent.h"
#include "gui/print_pages.h"

namespace orvek::gui {

namespace {

// What the operation's signals share; freed when the operation is done.
struct PrintState {
    Document document;
    std::function<void()> finished;
    PangoContext* context = nullptr;
    std::unique_ptr<PrintPages> pages;
    GdkWindow* parent = nullptr; // the foreign window the dialog stays in front of

    ~PrintState() {
        pages.reset();
        if (context) g_object_unref(context);
        if (parent) g_object_unref(parent);
    }
};

void begin_print(GtkPrintOperation* operation, GtkPrintContext* context, gpointer data) {
    auto* state = static_cast<PrintState*>(data);
    GtkPageSetup* setup = gtk_print_context_get_page_setup(context);
    double width = printable_width(gtk_page_setup_get_paper_width(setup, GTK_UNIT_POINTS),
                                   gtk_page_setup_get_left_margin(setup, GTK_UNIT_POINTS),
                                   gtk_page_setup_get_right_margin(setup, GTK_UNIT_POINTS));
    double height = gtk_print_context_get_height(context);
    state->pages.reset();
    if (state->context) g_object_unref(state->context);
    state->context = gtk_print_context_create_pango_context(context);
    state->pages = std::make_unique<PrintPages>(state->document, state->context, width, height);
    gtk_print_operation_set_n_pages(operation, static_cast<gint>(state->pages->page_count()));
}

void draw_page(GtkPrintOperation*, GtkPrintContext* context, gint page, gpointer data) {
    auto* state = static_cast<PrintState*>(data);
    if (!state->pages || page < 0) return;
    state->pages->draw_page(gtk_print_context_get_cairo_context(context), static_cast<std::size_t>(page));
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
    std::function<void()> finished = std::move(state->finished);
    delete state;
    g_object_unref(operation);
    if (finished) finished();
}

// The toplevel windows GTK has now.
std::vector<GtkWindow*> toplevels() {
    std::vector<GtkWindow*> out;
    GList* list = gtk_window_list_toplevels();
    for (GList* l = list; l; l = l->next) out.push_back(GTK_WINDOW(l->data));
    g_list_free(list);
    return out;
}

}  // namespace

bool run_print_dialog(const std::string& title, Document document, std::function<void()> finished,
                      std::optional<unsigned long> parent) {
    if (!gtk_ready()) {
        std::fprintf(stderr, "Orvek-Editor: Der Druckdialog ist ohne GTK nicht verfügbar.\n");
        return false;
    }
    GtkPrintOperation* operation = gtk_print_operation_new();
    gtk_print_operation_set_job_name(operation, title.c_str());
    gtk_print_operation_set_unit(operation, GTK_UNIT_POINTS);
    gtk_print_operation_set_allow_async(operation, TRUE);
    gtk_print_operation_set_embed_page_setup(operation, TRUE);
    auto* state = new PrintState{std::move(document), std::move(finished)};
    g_signal_connect(operation, "begin-print", G_CALLBACK(begin_print), state);
    g_signal_connect(operation, "draw-page", G_CALLBACK(draw_page), state);
    g_signal_connect(operation, "done", G_CALLBACK(done), state);
    gtk_window_opened();
    GError* error = nullptr;
    std::vector<GtkWindow*> before = toplevels();
    GtkPrintOperationResult result =
        gtk_print_operation_run(operation, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, nullptr, &error);
    if (result == GTK_PRINT_OPERATION_RESULT_IN_PROGRESS) {
        // The operation shows its dialog without a parent of ours: the new dialog among
        // GTK's windows is made to stay in front of the editor window.
        for (GtkWindow* window : toplevels()) {
            if (!parent || state->parent || !GTK_IS_DIALOG(window) ||
                std::find(before.begin(), before.end(), window) != before.end())
                continue;
            state->parent = attach_to_x11_window(GTK_WIDGET(window), *parent);
        }
        return true;
    }
    // Answered at once without the asynchronous path: "done" has run already when the
    // operation finished, else the state is still ours.
    if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
        std::fprintf(stderr, "Orvek-Editor: Drucken fehlgeschlagen: %s\n", error ? error->message : "?");
        if (error) g_error_free(error);
    }
    return true;
}

}  // namespace orvek::gui
