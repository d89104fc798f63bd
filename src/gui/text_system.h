// The text system of the toolkit layer: the installed fonts (shaped with HarfBuzz), the
// glyph atlas, and the caches of laid-out text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/fonts.h"
#include "gui/glyph_atlas.h"
#include "gui/text_layout.h"

namespace orvek::gui {

// Fonts from font files, shaped with HarfBuzz (cluster level monotone characters,
// ligatures off so that every character keeps its own stop).
class HarfBuzzFonts final : public FontSource {
public:
    // Registers every font of `defs` with `atlas` too, when given.
    explicit HarfBuzzFonts(const FontDefinitions& defs, GlyphAtlas* atlas = nullptr);
    ~HarfBuzzFonts() override;

    FontId font_for(const FontFamily& family, char32_t c) override;
    FontVMetrics metrics(FontId font) override;
    bool has_glyph(FontId font, char32_t c) override;
    std::optional<FontId> emoji_font(char32_t c) override;
    std::optional<FontId> cluster_font(const FontFamily& family, std::u32string_view chars) override;
    void shape(FontId font, std::u32string_view paragraph, std::size_t start, std::size_t length,
               std::uint32_t script, bool rtl, std::vector<ShapeOutput>& out) override;

    // The id of a registered font name; -1 when there is none.
    int font_id(const std::string& name) const;
    // The file a font was read from.
    const std::string& font_path(FontId font) const;

private:
    struct Font;
    // Registers a font; nothing when HarfBuzz cannot read it.
    std::optional<FontId> add_font(const std::string& name, const FontData& data);
    // A font from outside the families that has `c` (loaded once per file).
    std::optional<FontId> fallback_font(char32_t c);
    std::optional<FontId> fallback_file_font(char32_t c);
    // The font of a fallback file, read and registered on first use.
    std::optional<FontId> fallback_file(const FontFallback::Found& found);

    GlyphAtlas* atlas_ = nullptr;
    FontFallback fallback_;
    std::unordered_map<std::string, std::optional<FontId>> fallback_files_; // path -> font
    std::unordered_map<char32_t, std::optional<FontId>> fallback_chars_;    // character -> font
    std::unordered_map<char32_t, std::optional<FontId>> emoji_chars_;       // character -> colour font
    std::map<std::u32string, std::optional<FontId>> cluster_fallbacks_;      // cluster -> installed font
    std::vector<std::unique_ptr<Font>> fonts_;
    std::unordered_map<std::string, FontId> ids_;
    std::map<FontFamily, std::vector<FontId>> families_;
    std::unordered_map<std::uint64_t, FontId> choice_cache_; // (family, character) -> font
    void* buffer_ = nullptr;                                  // hb_buffer_t, reused
};

class TextSystem {
public:
    // With a real atlas and HarfBuzz fonts built from `defs`.
    explicit TextSystem(const FontDefinitions& defs);
    // With any measuring (tests use a fake font); no atlas.
    explicit TextSystem(std::unique_ptr<FontSource> fonts);

    FontSource& fonts() { return *fonts_; }
    GlyphAtlas* atlas() { return atlas_.get(); }
    ParagraphCache& paragraph_cache() { return paragraphs_; }
    const FontDefinitions& definitions() const { return defs_; }

    // Replaces the font setup (fonts are shaped and drawn from the new files from now on).
    void set_fonts(const FontDefinitions& defs);

    // Lays out a small text (labels, line numbers); cached by the job's hash.
    std::shared_ptr<const Galley> layout(LayoutJob job);

    // A galley kept current across frames under `key` (see typeset): the same object is
    // returned while `key` stays the same; `make` builds it on first use. One galley is
    // kept per owner: a new key for the same owner replaces the old galley.
    std::shared_ptr<Galley> persistent_galley(const void* owner, std::uint64_t key,
                                              const std::function<std::shared_ptr<Galley>()>& make);
    // Announces an edit of the text owned by `owner`: bytes [byte_start, byte_start +
    // removed_bytes) were replaced by `inserted_bytes` bytes. Call it after the edit; the
    // persistent galleys of that text then re-lay out only the touched paragraphs.
    void note_edit(const void* owner, std::size_t byte_start, std::size_t removed_bytes, std::size_t inserted_bytes);
    // Told of every edit announced with note_edit, with the same values (the
    // accessibility tree turns them into text events).
    using EditObserver = std::function<void(const void* owner, std::size_t byte_start, std::size_t removed_bytes,
                                            std::size_t inserted_bytes)>;
    void set_edit_observer(EditObserver observer) { edit_observer_ = std::move(observer); }

    // Drops what was not used for a while; call once per frame.
    void end_frame();
    std::uint64_t frame() const { return frame_; }

private:
    struct Persistent {
        const void* owner;
        std::shared_ptr<Galley> galley;
        std::uint64_t last_used;
    };
    struct Cached {
        std::shared_ptr<const Galley> galley;
        std::uint64_t last_used;
    };

    FontDefinitions defs_;
    std::unique_ptr<GlyphAtlas> atlas_;
    std::unique_ptr<FontSource> fonts_;
    ParagraphCache paragraphs_;
    std::unordered_map<std::uint64_t, Cached> jobs_;
    std::unordered_map<std::uint64_t, Persistent> persistent_;
    std::uint64_t frame_ = 0;
    EditObserver edit_observer_;
};

// Builds the editor's font setup from the system's font files and hands it to `text`.
void install_fonts(TextSystem& text, const FileReader& read = read_whole_file);

}  // namespace orvek::gui
