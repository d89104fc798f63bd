// The editor record: one open document with its history and file state.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/change.h"
#include "document/document.h"
#include "editor/column_selection.h"

namespace orvek {

struct Editor {
    // The most undo steps kept; the oldest is dropped beyond it.
    static constexpr std::size_t UNDO_LIMIT = 32000;

    Document document;      // the text being edited
    Document saved;         // as last read from or written to the file; empty when new
    std::deque<std::shared_ptr<DocumentChange>> undo;  // oldest at the front
    std::vector<std::shared_ptr<DocumentChange>> redo; // most recent undo last
    std::optional<ColumnSelection> column_selection;
    std::optional<std::filesystem::path> path;
    std::string status;        // shown in the status bar while the document is unmodified
    bool imported = false;     // converted from HTML or Word and not saved since
    bool latex_source = false; // holds the verbatim source of a LaTeX file

    bool modified() const { return document != saved; }

    // Records the edit from `before` to the current document as one undo step.
    void remember(Document before);
    // Records an already computed step (nothing when `change` is empty).
    void remember_change(std::optional<DocumentChange> change);
    // Undo and redo steps; each reports whether the document changed.
    bool undo_step();
    bool redo_step();
};

}  // namespace orvek
