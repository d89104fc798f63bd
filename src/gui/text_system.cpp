// HarfBuzz shaping over the installed fonts, and the caches of laid-out text.
#include "gui/text_system.h"

#include <hb-ot.h>
#include <hb.h>

#include <unicode/uchar.h>

#include <algorithm>

namespace orvek::gui {

struct HarfBuzzFonts::Font {
    FontBytes bytes;
    std::string path;
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    float upem = 1000;
    FontVMetrics metrics;
    bool color = false; // colour glyphs (emoji): its ligatures form the emoji sequences
    ~Font() {
        if (font) hb_font_destroy(font);
        if (face) hb_face_destroy(face);
        if (blob) hb_blob_destroy(blob);
    }
};

HarfBuzzFonts::HarfBuzzFonts(const FontDefinitions& defs, GlyphAtlas* atlas) : atlas_(atlas) {
    for (const auto& [name, data] : defs.fonts) add_font(name, data);
    for (const auto& [family, names] : defs.families) {
        std::vector<FontId>& list = families_[family];
        for (const std::string& n : names)
            if (auto it = ids_.find(n); it != ids_.end()) list.push_back(it->second);
    }
    buffer_ = hb_buffer_create();
}

std::optional<FontId> HarfBuzzFonts::add_font(const std::string& name, const FontData& data) {
    if (!data.bytes) return std::nullopt;
    auto f = std::make_unique<Font>();
    f->bytes = data.bytes;
    f->path = data.path;
    f->blob = hb_blob_create(reinterpret_cast<const char*>(data.bytes->data()),
                             static_cast<unsigned>(data.bytes->size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    f->face = hb_face_create(f->blob, static_cast<unsigned>(data.face_index));
    f->font = hb_font_create(f->face);
    unsigned upem = hb_face_get_upem(f->face);
    f->upem = upem ? static_cast<float>(upem) : 1000.0f;
    hb_font_set_scale(f->font, static_cast<int>(upem), static_cast<int>(upem));
    hb_font_extents_t extents{};
    if (hb_font_get_h_extents(f->font, &extents)) {
        f->metrics.ascent = static_cast<float>(extents.ascender) / f->upem;
        f->metrics.descent = static_cast<float>(-extents.descender) / f->upem;
    }
    for (hb_tag_t table : {HB_TAG('C', 'B', 'D', 'T'), HB_TAG('C', 'O', 'L', 'R'), HB_TAG('s', 'b', 'i', 'x')}) {
        hb_blob_t* blob = hb_face_reference_table(f->face, table);
        f->color = f->color || hb_blob_get_length(blob) > 0;
        hb_blob_destroy(blob);
    }
    auto id = static_cast<FontId>(fonts_.size());
    if (atlas_) atlas_->add_font(id, data);
    ids_[name] = id;
    fonts_.push_back(std::move(f));
    return id;
}

std::optional<FontId> HarfBuzzFonts::fallback_font(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return std::nullopt; // control characters
    if (auto known = fallback_chars_.find(c); known != fallback_chars_.end()) return known->second;
    std::optional<FontId> font = fallback_file_font(c);
    fallback_chars_[c] = font;
    return font;
}

std::optional<FontId> HarfBuzzFonts::fallback_file(const FontFallback::Found& found) {
    auto it = fallback_files_.find(found.path);
    if (it == fallback_files_.end()) {
        std::optional<FontId> id;
        if (auto bytes = read_whole_file(found.path)) {
            FontData data{std::make_shared<const std::vector<unsigned char>>(std::move(*bytes)), found.path,
                          found.face_index};
            id = add_font("fallback:" + found.path + "#" + std::to_string(found.face_index), data);
        }
        it = fallback_files_.emplace(found.path, id).first;
    }
    return it->second;
}

std::optional<FontId> HarfBuzzFonts::fallback_file_font(char32_t c) {
    auto found = fallback_.find(c);
    std::optional<FontId> font = found ? fallback_file(*found) : std::nullopt;
    if (!font || !has_glyph(*font, c)) return std::nullopt;
    return font;
}

HarfBuzzFonts::~HarfBuzzFonts() {
    if (buffer_) hb_buffer_destroy(static_cast<hb_buffer_t*>(buffer_));
}

const std::string& HarfBuzzFonts::font_path(FontId font) const {
    static const std::string none;
    return font < fonts_.size() ? fonts_[font]->path : none;
}

int HarfBuzzFonts::font_id(const std::string& name) const {
    auto it = ids_.find(name);
    return it == ids_.end() ? -1 : static_cast<int>(it->second);
}

FontId HarfBuzzFonts::font_for(const FontFamily& family, char32_t c) {
    auto it = families_.find(family);
    if (it == families_.end()) it = families_.find(FontFamily::proportional());
    if (it == families_.end() || it->second.empty()) return 0;
    const std::vector<FontId>& list = it->second;
    std::uint64_t key = (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&list)) << 21) ^ c;
    if (auto hit = choice_cache_.find(key); hit != choice_cache_.end()) return hit->second;
    std::optional<FontId> chosen;
    for (FontId id : list) {
        if (has_glyph(id, c)) {
            chosen = id;
            break;
        }
    }
    // none of the family has it: an installed font that has, else the family's box
    if (!chosen) chosen = fallback_font(c);
    choice_cache_[key] = chosen.value_or(list.front());
    return chosen.value_or(list.front());
}

std::optional<FontId> HarfBuzzFonts::emoji_font(char32_t c) {
    if (auto known = emoji_chars_.find(c); known != emoji_chars_.end()) return known->second;
    auto found = fallback_.find(c, /*color=*/true);
    std::optional<FontId> font = found ? fallback_file(*found) : std::nullopt;
    if (font && (!fonts_[*font]->color || !has_glyph(*font, c))) font.reset();
    emoji_chars_[c] = font;
    return font;
}

std::optional<FontId> HarfBuzzFonts::cluster_font(const FontFamily& family, std::u32string_view chars) {
    auto has_all = [&](FontId font) {
        return std::all_of(chars.begin(), chars.end(), [&](char32_t c) { return has_glyph(font, c); });
    };
    auto it = families_.find(family);
    if (it == families_.end()) it = families_.find(FontFamily::proportional());
    if (it != families_.end())
        for (FontId font : it->second)
            if (has_all(font)) return font;
    std::u32string key(chars);
    if (auto known = cluster_fallbacks_.find(key); known != cluster_fallbacks_.end()) return known->second;
    auto found = fallback_.find_all(chars);
    std::optional<FontId> font = found ? fallback_file(*found) : std::nullopt;
    if (font && !has_all(*font)) font.reset();
    cluster_fallbacks_.emplace(std::move(key), font);
    return font;
}

bool HarfBuzzFonts::has_glyph(FontId font, char32_t c) {
    hb_codepoint_t glyph = 0;
    return font < fonts_.size() && hb_font_get_nominal_glyph(fonts_[font]->font, c, &glyph);
}

FontVMetrics HarfBuzzFonts::metrics(FontId font) {
    return font < fonts_.size() ? fonts_[font]->metrics : FontVMetrics{};
}

namespace {

// Marks that the font left where they are, centred on the ink of the glyph before them.
// Many fonts that have the rarer marks place them with no rule for the base, so they
// would stand right of it (their origin is the base's end) and reach into the next
// character: enclosing marks (a circle, square or keycap around a character) and
// overlays (a stroke through it) always go to the base's middle, marks above and below
// when all their ink lies right of their origin. Marks that the font draws back over the
// glyph before them keep the font's place.
void center_unplaced_marks(hb_font_t* font, std::u32string_view paragraph, hb_glyph_info_t* info,
                           hb_glyph_position_t* pos, unsigned count) {
    constexpr std::uint8_t OVERLAY = 1, BELOW = 220, ABOVE = 230; // canonical combining classes
    for (unsigned i = 1; i < count; ++i) {
        if (info[i].cluster >= paragraph.size() || info[i].cluster == info[i - 1].cluster) continue;
        auto c = static_cast<UChar32>(paragraph[info[i].cluster]);
        const bool enclosing = u_charType(c) == U_ENCLOSING_MARK;
        // A font without a rule for an enclosing mark may give it an advance of its own,
        // as if it were a letter: it then stands beside its base ("a○"). It never advances.
        if (enclosing && pos[i].x_advance > 0 && pos[i].x_offset == 0 && pos[i].y_offset == 0) pos[i].x_advance = 0;
        if (pos[i].x_advance != 0 || pos[i].x_offset != 0 || pos[i].y_offset != 0) continue; // placed
        std::uint8_t combining_class = u_getCombiningClass(c);
        bool centred = enclosing || combining_class == OVERLAY;
        bool above_or_below = combining_class == ABOVE || combining_class == BELOW;
        if (!centred && !above_or_below) continue;
        unsigned b = i - 1; // the base: the last glyph before it that advances
        while (b > 0 && pos[b].x_advance == 0) --b;
        hb_glyph_extents_t base{}, mark{};
        if (!hb_font_get_glyph_extents(font, info[b].codepoint, &base) ||
            !hb_font_get_glyph_extents(font, info[i].codepoint, &mark) || mark.width == 0)
            continue;
        if (!centred && mark.x_bearing < 0) continue; // drawn back over the base
        // the mark's origin is the base's end: move its ink's middle onto the base's
        hb_position_t base_middle = pos[b].x_offset + base.x_bearing + base.width / 2 - pos[b].x_advance;
        hb_position_t mark_middle = mark.x_bearing + mark.width / 2;
        pos[i].x_offset = base_middle - mark_middle;
    }
}

// An enclosing mark wider than its base (a circle or screen around a narrow letter)
// would reach into the characters beside it: the base takes the mark's width as its
// advance, its ink and its marks moved to the middle of the wider room.
void make_room_for_enclosing_marks(hb_font_t* font, std::u32string_view paragraph, hb_glyph_info_t* info,
                                   hb_glyph_position_t* pos, unsigned count) {
    for (unsigned i = 1; i < count; ++i) {
        if (info[i].cluster >= paragraph.size() || info[i].cluster == info[i - 1].cluster) continue;
        if (u_charType(static_cast<UChar32>(paragraph[info[i].cluster])) != U_ENCLOSING_MARK) continue;
        if (pos[i].x_advance != 0) continue;
        unsigned b = i - 1;
        while (b > 0 && pos[b].x_advance == 0) --b;
        hb_glyph_extents_t mark{};
        if (!hb_font_get_glyph_extents(font, info[i].codepoint, &mark)) continue;
        // A twentieth of the mark's width on either side keeps it off its neighbours' ink.
        const hb_position_t extra = mark.width + mark.width / 10 - pos[b].x_advance;
        if (extra <= 0) continue;
        pos[b].x_advance += extra;
        pos[b].x_offset += extra / 2;
        // The marks after the base are drawn from the end of its advance.
        for (unsigned k = b + 1; k <= i; ++k) pos[k].x_offset -= extra - extra / 2;
    }
}

}  // namespace

void HarfBuzzFonts::shape(FontId font, std::u32string_view paragraph, std::size_t start, std::size_t length,
                          std::uint32_t script, bool rtl, std::vector<ShapeOutput>& out) {
    if (font >= fonts_.size()) {
        for (std::size_t i = start; i < start + length; ++i)
            out.push_back(ShapeOutput{0, static_cast<std::uint32_t>(i), 0.5f, 0, 0});
        return;
    }
    const Font& f = *fonts_[font];
    auto* buf = static_cast<hb_buffer_t*>(buffer_);
    hb_buffer_clear_contents(buf);
    hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_buffer_add_utf32(buf, reinterpret_cast<const std::uint32_t*>(paragraph.data()),
                        static_cast<int>(paragraph.size()), static_cast<unsigned>(start), static_cast<int>(length));
    hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (script) hb_buffer_set_script(buf, hb_script_from_iso15924_tag(script));
    hb_buffer_guess_segment_properties(buf);
    static const hb_feature_t features[] = {
        {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('d', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    // ligatures off keep every character its own caret stop; an emoji font needs its own
    // to form flags, skin tones and sequences (one cluster each)
    hb_shape(f.font, buf, f.color ? nullptr : features, f.color ? 0 : 3);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    if (!rtl) {
        center_unplaced_marks(f.font, paragraph, info, pos, count);
        make_room_for_enclosing_marks(f.font, paragraph, info, pos, count);
    }
    auto emit = [&](unsigned i) {
        out.push_back(ShapeOutput{info[i].codepoint, info[i].cluster, static_cast<float>(pos[i].x_advance) / f.upem,
                                  static_cast<float>(pos[i].x_offset) / f.upem,
                                  static_cast<float>(pos[i].y_offset) / f.upem});
    };
    if (!rtl) {
        for (unsigned i = 0; i < count; ++i) emit(i);
        return;
    }
    // Right to left, HarfBuzz gives the glyphs in visual order (clusters descending):
    // hand the clusters over in logical order, each cluster's glyphs still left to right.
    for (unsigned end = count; end > 0;) {
        unsigned begin = end - 1;
        while (begin > 0 && info[begin - 1].cluster == info[end - 1].cluster) --begin;
        for (unsigned i = begin; i < end; ++i) emit(i);
        end = begin;
    }
}

TextSystem::TextSystem(const FontDefinitions& defs) { set_fonts(defs); }

TextSystem::TextSystem(std::unique_ptr<FontSource> fonts) : fonts_(std::move(fonts)) {}

void TextSystem::set_fonts(const FontDefinitions& defs) {
    defs_ = defs;
    persistent_.clear();
    jobs_.clear();
    paragraphs_ = ParagraphCache();
    atlas_ = std::make_unique<GlyphAtlas>();
    fonts_ = std::make_unique<HarfBuzzFonts>(defs_, atlas_.get());
}

std::shared_ptr<const Galley> TextSystem::layout(LayoutJob job) {
    std::uint64_t key = job.hash();
    if (auto it = jobs_.find(key); it != jobs_.end()) {
        it->second.last_used = frame_;
        return it->second.galley;
    }
    auto shared_job = std::make_shared<const LayoutJob>(std::move(job));
    float estimate = 14.0f;
    if (!shared_job->sections.empty()) {
        const TextFormat& f = shared_job->sections.front().format;
        estimate = f.line_height.value_or(f.size * 1.2f);
    }
    auto galley = std::make_shared<Galley>(job_source(shared_job, *fonts_, paragraphs_), estimate);
    galley->layout_all();
    jobs_[key] = Cached{galley, frame_};
    return galley;
}

std::shared_ptr<Galley> TextSystem::persistent_galley(const void* owner, std::uint64_t key,
                                                      const std::function<std::shared_ptr<Galley>()>& make) {
    auto it = persistent_.find(key);
    if (it == persistent_.end() || it->second.owner != owner) {
        // one galley per text: a new width or new settings replace the old galley, so a
        // window being resized does not pile up indexes of a big document
        std::erase_if(persistent_, [&](const auto& kv) { return kv.second.owner == owner; });
        it = persistent_.insert_or_assign(key, Persistent{owner, make(), frame_}).first;
    }
    it->second.last_used = frame_;
    return it->second.galley;
}

void TextSystem::note_edit(const void* owner, std::size_t byte_start, std::size_t removed_bytes,
                           std::size_t inserted_bytes) {
    for (auto& [key, p] : persistent_) {
        if (p.owner == owner) p.galley->apply_edit(byte_start, removed_bytes, inserted_bytes);
    }
    if (edit_observer_) edit_observer_(owner, byte_start, removed_bytes, inserted_bytes);
}

void TextSystem::end_frame() {
    ++frame_;
    paragraphs_.end_frame();
    constexpr std::uint64_t KEEP = 120;
    std::erase_if(jobs_, [&](const auto& kv) { return kv.second.last_used + KEEP < frame_; });
    std::erase_if(persistent_, [&](const auto& kv) { return kv.second.last_used + KEEP < frame_; });
}

void install_fonts(TextSystem& text, const FileReader& read) {
    text.set_fonts(install_fonts(default_font_definitions(read), read));
}

}  // namespace orvek::gui
