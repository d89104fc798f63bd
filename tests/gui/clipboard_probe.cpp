// A program of two real windows on the frame, for the clipboard test under Xvfb:
// Ctrl+C in either window puts a generated text of the given size on the clipboard and
// writes the same text to COPIED; Ctrl+V writes the pasted text to PASTED (replaced as a
// whole). Each window's title tells what happened last: "Kopiert N", "Eingefügt N".
//   clipboard_probe BYTES COPIED PASTED
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "gui/frame.h"

namespace {

using namespace orvek::gui;

// Lines of numbered text with umlauts, cut at a character boundary near `bytes`.
std::string generated_text(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 64);
    for (std::size_t line = 0; text.size() < bytes; ++line) {
        text += "Zeile " + std::to_string(line) + ": Äpfel, Öl und Übermaß – ßüö\n";
    }
    while (text.size() > bytes) text.pop_back();
    // Not inside a UTF-8 sequence.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    return text;
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    auto temporary = path;
    temporary += ".tmp";
    std::ofstream(temporary, std::ios::binary) << text;
    std::filesystem::rename(temporary, path);
}

class ProbeApp : public FrameApp {
public:
    ProbeApp(std::size_t bytes, std::filesystem::path copied, std::filesystem::path pasted)
        : bytes_(bytes), copied_(std::move(copied)), pasted_(std::move(pasted)) {}

    void update(Frame& frame) override {
        for (ViewportId id : {ROOT_VIEWPORT, viewport_id_for(1)}) {
            std::string& title = titles_[id == ROOT_VIEWPORT ? 0 : 1];
            for (const Event& event : frame.input(id).events) {
                if (std::holds_alternative<CopyEvent>(event)) {
                    std::string text = generated_text(bytes_);
                    frame.set_clipboard_text(text);
                    write_file(copied_, text);
                    title = "Kopiert " + std::to_string(text.size());
                } else if (const auto* paste = std::get_if<PasteEvent>(&event)) {
                    write_file(pasted_, paste->text);
                    title = "Eingefügt " + std::to_string(paste->text.size());
                }
            }
            frame.show_viewport(id, title, {320, 200}, [] {});
        }
    }

private:
    std::size_t bytes_;
    std::filesystem::path copied_;
    std::filesystem::path pasted_;
    std::string titles_[2] = {"Sonde 1", "Sonde 2"};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "Aufruf: clipboard_probe BYTES COPIED PASTED\n");
        return 2;
    }
    FrameOptions options;
    options.no_store = true;
    auto frame = Frame::create(options);
    if (!frame) {
        std::fprintf(stderr, "%s\n", frame.error().c_str());
        return 1;
    }
    ProbeApp app(std::strtoull(argv[1], nullptr, 10), argv[2], argv[3]);
    return (*frame)->run(app);
}
