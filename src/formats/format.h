// The four file formats and the choice of a format from a file name.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace orvek {

// One of the four file formats, in the order the save dialogs list them. A small record
// around the enumeration so that the choice from a path reads `Format::from_path(path)`.
struct Format {
    enum Value : std::uint8_t { PlainText, Html, Latex, Word };

    constexpr Format(Value value) : value(value) {}  // NOLINT: implicit by design
    constexpr operator Value() const { return value; }

    // The format the extension of the path's last component names; plain text for every
    // other extension and for none. Never fails.
    static Format from_path(const std::filesystem::path& path);

    // "Klartext", "HTML", "LaTeX", "Word".
    constexpr std::string_view name() const {
        constexpr std::array<std::string_view, 4> NAMES{"Klartext", "HTML", "LaTeX", "Word"};
        return NAMES[value];
    }

    // The standard extension without the full stop: "txt", "html", "tex", "docx".
    constexpr std::string_view extension() const {
        constexpr std::array<std::string_view, 4> EXTENSIONS{"txt", "html", "tex", "docx"};
        return EXTENSIONS[value];
    }

    Value value;
};

// Every format, in dialog order.
inline constexpr std::array<Format, 4> ALL_FORMATS{Format::PlainText, Format::Html,
                                                   Format::Latex, Format::Word};

}  // namespace orvek
