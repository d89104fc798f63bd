// The generated document of the Word benchmarks: German words in lines of about 70
// characters, a paragraph every six lines, the emphasis changing every few words.
#pragma once

#include <cstddef>
#include <random>
#include <string>

#include "document/document.h"

namespace orvek::word_bench {

inline Document make_document(std::size_t text_bytes) {
    static const char* const words[] = {
        "der",   "die",    "das",      "und",     "oder",   "über",   "Bäume", "wachsen",
        "schnell", "Frühling", "Sommer", "Größe", "Maß",    "weiß",   "grün",  "Straße",
        "Haus",  "läuft",  "spricht",  "Mädchen", "Junge",  "&",      "<Tag>", "Zürich",
        "Köln",  "München", "fünf",    "zwölf",   "Ärger",  "Öl",     "Übung", "Fluss"};
    // The three zeros make about three runs in ten plain.
    static const Style styles[] = {0, 0, 0, BOLD, ITALIC, BOLD | ITALIC, UNDERLINE,
                                   SMALL_CAPS, SUPERSCRIPT, OVERLINE | STRIKETHROUGH};
    // Fixed seed 7, so every run and both programs using this document get the same text.
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> word(0, std::size(words) - 1);
    std::uniform_int_distribution<std::size_t> style(0, std::size(styles) - 1);
    // Each run of 3 to 12 words shares one style.
    std::uniform_int_distribution<int> run_words(3, 12);
    Document doc;
    doc.text.reserve(text_bytes + 64);
    doc.styles.reserve(text_bytes + 64);
    std::string piece;
    std::size_t line = 0;
    std::size_t lines = 0;
    // Stops once the size reaches text_bytes, so the text is at least that long and ends with a
    // whole run.
    while (doc.text.size() < text_bytes) {
        piece.clear();
        int count = run_words(rng);
        for (int i = 0; i < count; ++i) {
            piece += words[word(rng)];
            piece += ' ';
        }
        push(doc, piece, styles[style(rng)]);
        line += piece.size();
        // `line` counts bytes since the last break; at 70 or more a line feed follows, and every
        // sixth break is a blank line, which starts a new paragraph.
        if (line >= 70) {
            line = 0;
            // Line feeds are pushed separately with style 0, so they never carry the run's
            // emphasis.
            push(doc, ++lines % 6 == 0 ? "\n\n" : "\n", 0);
        }
    }
    return doc;
}

}  // namespace orvek::word_bench
