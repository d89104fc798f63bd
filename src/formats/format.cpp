// Format choice by file name.
#include "formats/format.h"

#include <string>

#include "document/unicode.h"

namespace orvek {

Format Format::from_path(const std::filesystem::path& path) {
    // The last component as raw bytes; on Linux the native form is the byte string.
    const std::string name = path.filename().native();
    std::size_t dot = name.rfind('.');
    // No full stop, or only a leading one (".profile"): no extension.
    if (dot == std::string::npos || dot == 0) return PlainText;
    std::string extension = name.substr(dot + 1);
    if (extension.empty() || !unicode::is_valid_utf8(extension)) return PlainText;
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (extension == "html" || extension == "htm") return Html;
    if (extension == "tex" || extension == "latex") return Latex;
    if (extension == "docx") return Word;
    return PlainText;
}

}  // namespace orvek
