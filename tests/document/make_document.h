// Building small documents in tests.
#pragma once

#include <string_view>

#include "document/document.h"

namespace orvek::testing {

// `text` with `style` on every character but the line feeds.
inline Document make(std::string_view text, Style style) {
    Document doc;
    push(doc, text, style);
    return doc;
}

}  // namespace orvek::testing
