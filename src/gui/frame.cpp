// The application frame: windows, routing of events, the ImGui frames and the loop.
#include "gui/frame.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <langinfo.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cfloat>
#include <string_view>
#include <vector>
#include <cmath>
#include <clocale>
#include <cstring>
#include <ctime>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "gui/accessible_item.h"
#include "gui/atspi_bus.h"
#include "gui/caret_blink.h"
#include "gui/frame_input.h"
#include "document/character_table.h"
#include "document/unicode.h"
#include "gui/fonts.h"
#include "gui/gtk_host.h"
#include "gui/kept_frame.h"
#include "gui/paste_queue.h"
#include "gui/presented_frame.h"
#include "gui/ui_scale.h"
#include "gui/window_placement.h"
#include "gui/x11_host.h"

namespace orvek::gui {

ViewportId viewport_id_for(std::uint64_t counter) {
    // splitmix64: a bijection of the counter, so distinct counters never collide.
    std::uint64_t z = counter + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Exactly one counter maps onto the root's identifier; it is moved aside. (That
    // counter is astronomically far from the window counts the editor reaches.)
    return z == ROOT_VIEWPORT ? z ^ 1 : z;
}

void RedrawHandle::request() const {
    if (!shared_ || shared_->event_type == 0) return;
    if (shared_->queued.exchange(true)) return;  // one wake event in the queue is enough
    SDL_Event event{};
    event.type = shared_->event_type;
    if (SDL_PushEvent(&event) != 1) shared_->queued = false;
}

namespace {

// The light colours with the contrast of GTK's default theme: popups and menus are
// opaque; check boxes, radio buttons, fields and slider tracks have a visible frame.
void apply_style(ImGuiStyle& style) {
    ImGui::StyleColorsLight(&style);
    ImVec4* c = style.Colors;
    c[ImGuiCol_PopupBg] = ImVec4(1.00f, 1.00f, 1.00f, 1.00f);
    c[ImGuiCol_MenuBarBg] = ImVec4(0.88f, 0.88f, 0.88f, 1.00f);
    c[ImGuiCol_Border] = ImVec4(0.62f, 0.60f, 0.58f, 1.00f);
    c[ImGuiCol_FrameBg] = ImVec4(1.00f, 1.00f, 1.00f, 1.00f);
    c[ImGuiCol_FrameBgHovered] = ImVec4(0.93f, 0.95f, 0.98f, 1.00f);
    c[ImGuiCol_FrameBgActive] = ImVec4(0.86f, 0.90f, 0.97f, 1.00f);
    c[ImGuiCol_CheckMark] = ImVec4(0.16f, 0.38f, 0.76f, 1.00f);
    c[ImGuiCol_SliderGrab] = ImVec4(0.21f, 0.47f, 0.85f, 1.00f);
    c[ImGuiCol_SliderGrabActive] = ImVec4(0.16f, 0.38f, 0.76f, 1.00f);
    style.FrameBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
}

}  // namespace

namespace {

// What of ImGui's state tells that its next frame would look different without new
// input: a popup opened or closed, a widget became active or hovered, a window was
// added. ImGui applies such changes one frame late, so a frame that changes them needs
// one more frame.
struct ImGuiSettleState {
    ImGuiID active = 0;
    ImGuiID hovered = 0;
    ImGuiID nav = 0;
    int open_popups = 0;
    int windows = 0;
    friend bool operator==(const ImGuiSettleState&, const ImGuiSettleState&) = default;
};

// Reads the current context's state; true when ImGui needs another frame to settle.
bool imgui_unsettled(ImGuiSettleState& last) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiSettleState now{g.ActiveId, g.HoveredId, g.NavId, g.OpenPopupStack.Size, g.Windows.Size};
    bool changed = now != last;
    last = now;
    if (changed) return true;
    for (bool released : g.IO.MouseReleased) {
        if (released) return true;  // hover and active states clear in the next frame
    }
    for (const ImGuiWindow* window : g.Windows) {
        // New and auto-resizing windows stay hidden for a frame or two while measured.
        if ((window->Active || window->WasActive) &&
            (window->HiddenFramesCanSkipItems > 0 || window->HiddenFramesCannotSkipItems > 0 ||
             window->HiddenFramesForRenderOnly > 0)) {
            return true;
        }
    }
    return false;
}

// A window of the current context was asked to scroll; ImGui moves it in the next frame.
bool imgui_scroll_pending() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (const ImGuiWindow* window : g.Windows) {
        if (window->Active && (window->ScrollTarget.x != FLT_MAX || window->ScrollTarget.y != FLT_MAX)) return true;
    }
    return false;
}

// Whether the caret of ImGui's active text field blinks in the coming frame: as the
// desktop's carets do, until the timeout after the last input into the field (ImGui
// restarts its animation time with every input, and it advances with the frames' time).
bool imgui_caret_blinks(const CaretBlink& blink) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!blink.blinks) return false;
    if (g.ActiveId == 0 || g.ActiveId != g.InputTextState.ID) return true;
    return g.InputTextState.CursorAnim < blink.timeout;
}

// Seconds until the caret of ImGui's active text field changes between shown and
// hidden; none when no text field is active or its caret has stopped blinking. ImGui
// blinks it by its own clock, which only advances in frames.
std::optional<double> imgui_caret_change_in(const CaretBlink& blink) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!g.IO.ConfigInputTextCursorBlink || g.ActiveId == 0 || g.ActiveId != g.InputTextState.ID) {
        return std::nullopt;
    }
    // ImGui 1.86: shown while the animation time is at most 0 or its phase within the
    // 1.2 s period is at most 0.8 s.
    constexpr double PERIOD = 1.2;
    constexpr double SHOWN = 0.8;
    double anim = g.InputTextState.CursorAnim;
    // Past the timeout: one more frame shows the caret for good.
    if (anim >= blink.timeout) return 0.0;
    double change = SHOWN - anim;
    if (anim > 0) {
        double phase = std::fmod(anim, PERIOD);
        change = phase <= SHOWN ? SHOWN - phase : PERIOD - phase;
    }
    return std::min(change, blink.timeout - anim);
}

}  // namespace

struct Frame::Viewport {
    ViewportId id = 0;
    SDL_Window* window = nullptr;    // none headless
    std::uint32_t sdl_id = 0;        // id carried by its SDL events
    ImGuiContext* imgui = nullptr;
    ImGuiFeed feed;
    SdlTranslator translator;
    PasteQueue pastes;               // pastes on their way, and the input behind them
    WindowInput incoming;            // events since the last frame, and the live state
    WindowInput input;               // this frame's input
    std::string title;
    Size size;                       // inner size, points
    std::optional<Size> requested;   // the size last applied for follow_size
    bool shown = false;              // shown in the current frame
    bool rendered = false;           // has draw data from the current frame
    bool close_cancelled = false;
    bool lost = false;               // its X window was destroyed by another program
    int frames_alive = 0;
    ImGuiSettleState settle;         // ImGui's state after the last frame
    int settle_frames = 0;           // frames run in a row only for ImGui to settle
    PresentedFrame presented;        // what the window shows
    KeptFrame kept;                  // its pixels, kept for drawing only what changes
    bool held = false;               // this frame is not drawn: the next follows at once
    int frames_held = 0;             // frames held in a row
};

struct Frame::Impl {
    ImFontAtlas atlas;               // shared by every window's ImGui context
    SDL_GLContext gl = nullptr;      // one context drawing into every window
    ImTextureID font_texture = nullptr;  // the atlas texture, owned by the root's renderer
    std::string clipboard;           // headless clipboard; GTK's (or SDL's) otherwise
    // The window whose selection is offered as PRIMARY, and where its text comes from.
    std::optional<ViewportId> primary_owner;
    std::function<std::optional<std::string>(ViewportId)> selection_source;
    // Answers of GTK that arrive for this frame check it first: reset when the frame ends.
    std::shared_ptr<Frame*> alive;
    std::optional<std::pair<ViewportId, SDL_Rect>> text_input_rect;  // last told to the input method
    std::uint32_t next_headless_id = 1000000;
    std::array<SDL_Cursor*, MOUSE_CURSOR_CROSSHAIR + 1> cursors{};
    ViewportId pointer_owner = 0;    // window holding a pressed button, 0 when none
    bool has_pointer_owner = false;
    bool sdl_started = false;
    float scale = 1;                 // screen pixels per point
    bool gtk_watched = false;        // GTK's watcher wakes the loop (set once GTK runs)
    std::uint32_t gtk_wake_event = 0;  // wakes the loop to pump GTK; asks for no frame
    std::optional<WindowRect> root_rect;  // where the main window opens (from the store)
    std::map<ViewportId, WindowRect> places;  // where windows not yet open will open
    // ORVEK_FRAME_LOG: file that gets the time of every frame at exit, for measurements.
    const char* frame_log = nullptr;
    // When frame_log is set: per frame the seconds since the start, the main thread's
    // CPU time since the frame before, in milliseconds (what the loop's turns cost,
    // whatever else runs on the machine), and the number of windows it was presented in
    // (0 when it looked as the frame before everywhere).
    struct LoggedFrame {
        double time = 0;
        double cpu_ms = 0;
        int presented = 0;
    };
    std::vector<LoggedFrame> frame_times;
    double thread_cpu_ms = 0;  // at the last frame's start
    CaretBlink blink;          // the desktop's caret blink, read once per frame
};

namespace {

// DejaVu Sans (or what fontconfig offers for it), for the menus, dialogs and labels.
std::string ui_font_file() {
    std::string file;
    if (!FcInit()) return file;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    if (match) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
            file = reinterpret_cast<const char*>(path);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

// Characters of the interface beyond Latin-1: dashes, ellipsis, German quotes, euro,
// capital sharp s, bullet and the diamond of invisible characters.
constexpr const char* UI_EXTRA_CHARACTERS = "–—…„“”‚‘’€ẞ•◇✓←→↑↓";
constexpr float UI_FONT_SIZE = 16.0f;  // points

// Rasterised at `scale` pixels per point; every window's ImGui shows it at 1 / scale,
// so that menus are as large as on a screen of scale 1 and as sharp as the screen.
// Blocks of the document's characters that fields, result lines, menus and the status
// bar show as the text area does: Latin extensions, IPA and phonetic extensions,
// combining marks, Greek, Cyrillic, punctuation, letterlike symbols, arrows and the
// mathematical operators, shapes and the replacement character of undecodable names.
// ImGui's characters are 16 bits wide: characters beyond the Basic Multilingual Plane
// (the mathematical alphanumerics, emoji) stay out of its reach.
constexpr ImWchar UI_DOCUMENT_RANGES[] = {
    0x0100, 0x036F,  // Latin Extended-A and -B, IPA, spacing modifiers, combining marks
    0x0370, 0x04FF,  // Greek and Coptic, Cyrillic
    0x1D00, 0x1FFF,  // phonetic extensions, combining supplement, Latin and Greek extended
    0x2000, 0x23FF,  // punctuation, super- and subscripts, currency, combining marks for
                     // symbols, letterlike, number forms, arrows, operators, technical
    0x25A0, 0x25FF,  // geometric shapes
    0x27C0, 0x27EF,  // miscellaneous mathematical symbols A
    0x2980, 0x2AFF,  // miscellaneous mathematical symbols B, supplemental operators
    0x2C60, 0x2C7F,  // Latin Extended-C
    0xA720, 0xA7FF,  // Latin Extended-D
    0xAB30, 0xAB6F,  // Latin Extended-E
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

// The fonts after DejaVu Sans that fill in what it lacks of those blocks, as the text
// area's fallback does.
std::vector<std::string> ui_fallback_files() {
    std::vector<std::string> files;
    if (!FcInit()) return files;
    for (const char* family : {"Noto Sans", "Noto Sans Math", "Noto Sans Symbols", "Noto Sans Symbols 2",
                               "DejaVu Sans Mono"}) {
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
            FcChar8* name = nullptr;
            FcChar8* path = nullptr;
            // fontconfig answers every family with its best guess: only the family asked for.
            if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name &&
                std::string_view(reinterpret_cast<const char*>(name)) == family &&
                FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
                files.emplace_back(reinterpret_cast<const char*>(path));
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    return files;
}

// The palettes' characters that none of `files` has a glyph for.
std::vector<char32_t> palette_characters_lacking(const std::vector<std::string>& files) {
    std::vector<char32_t> lacking;
    for (const CharacterCategory& category : character_categories()) {
        for (std::size_t at = 0; at < category.characters.size();) {
            char32_t c = unicode::decode(category.characters, at);
            if (c <= 0xFFFF) lacking.push_back(c);
        }
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return {};
    for (const std::string& file : files) {
        FT_Face face = nullptr;
        if (FT_New_Face(library, file.c_str(), 0, &face) != 0) continue;
        std::erase_if(lacking, [face](char32_t c) { return FT_Get_Char_Index(face, c) != 0; });
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return lacking;
}

void build_ui_font(ImFontAtlas& atlas, float scale) {
    static ImVector<ImWchar> ranges;  // must outlive the atlas build
    static std::vector<std::pair<std::string, std::vector<ImWchar>>> rare;  // fonts for single characters
    if (ranges.empty()) {
        ImFontGlyphRangesBuilder builder;
        builder.AddRanges(atlas.GetGlyphRangesDefault());
        builder.AddText(UI_EXTRA_CHARACTERS);
        builder.AddRanges(UI_DOCUMENT_RANGES);
        // The palettes' characters, wherever they are (the menus show them as labels).
        for (const CharacterCategory& category : character_categories())
            builder.AddText(category.characters.data(), category.characters.data() + category.characters.size());
        builder.BuildRanges(&ranges);
    }
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    std::string file = ui_font_file();
    ImFont* font = nullptr;
    if (!file.empty()) {
        font = atlas.AddFontFromFileTTF(file.c_str(), UI_FONT_SIZE * scale, nullptr, ranges.Data);
    }
    if (font) {
        // Merged fonts add only the characters that the fonts before them lack.
        ImFontConfig merge;
        merge.MergeMode = true;
        std::vector<std::string> files{file};
        for (const std::string& fallback : ui_fallback_files()) {
            if (fallback == file) continue;
            atlas.AddFontFromFileTTF(fallback.c_str(), UI_FONT_SIZE * scale, &merge, ranges.Data);
            files.push_back(fallback);
        }
        // The few palette characters those lack (CJK brackets, say) come from whatever
        // font fontconfig finds for each, as in the text area.
        if (rare.empty()) {
            FontFallback fallback;
            for (char32_t c : palette_characters_lacking(files)) {
                std::optional<FontFallback::Found> found = fallback.find(c);
                if (!found || found->face_index != 0) continue;
                auto it = std::find_if(rare.begin(), rare.end(), [&](const auto& r) { return r.first == found->path; });
                if (it == rare.end()) it = rare.insert(rare.end(), {found->path, {}});
                it->second.push_back(static_cast<ImWchar>(c));
                it->second.push_back(static_cast<ImWchar>(c));
            }
            for (auto& [path, chars] : rare) chars.push_back(0);
        }
        for (const auto& [path, chars] : rare)
            atlas.AddFontFromFileTTF(path.c_str(), UI_FONT_SIZE * scale, &merge, chars.data());
    }
    if (!font) {
        std::fprintf(stderr, "Orvek-Editor: Schrift DejaVu Sans nicht gefunden, "
                             "die eingebaute Schrift wird benutzt.\n");
        ImFontConfig config;
        config.SizePixels = 13.0f * scale;  // the built-in font's own size
        atlas.AddFontDefault(&config);
    }
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);  // builds the atlas
}

void map_keys(ImGuiIO& io) {
    auto k = [](Key key) { return static_cast<int>(key); };
    io.KeyMap[ImGuiKey_Tab] = k(Key::Tab);
    io.KeyMap[ImGuiKey_LeftArrow] = k(Key::Left);
    io.KeyMap[ImGuiKey_RightArrow] = k(Key::Right);
    io.KeyMap[ImGuiKey_UpArrow] = k(Key::Up);
    io.KeyMap[ImGuiKey_DownArrow] = k(Key::Down);
    io.KeyMap[ImGuiKey_PageUp] = k(Key::PageUp);
    io.KeyMap[ImGuiKey_PageDown] = k(Key::PageDown);
    io.KeyMap[ImGuiKey_Home] = k(Key::Home);
    io.KeyMap[ImGuiKey_End] = k(Key::End);
    io.KeyMap[ImGuiKey_Insert] = k(Key::Insert);
    io.KeyMap[ImGuiKey_Delete] = k(Key::Delete);
    io.KeyMap[ImGuiKey_Backspace] = k(Key::Backspace);
    io.KeyMap[ImGuiKey_Space] = k(Key::Space);
    io.KeyMap[ImGuiKey_Enter] = k(Key::Enter);
    io.KeyMap[ImGuiKey_Escape] = k(Key::Escape);
    io.KeyMap[ImGuiKey_KeyPadEnter] = k(Key::KeypadEnter);
    io.KeyMap[ImGuiKey_A] = k(Key::A);
    io.KeyMap[ImGuiKey_C] = k(Key::C);
    io.KeyMap[ImGuiKey_V] = k(Key::V);
    io.KeyMap[ImGuiKey_X] = k(Key::X);
    io.KeyMap[ImGuiKey_Y] = k(Key::Y);
    io.KeyMap[ImGuiKey_Z] = k(Key::Z);
}

static_assert(MOUSE_CURSOR_CROSSHAIR == ImGuiMouseCursor_COUNT, "the crosshair follows ImGui's cursors");

SDL_SystemCursor sdl_cursor(ImGuiMouseCursor cursor) {
    switch (cursor) {
        case ImGuiMouseCursor_TextInput: return SDL_SYSTEM_CURSOR_IBEAM;
        case ImGuiMouseCursor_ResizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
        case ImGuiMouseCursor_ResizeNS: return SDL_SYSTEM_CURSOR_SIZENS;
        case ImGuiMouseCursor_ResizeEW: return SDL_SYSTEM_CURSOR_SIZEWE;
        case ImGuiMouseCursor_ResizeNESW: return SDL_SYSTEM_CURSOR_SIZENESW;
        case ImGuiMouseCursor_ResizeNWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
        case ImGuiMouseCursor_Hand: return SDL_SYSTEM_CURSOR_HAND;
        case ImGuiMouseCursor_NotAllowed: return SDL_SYSTEM_CURSOR_NO;
        case MOUSE_CURSOR_CROSSHAIR: return SDL_SYSTEM_CURSOR_CROSSHAIR;
        default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

std::string sdl_error() { return SDL_GetError(); }

}  // namespace

Frame::Frame(FrameOptions options)
    : options_(std::move(options)),
      impl_(std::make_unique<Impl>()),
      redraw_(std::make_shared<RedrawHandle::Shared>()),
      start_(std::chrono::steady_clock::now()),
      last_frame_time_(start_) {
    impl_->alive = std::make_shared<Frame*>(this);
}

Result<std::unique_ptr<Frame>> Frame::create(FrameOptions options) {
    std::unique_ptr<Frame> frame(new Frame(std::move(options)));
    if (auto ok = frame->init(); !ok) return failure(ok.error());
    return frame;
}

Result<void> Frame::init() {
    if (!options_.headless) {
        // Xlib converts window titles through the character type locale: in the "C"
        // locale a title with an en dash never reaches _NET_WM_NAME. Only the character
        // type changes; numbers keep their C formatting.
        const char* locale = std::setlocale(LC_CTYPE, "");
        if (!locale || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
            std::setlocale(LC_CTYPE, "C.UTF-8");
        }
    }
    SDL_SetHint(SDL_HINT_APP_NAME, options_.app_name.c_str());
    // The frame needs X11 (window properties, GTK beside it). When the X server cannot
    // be reached, starting fails with a message instead of SDL falling back to a driver
    // without windows on the screen. SDL_VIDEODRIVER still overrides this.
    if (!options_.headless) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    Uint32 systems = options_.headless ? SDL_INIT_EVENTS : SDL_INIT_VIDEO | SDL_INIT_EVENTS;
    if (SDL_Init(systems) != 0) {
        return failure("Die Bedienoberfläche konnte nicht gestartet werden: " + sdl_error());
    }
    impl_->sdl_started = true;
    redraw_->event_type = SDL_RegisterEvents(2);
    if (redraw_->event_type == static_cast<std::uint32_t>(-1)) {
        redraw_->event_type = 0;
    } else {
        impl_->gtk_wake_event = redraw_->event_type + 1;
    }
    impl_->frame_log = std::getenv("ORVEK_FRAME_LOG");

    if (!options_.no_store) {
        auto folder = options_.store_folder ? options_.store_folder : KvStore::default_folder();
        if (folder) store_ = KvStore::load(*folder);
    }
    if (!options_.headless) start_x11();
    if (!options_.headless) {
        atspi_ = AtspiBus::start(
            *accessibility_,
            [type = impl_->gtk_wake_event] {
                if (type == 0) return;
                SDL_Event event{};
                event.type = type;
                SDL_PushEvent(&event);
            },
            [handle = redraw_handle()] { handle.request(); });
    }

    impl_->scale = options_.ui_scale.value_or(options_.headless ? 1.0f : desktop_scale());
    if (!(impl_->scale > 0) || !std::isfinite(impl_->scale)) impl_->scale = 1;
    build_ui_font(impl_->atlas, impl_->scale);

    if (!options_.headless) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
        SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
    }
    Viewport& root = create_viewport(ROOT_VIEWPORT, options_.app_name, options_.initial_size);
    if (!options_.headless && !root.window) {
        return failure("Das Fenster konnte nicht geöffnet werden: " + sdl_error());
    }
    return {};
}

Frame::~Frame() {
    *impl_->alive = nullptr;  // GTK's answers from now on find no frame
    atspi_.reset();           // its wake-ups would reach a closed SDL
    if (gtk_started()) {
        gtk_set_waker(nullptr);  // its wake-ups would reach a closed SDL
        gtk_withdraw_primary();  // a selection goes with its program
        gtk_store_clipboard();   // what was copied stays for other programs
    }
    if (impl_->frame_log) {
        std::ofstream log(impl_->frame_log);
        for (const auto& f : impl_->frame_times) log << f.time << ' ' << f.cpu_ms << ' ' << f.presented << '\n';
        log << "exit " << time() << '\n';
    }
    // Secondary windows first: the root's renderer owns the shared font texture.
    while (viewports_.size() > 1) {
        destroy_viewport(*viewports_.back());
        viewports_.pop_back();
    }
    if (!viewports_.empty()) {
        destroy_viewport(*viewports_.front());
        viewports_.clear();
    }
    for (SDL_Cursor* cursor : impl_->cursors) {
        if (cursor) SDL_FreeCursor(cursor);
    }
    if (impl_->gl) SDL_GL_DeleteContext(impl_->gl);
    if (impl_->sdl_started) SDL_Quit();
}

void Frame::start_x11() {
    // GTK starts on first use (the clipboard, a dialog): its start costs about 45 ms
    // and an X connection, and gtk_ready() puts our X error handler back after it.
    gtk_set_program_class(options_.app_id);
    install_x_error_handler();
    watch_x11_events();
    if (!store_) return;
    auto stored = store_->get(MAIN_WINDOW_KEY);
    auto rect = stored ? decode_window_rect(*stored) : std::nullopt;
    if (!rect) return;
    std::vector<WindowRect> areas;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(i, &usable) == 0) {
            areas.push_back({usable.x, usable.y, usable.w, usable.h});
        }
    }
    impl_->root_rect = keep_on_screen(*rect, areas);
}

SDL_Window* Frame::open_native_window(ViewportId id, const std::string& title, Size size,
                                      std::optional<WindowRect> at, const ViewportOptions& options) {
    // Without a window manager's report, the height of a usual title bar.
    constexpr int DEFAULT_TITLE_BAR = 28;
    int x = SDL_WINDOWPOS_UNDEFINED;
    int y = SDL_WINDOWPOS_UNDEFINED;
    int width = to_pixels(size.width);
    int height = to_pixels(size.height);
    if (!at && id == ROOT_VIEWPORT) at = impl_->root_rect;
    SDL_Window* previous = viewports_.empty() ? nullptr : viewports_.back()->window;
    Viewport* owner = options.owner ? find(*options.owner) : nullptr;
    if (!at && owner && owner->window) {
        // Beside the owner's frame, so that it covers none of the owner's text.
        WindowRect frame_rect;
        SDL_GetWindowPosition(owner->window, &frame_rect.x, &frame_rect.y);
        SDL_GetWindowSize(owner->window, &frame_rect.width, &frame_rect.height);
        int top = 0, left = 0, bottom = 0, right = 0;
        SDL_GetWindowBordersSize(owner->window, &top, &left, &bottom, &right);
        frame_rect.x -= left;
        frame_rect.y -= top;
        frame_rect.width += left + right;
        frame_rect.height += top + bottom;
        int display = SDL_GetWindowDisplayIndex(owner->window);
        SDL_Rect usable;
        if (display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0) {
            // The new window's own frame: the owner's borders, a title bar above it.
            // Where no side has room, the owner's scroll bar (ImGui's, inside the
            // window's padding) and its right border stay clear.
            const ImGuiStyle defaults;  // the windows keep ImGui's scroll bar and padding
            const int scroll_bar = to_pixels(defaults.ScrollbarSize + defaults.WindowPadding.x + 2);
            WindowRect place = beside(frame_rect, width + left + right, height + top + bottom,
                                      {usable.x, usable.y, usable.w, usable.h}, 8, scroll_bar + right);
            x = place.x + left;
            y = place.y + top;
        }
    } else if (at) {
        x = at->x;
        y = at->y;
        width = at->width;
        height = at->height;
    } else if (previous) {
        WindowRect last;
        SDL_GetWindowPosition(previous, &last.x, &last.y);
        SDL_GetWindowSize(previous, &last.width, &last.height);
        int display = SDL_GetWindowDisplayIndex(previous);
        SDL_Rect usable;
        if (display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0) {
            int title_bar = 0;
            SDL_GetWindowBordersSize(previous, &title_bar, nullptr, nullptr, nullptr);
            WindowRect next = cascade_after(last, width, height, {usable.x, usable.y, usable.w, usable.h},
                                            title_bar > 0 ? title_bar : DEFAULT_TITLE_BAR);
            x = next.x;
            y = next.y;
            width = next.width;
            height = next.height;
        }
    }
    // Hidden until the class and title are set: window managers read them when the
    // window is mapped.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (options.always_on_top) flags |= SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_UTILITY;
    SDL_Window* window = SDL_CreateWindow(title.c_str(), x, y, width, height, flags);
    if (!window) return nullptr;
    set_x11_class(window, options_.app_id);
    set_x11_title(window, title);
    if (owner) set_x11_tool_window(window, owner->window);
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, options.take_focus ? "0" : "1");
    SDL_ShowWindow(window);
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "0");
    // Without a window manager SDL gives a window it shows the keyboard itself.
    if (owner && owner->window && owner->incoming.focused) SDL_SetWindowInputFocus(owner->window);
    return window;
}

bool Frame::gtk_running() {
    if (options_.headless || !gtk_started()) return false;
    if (!impl_->gtk_watched && impl_->gtk_wake_event != 0) {
        impl_->gtk_watched = true;
        gtk_set_waker([type = impl_->gtk_wake_event] {
            SDL_Event event{};
            event.type = type;
            SDL_PushEvent(&event);
        });
    }
    return true;
}

void Frame::replace_lost_windows() {
    for (const auto& v : viewports_) {
        if (!v->lost) continue;
        v->lost = false;
        SDL_Window* old = v->window;
        if (!old) continue;
        WindowRect at;
        SDL_GetWindowPosition(old, &at.x, &at.y);
        SDL_GetWindowSize(old, &at.width, &at.height);
        std::fprintf(stderr, "Orvek-Editor: Ein Fenster wurde von außen zerstört und wird neu "
                             "geöffnet.\n");
        SDL_Window* fresh = open_native_window(v->id, v->title, v->size, at);
        if (!fresh) {
            std::fprintf(stderr, "Orvek-Editor: Fenster: %s\n", SDL_GetError());
            continue;
        }
        v->window = fresh;
        v->presented.forget();
        v->sdl_id = SDL_GetWindowID(fresh);
        if (impl_->gl) {
            SDL_GL_MakeCurrent(fresh, impl_->gl);
            SDL_GL_SetSwapInterval(1);
        }
        SDL_DestroyWindow(old);  // its X window is gone: the errors of this are logged
        v->incoming.focused = false;
        v->incoming.pointer.reset();
        if (impl_->has_pointer_owner && impl_->pointer_owner == v->id) {
            impl_->has_pointer_owner = false;
        }
        impl_->text_input_rect.reset();
        extra_frames_ = std::max(extra_frames_, 2);
    }
}

Frame::Viewport* Frame::find(ViewportId id) const {
    for (const auto& v : viewports_) {
        if (v->id == id) return v.get();
    }
    return nullptr;
}

Frame::Viewport& Frame::create_viewport(ViewportId id, std::string_view title, Size size,
                                       const ViewportOptions& options) {
    auto viewport = std::make_unique<Viewport>();
    Viewport& v = *viewport;
    v.id = id;
    v.title = std::string(title);
    v.size = size;
    v.translator.set_scale(impl_->scale);
    if (!options_.headless) {
        std::optional<WindowRect> at;
        if (auto place = impl_->places.find(id); place != impl_->places.end()) {
            at = place->second;
            impl_->places.erase(place);
        }
        v.window = open_native_window(id, v.title, size, at, options);
        if (v.window) {
            v.sdl_id = SDL_GetWindowID(v.window);
            int w = 0, h = 0;
            SDL_GetWindowSize(v.window, &w, &h);
            if (w > 0 && h > 0) v.size = to_points(w, h);
            if (!impl_->gl) {
                impl_->gl = SDL_GL_CreateContext(v.window);
                if (!impl_->gl) {
                    std::fprintf(stderr, "Orvek-Editor: OpenGL: %s\n", SDL_GetError());
                    SDL_DestroyWindow(v.window);
                    v.window = nullptr;
                }
            }
            if (v.window) {
                SDL_GL_MakeCurrent(v.window, impl_->gl);
                SDL_GL_SetSwapInterval(1);
            }
        }
    } else {
        v.sdl_id = impl_->next_headless_id++;
        // Headless, the first window gets the focus as from a window manager.
        v.incoming.focused = viewports_.empty();
    }

    ImGuiContext* previous = ImGui::GetCurrentContext();
    v.imgui = ImGui::CreateContext(&impl_->atlas);
    ImGui::SetCurrentContext(v.imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(v.size.width, v.size.height);
    io.DisplayFramebufferScale = ImVec2(impl_->scale, impl_->scale);
    io.FontGlobalScale = 1.0f / impl_->scale;
    io.BackendPlatformName = "orvek_frame";
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    io.ClipboardUserData = this;
    // ImGui's text fields read the text that came with the paste they take; reading the
    // clipboard here would wait for its owner inside the frame.
    io.GetClipboardTextFn = [](void* user) -> const char* {
        auto* frame = static_cast<Frame*>(user);
        for (const auto& v : frame->viewports_) {
            if (v->imgui == ImGui::GetCurrentContext()) return v->feed.pasted().c_str();
        }
        return "";
    };
    io.SetClipboardTextFn = [](void* user, const char* text) {
        static_cast<Frame*>(user)->set_clipboard_text(text ? text : "");
    };
    map_keys(io);
    apply_style(ImGui::GetStyle());
    if (v.window && impl_->gl) {
        ImGui_ImplOpenGL3_Init("#version 130");
        ImGui_ImplOpenGL3_CreateDeviceObjects();
        if (!impl_->font_texture) {
            impl_->font_texture = impl_->atlas.TexID;  // the root's renderer owns it
        } else {
            // Every renderer makes its own copy of the atlas texture and would leave
            // the shared atlas pointing at it; drop the copy and keep the root's.
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            impl_->atlas.SetTexID(impl_->font_texture);
        }
    }
    ImGui::SetCurrentContext(previous);
    viewports_.push_back(std::move(viewport));
    extra_frames_ = std::max(extra_frames_, 2);  // ImGui sizes new windows in two frames
    return v;
}

void Frame::destroy_viewport(Viewport& v) {
    if (v.imgui) {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(v.imgui);
        if (v.window && impl_->gl) {
            SDL_GL_MakeCurrent(v.window, impl_->gl);
            v.kept.release();
            ImGui_ImplOpenGL3_Shutdown();
            // Shutting a renderer down clears the shared atlas' texture id.
            impl_->atlas.SetTexID(v.id == ROOT_VIEWPORT ? nullptr : impl_->font_texture);
        }
        ImGui::DestroyContext(v.imgui);
        ImGui::SetCurrentContext(previous == v.imgui ? nullptr : previous);
        v.imgui = nullptr;
    }
    if (v.window) {
        SDL_DestroyWindow(v.window);
        v.window = nullptr;
    }
    if (impl_->has_pointer_owner && impl_->pointer_owner == v.id) impl_->has_pointer_owner = false;
}

void Frame::route(const SDL_Event& event) {
    if (redraw_->event_type != 0 && event.type == redraw_->event_type) {
        redraw_->queued = false;
        redraw_requested_ = true;
        return;
    }
    if (impl_->gtk_wake_event != 0 && event.type == impl_->gtk_wake_event) return;  // step pumps GTK
    if (unsigned long destroyed = x11_destroyed_window(event)) {
        for (const auto& v : viewports_) {
            if (v->window && x11_window(v->window) == destroyed) v->lost = true;
        }
        redraw_requested_ = true;
        return;
    }
    auto by_sdl_id = [this](std::uint32_t sdl_id) -> Viewport* {
        for (const auto& v : viewports_) {
            if (v->sdl_id == sdl_id) return v.get();
        }
        return nullptr;
    };
    Viewport* target = nullptr;
    switch (event.type) {
        case SDL_QUIT:
            // The last window was closed by the system: handled as the main window's
            // close request, which the application may cancel.
            viewports_.front()->incoming.close_requested = true;
            redraw_requested_ = true;
            return;
        case SDL_KEYDOWN: case SDL_KEYUP:
            target = by_sdl_id(event.key.windowID);
            break;
        case SDL_TEXTINPUT:
            target = by_sdl_id(event.text.windowID);
            break;
        case SDL_TEXTEDITING:
            target = by_sdl_id(event.edit.windowID);
            break;
        case SDL_MOUSEMOTION: case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: {
            std::uint32_t id = event.type == SDL_MOUSEMOTION ? event.motion.windowID
                                                             : event.button.windowID;
            // The window that got a press owns the pointer until the release.
            if (impl_->has_pointer_owner) {
                target = find(impl_->pointer_owner);
            } else {
                target = by_sdl_id(id);
            }
            if (target && event.type == SDL_MOUSEBUTTONDOWN) {
                impl_->pointer_owner = target->id;
                impl_->has_pointer_owner = true;
            }
            if (event.type == SDL_MOUSEBUTTONUP && target) {
                Uint32 still = options_.headless ? 0 : SDL_GetMouseState(nullptr, nullptr);
                still &= ~SDL_BUTTON(event.button.button);
                if (still == 0) impl_->has_pointer_owner = false;
            }
            break;
        }
        case SDL_MOUSEWHEEL:
            target = by_sdl_id(event.wheel.windowID);
            break;
        case SDL_WINDOWEVENT:
            target = by_sdl_id(event.window.windowID);
            if (target && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                target->size = to_points(event.window.data1, event.window.data2);
            }
            // Without a compositor the X server does not keep a window's pixels: what
            // shows it again draws it again, however like the last frame it is.
            if (target && (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN ||
                           event.window.event == SDL_WINDOWEVENT_RESTORED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                           event.window.event == SDL_WINDOWEVENT_MAXIMIZED)) {
                target->presented.forget();
            }
            break;
        default:
            return;
    }
    if (!target) {
        // Keyboard events without a focused window carry id 0: give them to the window
        // we last knew focused, else the main window.
        bool keyboard = event.type == SDL_KEYDOWN || event.type == SDL_KEYUP ||
                        event.type == SDL_TEXTINPUT || event.type == SDL_TEXTEDITING;
        if (!keyboard) return;
        target = viewports_.front().get();
        for (const auto& v : viewports_) {
            if (v->incoming.focused) target = v.get();
        }
    }
    // The window's input passes its paste queue: what comes after a paste whose text is
    // on its way waits for it.
    std::size_t passed = target->incoming.events.size();
    auto pass_new = [&] {
        // The translator may take back events it appended before (the menu key of an Alt
        // tap that was the start of Alt+Tab), some of them passed already.
        passed = std::min(passed, target->incoming.events.size());
        std::vector<Event> fresh(std::make_move_iterator(target->incoming.events.begin() + static_cast<long>(passed)),
                                 std::make_move_iterator(target->incoming.events.end()));
        target->incoming.events.resize(passed);
        for (Event& e : fresh) target->pastes.add(std::move(e), target->incoming.events);
        passed = target->incoming.events.size();
    };
    auto paste = [&](PasteSource source, std::optional<Point> at) {
        pass_new();
        request_paste(*target, source, at);
        passed = target->incoming.events.size();
    };
    target->translator.translate(event, target->incoming, paste);
    pass_new();
    redraw_requested_ = true;
}

void Frame::request_paste(Viewport& v, PasteSource source, std::optional<Point> at) {
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t serial = v.pastes.request(at, now);
    const ViewportId id = v.id;
    // Arrives from a later gtk_pump, between frames (or at once when the text is ours).
    auto arrived = [alive = std::weak_ptr<Frame*>(impl_->alive), id, serial](std::string text) {
        std::shared_ptr<Frame*> frame = alive.lock();
        if (!frame || !*frame) return;
        Viewport* target = (*frame)->find(id);
        if (!target) return;  // the window closed meanwhile
        target->pastes.deliver(serial, std::move(text), target->incoming.events);
        (*frame)->redraw_requested_ = true;
    };
    if (options_.headless) {
        std::string text = impl_->clipboard;
        if (source == PasteSource::Primary) text = own_selection_text().value_or(std::string());
        arrived(std::move(text));
        return;
    }
    if (gtk_request_text(source, arrived)) {
        gtk_running();  // GTK's answer wakes the loop
        // The input behind the paste waits for it only so long.
        if (auto deadline = v.pastes.deadline(); deadline && (!redraw_at_ || *deadline < *redraw_at_))
            redraw_at_ = *deadline;
        return;
    }
    // Without GTK, SDL reads the selection itself (waiting for its owner, but without
    // running anything of ours meanwhile).
    char* text = nullptr;
    if (source == PasteSource::Clipboard) {
        text = SDL_GetClipboardText();
    } else {
        text = SDL_GetPrimarySelectionText();
    }
    std::string out = text ? text : "";
    SDL_free(text);
    arrived(std::move(out));
}

std::optional<std::string> Frame::own_selection_text() const {
    if (!impl_->primary_owner || !impl_->selection_source) return std::nullopt;
    return impl_->selection_source(*impl_->primary_owner);
}

void Frame::release_waiting_input() {
    const auto now = std::chrono::steady_clock::now();
    for (const auto& v : viewports_) {
        std::size_t before = v->incoming.events.size();
        v->pastes.release_overdue(now, v->incoming.events);
        if (v->incoming.events.size() != before) redraw_requested_ = true;
        if (auto deadline = v->pastes.deadline(); deadline && (!redraw_at_ || *deadline < *redraw_at_))
            redraw_at_ = *deadline;
    }
}

void Frame::pump_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) route(event);
}

namespace {

// Hands the free pages of the C library's heap back to the system. glibc keeps freed
// blocks mapped for reuse (and, after a large block is freed, serves blocks of up to
// 32 MiB from the heap), so without this a process that once held a large search result
// or a replaced copy of a document stays that large.
void release_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// The longest wait for SDL events while a GTK window is open.
constexpr std::chrono::milliseconds GTK_PUMP_INTERVAL{12};
}  // namespace

bool Frame::frame_due() const {
    if (redraw_requested_ || extra_frames_ > 0) return true;
    if (redraw_at_ && std::chrono::steady_clock::now() >= *redraw_at_) return true;
    for (const auto& v : viewports_) {
        if (v->feed.pending()) return true;
    }
    return false;
}

bool Frame::step(FrameApp& app, std::chrono::milliseconds max_wait) {
    // GTK's main context: dialogs' answers, clipboard requests of other programs and
    // parts of incremental transfers. Its watcher thread wakes the wait below when GTK's
    // connection has input; while a dialog is open the wait stays short as well.
    // GTK with more work waiting (a print) is pumped again right after this turn.
    bool gtk_busy = gtk_running() && gtk_pump();
    // Questions of assistive technologies are answered between frames.
    if (atspi_) atspi_->pump();
    if (gtk_windows_open()) max_wait = std::min(max_wait, GTK_PUMP_INTERVAL);
    if (gtk_busy) max_wait = std::chrono::milliseconds{0};
    if (!frame_due() && max_wait.count() > 0) {
        using std::chrono::milliseconds;
        const auto deadline = std::chrono::steady_clock::now() + max_wait;
        auto wait_until = [](std::chrono::steady_clock::time_point end, SDL_Event& event) {
            auto left = std::chrono::ceil<milliseconds>(end - std::chrono::steady_clock::now());
            return left.count() > 0 && SDL_WaitEventTimeout(&event, static_cast<int>(left.count())) != 0;
        };
        SDL_Event event;
        bool woken = false;
        // The wait is cut where the loop has been idle long enough to hand freed memory
        // back; it still ends only with an event or at `deadline`. The second, later
        // time catches what background threads free after the frames have stopped (the
        // search worker drops large results on its own thread).
        while (!woken && trims_done_ < 2) {
            const auto trim_at = last_activity_ + (trims_done_ == 0 ? IDLE_TRIM_DELAY : LATE_TRIM_DELAY);
            if (trim_at >= deadline) break;
            woken = wait_until(trim_at, event);
            if (!woken) {
                release_free_memory();
                ++trims_done_;
            }
        }
        if (!woken) woken = wait_until(deadline, event);
        if (woken) route(event);
    }
    pump_events();
    release_waiting_input();
    if (!frame_due()) return false;
    run_frame(app);
    return true;
}

void Frame::begin_frame() {
    auto now = std::chrono::steady_clock::now();
    float dt = std::chrono::duration<float>(now - last_frame_time_).count();
    last_frame_time_ = now;
    for (const auto& v : viewports_) {
        v->input.events = std::move(v->incoming.events);
        v->incoming.events.clear();
        v->input.modifiers = v->incoming.modifiers;
        v->input.pointer = v->incoming.pointer;
        v->input.focused = v->incoming.focused;
        v->input.close_requested = v->incoming.close_requested;
        v->incoming.close_requested = false;
        v->shown = false;
        v->rendered = false;
        v->close_cancelled = false;
        if (v->imgui) {
            ImGui::SetCurrentContext(v->imgui);
            ImGui::GetIO().DeltaTime = dt > 0 ? std::min(dt, 1.0f) : 1.0f / 60.0f;
        }
    }
    ImGui::SetCurrentContext(nullptr);
}

void Frame::run_frame(FrameApp& app) {
    auto started = std::chrono::steady_clock::now();
    bool had_input = false;
    for (const auto& v : viewports_) had_input = had_input || !v->incoming.events.empty();
    // A frame due only to its timer (the caret's blink) is no activity: otherwise the
    // memory handed back after activity would wait until the caret stopped blinking.
    const bool timed_only = !had_input && !redraw_requested_ && extra_frames_ == 0 && redraw_at_ &&
                            started >= *redraw_at_;
    if (!timed_only) {
        trims_done_ = 0;
        last_activity_ = started;
    }
    redraw_requested_ = false;
    if (redraw_at_ && started >= *redraw_at_) redraw_at_.reset();
    if (extra_frames_ > 0) --extra_frames_;
    if (had_input) extra_frames_ = std::max(extra_frames_, 1);  // let hover states settle
    ++frame_number_;
    if (impl_->frame_log) {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        double cpu = static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
        impl_->frame_times.push_back({time(), cpu - impl_->thread_cpu_ms, 0});
        impl_->thread_cpu_ms = cpu;
    }
    impl_->blink = desktop_caret_blink();
    replace_lost_windows();
    begin_frame();
    in_frame_ = true;
    accessibility_->begin_frame();
    // Actions asked for by assistive technologies, before the widgets that report them
    // may change.
    for (auto& call : accessibility_->take_calls()) call();
    app.update(*this);
    accessibility_->end_frame();
    if (atspi_) atspi_->flush();
    in_frame_ = false;
    end_frame();
    render();
    last_frame_ms_ = std::chrono::duration<double, std::milli>(
                         std::chrono::steady_clock::now() - started).count();
}

WindowInput& Frame::input(ViewportId id) {
    if (Viewport* v = find(id)) return v->input;
    static thread_local WindowInput empty;
    empty = WindowInput{};
    return empty;
}

void Frame::show_viewport(ViewportId id, std::string_view title, Size size,
                          const std::function<void()>& content) {
    show_viewport(id, title, size, ViewportOptions{}, content);
}

std::optional<Size> Frame::monitor_size(ViewportId id) const {
    Viewport* v = find(id);
    if (!v || !v->window) return std::nullopt;
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(v->window), &bounds) != 0) return std::nullopt;
    return to_points(bounds.w, bounds.h);
}

void Frame::show_viewport(ViewportId id, std::string_view title, Size size, const ViewportOptions& options,
                          const std::function<void()>& content) {
    Viewport* v = find(id);
    if (!v) {
        v = &create_viewport(id, title, size, options);
        if (!options_.headless && !v->window) {
            std::fprintf(stderr, "Orvek-Editor: Fenster: %s\n", SDL_GetError());
        }
    }
    if (v->shown) return;  // one showing per frame
    v->shown = true;
    if (options.follow_size && (!v->requested || v->requested->width != size.width ||
                                v->requested->height != size.height)) {
        v->requested = size;
        if (auto monitor = monitor_size(id)) {
            size.width = std::min(size.width, monitor->width);
            size.height = std::min(size.height, monitor->height);
        }
        if (v->window) {
            SDL_SetWindowSize(v->window, to_pixels(size.width), to_pixels(size.height));
        } else {
            v->size = size;
        }
    }
    ++v->frames_alive;
    if (v->title != title) {
        v->title = std::string(title);
        if (v->window) {
            SDL_SetWindowTitle(v->window, v->title.c_str());
            set_x11_title(v->window, v->title);
        }
    }
    if (accessibility_->active()) {
        AccessibleInfo info;
        info.role = options.owner ? AccessibleRole::Window : AccessibleRole::Frame;
        info.name = v->title;
        info.states.set(AccessibleState::Showing).set(AccessibleState::Visible).set(AccessibleState::Enabled)
            .set(AccessibleState::Sensitive).set(AccessibleState::Active, v->input.focused);
        accessibility_->report(window_node(id), ACCESSIBLE_ROOT, std::move(info));
    }

    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(v->imgui);
    ImGuiIO& io = ImGui::GetIO();
    for (const Event& event : v->input.events) v->feed.push(event);
    v->feed.hold(v->input.modifiers);
    if (v->feed.apply(io)) redraw_requested_ = true;  // the rest follows next frame

    Size points = v->size;
    if (v->window) {
        int w = 0, h = 0, dw = 0, dh = 0;
        SDL_GetWindowSize(v->window, &w, &h);
        SDL_GL_GetDrawableSize(v->window, &dw, &dh);
        points = to_points(w, h);
        v->size = points;
        if (w > 0 && h > 0) {
            // the drawable may have more pixels than the window (SDL's own high-density mode)
            io.DisplayFramebufferScale = ImVec2(static_cast<float>(dw) / static_cast<float>(w) * impl_->scale,
                                                static_cast<float>(dh) / static_cast<float>(h) * impl_->scale);
        }
    }
    io.DisplaySize = ImVec2(points.width, points.height);
    bool hovered = v->input.pointer.has_value();
    if (hovered) {
        io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
    } else {
        io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    }
    if (v->window && impl_->gl) {
        SDL_GL_MakeCurrent(v->window, impl_->gl);
        ImGui_ImplOpenGL3_NewFrame();
    }
    io.ConfigInputTextCursorBlink = imgui_caret_blinks(impl_->blink);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("##viewport", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoNavFocus);
    ImGui::PopStyleVar(3);
    set_accessible_window(accessibility_.get(), window_node(id));
    if (content) content();
    set_accessible_window(nullptr, 0);
    ImGui::End();
    ImGui::Render();
    v->rendered = true;
    // A scroll asked for in this frame (the view following its caret after Page Down)
    // shows only in the next: this frame, with the caret moved and the text not yet
    // scrolled, is not worth drawing. A few in a row at most, so that something that
    // scrolls in every frame is still drawn.
    constexpr int MAX_FRAMES_HELD = 3;
    v->held = imgui_scroll_pending() && v->frames_held < MAX_FRAMES_HELD;
    v->frames_held = v->held ? v->frames_held + 1 : 0;
    if (v->held) extra_frames_ = std::max(extra_frames_, 1);
    // A few frames settle any change; content that changes ImGui's state in every frame
    // must not keep the loop running at full speed.
    constexpr int MAX_SETTLE_FRAMES = 8;
    bool unsettled = imgui_unsettled(v->settle);
    if (!unsettled || !v->input.events.empty()) v->settle_frames = 0;
    if (unsettled && v->settle_frames < MAX_SETTLE_FRAMES) {
        ++v->settle_frames;
        extra_frames_ = std::max(extra_frames_, 1);
    }
    if (v->input.focused) {
        if (auto change = imgui_caret_change_in(impl_->blink)) request_redraw_after(*change + 0.001);
    }
    if (hovered && v->window) {
        ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
        if (cursor != ImGuiMouseCursor_None) {
            auto& c = impl_->cursors[static_cast<std::size_t>(cursor)];
            if (!c) c = SDL_CreateSystemCursor(sdl_cursor(cursor));
            if (c) SDL_SetCursor(c);
        }
    }
    ImGui::SetCurrentContext(previous);
}

void Frame::end_frame() {
    for (std::size_t i = 0; i < viewports_.size();) {
        Viewport& v = *viewports_[i];
        bool is_root = v.id == ROOT_VIEWPORT;
        bool closes = v.input.close_requested && !v.close_cancelled;
        if (is_root) {
            if (closes) quit_ = true;
            ++i;
            continue;
        }
        if (!v.shown || closes) {
            destroy_viewport(v);
            viewports_.erase(viewports_.begin() + static_cast<std::ptrdiff_t>(i));
            redraw_requested_ = true;
            continue;
        }
        ++i;
    }
}

void Frame::render() {
    // A window whose frame would look as the one it shows is neither drawn nor swapped.
    // Headless, the same comparison counts the frames a window would present.
    const bool draws = !options_.headless && impl_->gl;
    bool hook_ran = false;
    int presented = 0;
    for (const auto& v : viewports_) {
        if (!v->rendered || v->held || (draws && !v->window)) continue;
        ImGui::SetCurrentContext(v->imgui);
        ImDrawData* data = ImGui::GetDrawData();
        int dw = to_pixels(v->size.width), dh = to_pixels(v->size.height);
        if (v->window) SDL_GL_GetDrawableSize(v->window, &dw, &dh);
        if (!v->presented.differs(data, dw, dh)) continue;
        ++presented;
        if (!draws) continue;
        SDL_GL_MakeCurrent(v->window, impl_->gl);
        if (!hook_ran) {
            if (before_render_) before_render_();
            hook_ran = true;
        }
        // Drawn into the kept frame (only what changed), copied into the window; without
        // framebuffer objects straight into the window, whole.
        KeptFrame::Result kept = v->kept.draw(v->window, data, v->presented.damage(), dw, dh);
        if (kept == KeptFrame::Result::UNCHANGED || kept == KeptFrame::Result::PRESENTED) continue;
        if (kept == KeptFrame::Result::UNAVAILABLE) {
            glViewport(0, 0, dw, dh);
            glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            if (data) ImGui_ImplOpenGL3_RenderDrawData(data);
        }
        SDL_GL_SwapWindow(v->window);
    }
    ImGui::SetCurrentContext(nullptr);
    if (impl_->frame_log && !impl_->frame_times.empty()) impl_->frame_times.back().presented = presented;
}

std::uint64_t Frame::presented_frames(ViewportId id) const {
    Viewport* v = find(id);
    return v ? v->presented.count() : 0;
}

std::optional<double> Frame::timed_frame_in() const {
    if (!redraw_at_) return std::nullopt;
    return std::chrono::duration<double>(*redraw_at_ - std::chrono::steady_clock::now()).count();
}


void Frame::cancel_close(ViewportId id) {
    if (Viewport* v = find(id)) v->close_cancelled = true;
}

void Frame::close(ViewportId id) {
    if (Viewport* v = find(id)) {
        v->incoming.close_requested = true;
        redraw_requested_ = true;
    }
}

namespace {

std::string viewport_suffix(std::uint64_t viewport) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%016llx", static_cast<unsigned long long>(viewport));
    return suffix;
}

}  // namespace

std::string window_label(std::string_view shown, std::string_view key, std::uint64_t viewport) {
    return std::string(shown) + "###" + std::string(key) + viewport_suffix(viewport);
}

std::string hidden_label(std::string_view key, std::uint64_t viewport) {
    return "##" + std::string(key) + viewport_suffix(viewport);
}

void Frame::focus(ViewportId id, bool raise) {
    Viewport* v = find(id);
    if (!v) return;
    if (v->window) {
        if (raise) SDL_RaiseWindow(v->window);
        // Without a window manager raising does not move the focus; this does.
        SDL_SetWindowInputFocus(v->window);
        return;
    }
    // Headless: the focus moves at once, as a window manager would report it.
    for (const auto& other : viewports_) other->incoming.focused = false;
    v->incoming.focused = true;
    redraw_requested_ = true;
}

void Frame::minimize(ViewportId id) {
    Viewport* v = find(id);
    if (v && v->window) SDL_MinimizeWindow(v->window);
}

bool Frame::has_focus(ViewportId id) const {
    Viewport* v = find(id);
    return v && v->input.focused;
}

Size Frame::viewport_size(ViewportId id) const {
    Viewport* v = find(id);
    return v ? v->size : Size{};
}

bool Frame::viewport_exists(ViewportId id) const { return find(id) != nullptr; }

std::size_t Frame::viewport_count() const { return viewports_.size(); }

void Frame::request_redraw() { redraw_requested_ = true; }

void Frame::request_save() { save_requested_ = true; }

void Frame::request_redraw_after(double seconds) {
    if (seconds <= 0) {
        request_redraw();
        return;
    }
    auto at = std::chrono::steady_clock::now() +
              std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    if (!redraw_at_ || at < *redraw_at_) redraw_at_ = at;
}

void Frame::set_text_input_rect(ViewportId id, float x, float y, float width, float height) {
    if (options_.headless || !has_focus(id)) return;
    SDL_Rect rect{to_pixels(x), to_pixels(y), std::max(1, to_pixels(width)), std::max(1, to_pixels(height))};
    // The input method is told only of changes (it may be a message to another process).
    auto& last = impl_->text_input_rect;
    if (last && last->first == id && SDL_RectEquals(&last->second, &rect)) return;
    last = std::make_pair(id, rect);
    SDL_SetTextInputRect(&rect);
}

void Frame::set_clipboard_text(const std::string& text) {
    if (options_.headless) {
        impl_->clipboard = text;
        return;
    }
    // SDL writes the whole text into one X property, which the server refuses above its
    // request size; GTK transfers any size.
    if (gtk_set_clipboard_text(text)) {
        gtk_running();  // from now on GTK answers other programs while the loop sleeps
        return;
    }
    SDL_SetClipboardText(text.c_str());
}

void Frame::set_selection_source(std::function<std::optional<std::string>(ViewportId)> source) {
    impl_->selection_source = std::move(source);
}

void Frame::offer_selection(ViewportId id) {
    if (impl_->primary_owner == id && (options_.headless || gtk_owns_primary())) return;
    impl_->primary_owner = id;
    if (options_.headless) return;
    // The text is read only when asked for: selecting a large document copies nothing.
    auto text = [alive = std::weak_ptr<Frame*>(impl_->alive)]() -> std::optional<std::string> {
        std::shared_ptr<Frame*> frame = alive.lock();
        if (!frame || !*frame) return std::nullopt;
        return (*frame)->own_selection_text();
    };
    if (gtk_offer_primary(std::move(text))) gtk_running();  // GTK answers while the loop sleeps
}

void Frame::withdraw_selection(ViewportId id) {
    if (impl_->primary_owner != id) return;
    impl_->primary_owner.reset();
    if (!options_.headless && gtk_started()) gtk_withdraw_primary();
}

std::optional<ViewportId> Frame::selection_owner() const {
    if (!options_.headless && !gtk_owns_primary()) return std::nullopt;
    return impl_->primary_owner;
}

ImFontAtlas& Frame::ui_atlas() { return impl_->atlas; }

bool Frame::headless() const { return options_.headless; }

bool Frame::native_dialog_open() const { return !options_.headless && gtk_windows_open(); }

float Frame::ui_scale() const { return impl_->scale; }

int Frame::to_pixels(float points) const { return static_cast<int>(std::lround(points * impl_->scale)); }

Size Frame::to_points(int width, int height) const {
    return Size{static_cast<float>(width) / impl_->scale, static_cast<float>(height) / impl_->scale};
}

double Frame::time() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

SDL_Window* Frame::sdl_window(ViewportId id) const {
    Viewport* v = find(id);
    return v ? v->window : nullptr;
}

std::optional<WindowRect> Frame::viewport_rect(ViewportId id) const {
    Viewport* v = find(id);
    if (!v || !v->window) return std::nullopt;
    WindowRect rect;
    SDL_GetWindowPosition(v->window, &rect.x, &rect.y);
    SDL_GetWindowSize(v->window, &rect.width, &rect.height);
    return rect;
}

void Frame::place_viewport(ViewportId id, WindowRect rect) {
    if (options_.headless || rect.width < 1 || rect.height < 1) return;
    std::vector<WindowRect> areas;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(i, &usable) == 0) areas.push_back({usable.x, usable.y, usable.w, usable.h});
    }
    rect = keep_on_screen(rect, areas);
    Viewport* v = find(id);
    if (!v || !v->window) {
        impl_->places[id] = rect;
        return;
    }
    SDL_SetWindowSize(v->window, rect.width, rect.height);
    SDL_SetWindowPosition(v->window, rect.x, rect.y);
}

std::uint32_t Frame::sdl_window_id(ViewportId id) const {
    Viewport* v = find(id);
    return v ? v->sdl_id : 0;
}

ImGuiContext* Frame::imgui_context(ViewportId id) const {
    Viewport* v = find(id);
    return v ? v->imgui : nullptr;
}

void Frame::save(FrameApp& app) {
    if (!store_) return;
    SDL_Window* root = viewports_.empty() ? nullptr : viewports_.front()->window;
    // A maximised or full-screen main window keeps the rectangle it had before.
    if (root && !(SDL_GetWindowFlags(root) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN))) {
        WindowRect rect;
        SDL_GetWindowPosition(root, &rect.x, &rect.y);
        SDL_GetWindowSize(root, &rect.width, &rect.height);
        // The position is the frame's (title bar and borders included), as a window
        // manager places a new window at the requested position; the size is the inner
        // one, as it is asked for. Storing the inner position would move the window down
        // by its title bar at every start.
        int top = 0, left = 0;
        if (SDL_GetWindowBordersSize(root, &top, &left, nullptr, nullptr) == 0) {
            rect.x -= left;
            rect.y -= top;
        }
        if (rect.width > 0 && rect.height > 0) store_->set(MAIN_WINDOW_KEY, encode_window_rect(rect));
    }
    app.save(*store_);
    if (auto ok = store_->flush(); !ok) {
        std::fprintf(stderr, "Orvek-Editor: %s\n", ok.error().c_str());
    }
}

int Frame::run(FrameApp& app) {
    using clock = std::chrono::steady_clock;
    auto next_save = clock::now() + options_.save_interval;
    while (!quit_) {
        auto now = clock::now();
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_save - now);
        if (redraw_at_) {
            // Round up so that the timed frame is due when the wait ends.
            auto until = std::chrono::ceil<std::chrono::milliseconds>(*redraw_at_ - now);
            wait = std::min(wait, until);
        }
        wait = std::clamp(wait, std::chrono::milliseconds(1), options_.save_interval);
        step(app, wait);
        if (clock::now() >= next_save || std::exchange(save_requested_, false)) {
            save(app);
            next_save = clock::now() + options_.save_interval;
        }
    }
    save(app);
    return 0;
}

}  // namespace orvek::gui
