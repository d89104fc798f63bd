// The column selection in the editor view, in headless frames driven by real SDL events.
#include "editor/column_selection_view.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "../gui/fake_font.h"
#include "gui/frame.h"
#include "gui/text_edit.h"
#include "../document/make_document.h"

namespace orvek {
namespace {

using gui::ROOT_VIEWPORT;
using testing::make;

std::vector<ByteRange> carets(std::initializer_list<std::size_t> at) {
    std::vector<ByteRange> out;
    for (std::size_t p : at) out.emplace_back(p, p);
    return out;
}

// One editor in the main window of a headless frame with the fake font: characters 7
// points wide, rows 20 points high, the text's origin at the window's top left (the
// view's area starts one text margin left of the window).
class ColumnHarness : public gui::FrameApp {
public:
    explicit ColumnHarness(std::string_view text) {
        gui::FrameOptions options;
        options.headless = true;
        options.no_store = true;
        auto created = gui::Frame::create(options);
        EXPECT_TRUE(created.has_value()) << (created ? "" : created.error());
        frame = std::move(*created);
        layout.show_line_numbers = false;
        editor.document = make(text, 0);
        frame_now();
    }

    void update(gui::Frame& f) override {
        f.show_viewport(ROOT_VIEWPORT, "Test", {640, 400}, [&] {
            EditorViewContext context;
            context.viewport = ROOT_VIEWPORT;
            context.text_area = &text_area;
            context.input = &f.input(ROOT_VIEWPORT);
            context.text = &text;
            context.time = f.time();
            context.set_clipboard = [&](const std::string& s) {
                clipboard = s;
                f.set_clipboard_text(s);
            };
            context.repaint_after = [&](double) { repaint = true; };
            changed = show_editor(editor, context, ImRect(ImVec2(-TEXT_MARGIN, 0), ImVec2(640, 400)), layout,
                                  std::nullopt);
            cursor = ImGui::GetMouseCursor();
            text_carets = count_text_carets();
        });
        text.end_frame();
    }

    void frame_now() {
        repaint = false;
        frame->pump_events();
        frame->run_frame(*this);
    }

    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
    void key_event(SDL_Keycode sym, Uint16 mod, bool pressed) {
        SDL_Event e{};
        e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
        e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        push(e);
    }
    void key(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
        key_event(sym, mod, true);
        key_event(sym, mod, false);
    }
    void alt(bool held) { key_event(SDLK_LALT, held ? KMOD_NONE : KMOD_LALT, held); }
    void type(const char* s) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
        std::strncpy(e.text.text, s, sizeof e.text.text - 1);
        push(e);
    }
    void button(int x, int y, bool pressed, Uint8 which = SDL_BUTTON_LEFT) {
        SDL_Event e{};
        e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
        e.button.button = which;
        e.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        push(e);
    }
    void move(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
        e.motion.x = x;
        e.motion.y = y;
        push(e);
    }
    // A drag over three frames (press, move, release), with or without Alt held.
    void drag(ImVec2 from, ImVec2 to, bool with_alt) {
        if (with_alt) alt(true);
        move(static_cast<int>(from.x), static_cast<int>(from.y));
        button(static_cast<int>(from.x), static_cast<int>(from.y), true);
        frame_now();
        move(static_cast<int>(to.x), static_cast<int>(to.y));
        frame_now();
        button(static_cast<int>(to.x), static_cast<int>(to.y), false);
        if (with_alt) alt(false);
        frame_now();
    }
    // The same drag with the middle button and no modifier.
    void middle_drag(ImVec2 from, ImVec2 to) {
        move(static_cast<int>(from.x), static_cast<int>(from.y));
        button(static_cast<int>(from.x), static_cast<int>(from.y), true, SDL_BUTTON_MIDDLE);
        frame_now();
        move(static_cast<int>(to.x), static_cast<int>(to.y));
        frame_now();
        button(static_cast<int>(to.x), static_cast<int>(to.y), false, SDL_BUTTON_MIDDLE);
        frame_now();
    }
    gui::CursorRange range() const {
        return text_area.value_or(gui::TextEditState{}).range;
    }
    std::vector<ByteRange> ranges() const {
        return editor.column_selection ? editor.column_selection->ranges : std::vector<ByteRange>{};
    }

    std::unique_ptr<gui::Frame> frame;
    gui::TextSystem text{std::make_unique<gui::testing::FakeFonts>()};
    Editor editor;
    TextAreaState text_area;  // the window's text-area state
    Layout layout;
    std::string clipboard;
    bool changed = false;
    bool repaint = false;
    ImGuiMouseCursor cursor = ImGuiMouseCursor_Arrow;
    int text_carets = 0;  // carets the text area drew in the last frame

private:
    // The text area's caret is a rectangle 1.5 points wide in the text colour (dimmed
    // while the window has no focus); the column selection draws its carets as a line
    // of its own.
    static int count_text_carets() {
        const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text) & ~IM_COL32_A_MASK;
        int found = 0;
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            if (!window->Active) continue;
            const ImVector<ImDrawVert>& v = window->DrawList->VtxBuffer;
            for (int i = 0; i + 3 < v.Size; ++i) {
                const bool rect = v[i + 1].pos.x == v[i + 2].pos.x && v[i + 1].pos.y == v[i].pos.y &&
                                  v[i + 3].pos.x == v[i].pos.x && v[i + 3].pos.y == v[i + 2].pos.y;
                const bool caret_wide = std::abs(v[i + 2].pos.x - v[i].pos.x - 1.5f) < 0.01f;
                if (rect && caret_wide && (v[i].col & ~IM_COL32_A_MASK) == ink) ++found;
            }
        }
        return found;
    }
};

constexpr std::string_view FOUR_LINES = "eins\nzwei\ndrei\nvier";
constexpr std::string_view GRID = "abcdefghij\nklmnopqrst\nuvwxyzABCD";
const std::vector<ByteRange> BLOCK = {{2, 5}, {13, 16}, {24, 27}};

TEST(ColumnSelectionView, StraightDragGivesFourCaretsAndTypingIsOneUndoStep) {
    ColumnHarness h(FOUR_LINES);
    h.drag({1, 10}, {1, 70}, /*with_alt=*/true);
    ASSERT_TRUE(h.editor.column_selection);
    EXPECT_FALSE(h.editor.column_selection->dragging);
    EXPECT_EQ(h.ranges(), carets({0, 5, 10, 15}));
    EXPECT_TRUE(h.editor.column_selection->caret_column());
    EXPECT_TRUE(h.range().empty()) << "the text area's own selection is collapsed";

    h.type("x");
    h.frame_now();
    EXPECT_TRUE(h.changed);
    EXPECT_EQ(h.editor.document.text, "xeins\nxzwei\nxdrei\nxvier");
    EXPECT_EQ(h.editor.undo.size(), 1u);
    EXPECT_EQ(h.ranges(), carets({1, 7, 13, 19}));
    h.key(SDLK_TAB);
    h.frame_now();
    EXPECT_EQ(h.editor.document.text, "x\teins\nx\tzwei\nx\tdrei\nx\tvier") << "Tab goes on every row";
    EXPECT_EQ(h.editor.undo.size(), 2u);

    h.key(SDLK_z, KMOD_LCTRL);
    h.key(SDLK_z, KMOD_LCTRL);
    h.frame_now();
    EXPECT_EQ(h.editor.document.text, FOUR_LINES);
    EXPECT_FALSE(h.editor.column_selection) << "undo ends the column selection";
}

// Window managers take Alt+drag to move windows: Shift+Alt and the middle button start
// the same block; a middle click without a drag makes no column.
TEST(ColumnSelectionView, ShiftAltAndTheMiddleButtonDragTheSameBlock) {
    {
        ColumnHarness h(GRID);
        h.key_event(SDLK_LSHIFT, KMOD_NONE, true);
        h.drag({14, 10}, {35, 50}, /*with_alt=*/true);
        h.key_event(SDLK_LSHIFT, KMOD_LSHIFT, false);
        h.frame_now();
        EXPECT_EQ(h.ranges(), BLOCK) << "Shift+Alt";
    }
    {
        ColumnHarness h(GRID);
        h.middle_drag({14, 10}, {35, 50});
        EXPECT_EQ(h.ranges(), BLOCK) << "middle button";
        ASSERT_TRUE(h.editor.column_selection);
        EXPECT_FALSE(h.editor.column_selection->dragging) << "the middle button's release ends the drag";
        h.middle_drag({1, 10}, {1, 50});
        EXPECT_EQ(h.ranges(), carets({0, 11, 22})) << "a straight middle drag: a caret column";
    }
    {
        ColumnHarness h(GRID);
        h.middle_drag({14, 10}, {14, 10});
        EXPECT_FALSE(h.editor.column_selection) << "a middle click is no column";
    }
}

TEST(ColumnSelectionView, BlockCopyCutAndTyping) {
    // From the boundary after the second character of line 1 to the boundary after the
    // fifth of line 3: 21 points right and 40 down, wider than the narrow limit.
    ColumnHarness h(GRID);
    h.drag({14, 10}, {35, 50}, /*with_alt=*/true);
    EXPECT_EQ(h.ranges(), BLOCK);
    EXPECT_FALSE(h.editor.column_selection->caret_column());

    h.key(SDLK_c, KMOD_LCTRL);
    h.frame_now();
    EXPECT_EQ(h.clipboard, "cde\nmno\nwxy");
    EXPECT_EQ(h.editor.document.text, GRID);

    h.key(SDLK_x, KMOD_LCTRL);
    h.frame_now();
    EXPECT_EQ(h.editor.document.text, "abfghij\nklpqrst\nuvzABCD");
    EXPECT_EQ(h.editor.undo.size(), 1u);
    h.key(SDLK_z, KMOD_LCTRL);
    h.frame_now();
    EXPECT_EQ(h.editor.document.text, GRID);

    h.drag({14, 10}, {35, 50}, /*with_alt=*/true);
    h.type("y");
    h.frame_now();
    EXPECT_EQ(h.editor.document.text, "abycdefghij\nklymnopqrst\nuvywxyzABCD");
    EXPECT_EQ(h.editor.undo.size(), 1u) << "the undone cut went to the redo stack";
}

TEST(ColumnSelectionView, KeysThatDeleteNothingNeverReachTheTextArea) {
    struct Case {
        const char* name;
        int x;  // the column's x
        SDL_Keycode key;
        std::vector<ByteRange> expected;
    } cases[] = {
        {"Backspace at the starts of lines", 1, SDLK_BACKSPACE, carets({0, 5, 10, 15})},
        {"Delete at the ends of lines", 40, SDLK_DELETE, carets({4, 9, 14, 19})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColumnHarness h(FOUR_LINES);
        h.drag({static_cast<float>(c.x), 10}, {static_cast<float>(c.x), 70}, /*with_alt=*/true);
        ASSERT_EQ(h.ranges(), c.expected);
        h.key(c.key);
        h.frame_now();
        EXPECT_FALSE(h.changed);
        EXPECT_EQ(h.editor.document.text, FOUR_LINES);
        EXPECT_TRUE(h.editor.undo.empty());
        EXPECT_EQ(h.ranges(), c.expected);
    }
}

TEST(ColumnSelectionView, PasteWithAndWithoutLineBreaks) {
    ColumnHarness h("ab\ncd\nef");
    h.drag({8, 10}, {8, 50}, /*with_alt=*/true);
    ASSERT_EQ(h.ranges(), carets({1, 4, 7}));
    h.frame->set_clipboard_text("12");
    h.key(SDLK_v, KMOD_LCTRL);
    h.frame_now();
    EXPECT_EQ(h.editor.document.text, "a12b\nc12d\ne12f");
    EXPECT_EQ(h.editor.undo.size(), 1u);

    // A line break ends the selection; the text area pastes at its own caret: the end of
    // its own drag, character 7 (collapsed there while the column was shown).
    h.frame->set_clipboard_text("-\n-");
    h.key(SDLK_v, KMOD_LCTRL);
    h.frame_now();
    EXPECT_FALSE(h.editor.column_selection);
    EXPECT_EQ(h.editor.document.text, "a12b\nc1-\n-2d\ne12f");
    EXPECT_EQ(h.editor.undo.size(), 2u);
}

TEST(ColumnSelectionView, ShortRowsKeepTheirCaretsAtTheirEnds) {
    ColumnHarness h("abcdef\nab\nabcdef");
    h.drag({35, 10}, {35, 50}, /*with_alt=*/true);
    EXPECT_EQ(h.ranges(), carets({5, 9, 15}));
    h.type("x");
    h.frame_now();
    EXPECT_EQ(h.editor.document.text, "abcdexf\nabx\nabcdexf");
    h.key(SDLK_RIGHT);
    h.frame_now();
    EXPECT_EQ(h.ranges(), carets({7, 11, 19})) << "one character right, not past the line end";
    EXPECT_TRUE(h.repaint);
    EXPECT_EQ(h.editor.undo.size(), 1u);
}

TEST(ColumnSelectionView, RightArrowCollapsesABlockToItsRightEdge) {
    ColumnHarness h(GRID);
    h.drag({14, 10}, {35, 50}, /*with_alt=*/true);
    std::size_t text_caret = h.range().primary.index;
    h.key(SDLK_RIGHT);
    h.frame_now();
    EXPECT_EQ(h.ranges(), carets({5, 16, 27}));
    EXPECT_EQ(h.range().primary.index, text_caret) << "the text area never saw the key";
}

TEST(ColumnSelectionView, PressesAndKeysThatEndTheSelection) {
    struct Case {
        const char* name;
        std::function<void(ColumnHarness&)> act;
    } cases[] = {
        {"Escape", [](ColumnHarness& h) { h.key(SDLK_ESCAPE); }},
        {"Up", [](ColumnHarness& h) { h.key(SDLK_UP); }},
        {"Down with Shift", [](ColumnHarness& h) { h.key(SDLK_DOWN, KMOD_LSHIFT); }},
        {"Ctrl+Left", [](ColumnHarness& h) { h.key(SDLK_LEFT, KMOD_LCTRL); }},
        {"Enter: the text area breaks the line", [](ColumnHarness& h) { h.key(SDLK_RETURN); }},
        {"a press without Alt away from the carets",
         [](ColumnHarness& h) {
             h.button(100, 30, true);
             h.button(100, 30, false);
         }},
        {"a press outside the text area", [](ColumnHarness& h) {
             h.button(635, 30, true);  // on the scroll bar
             h.button(635, 30, false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColumnHarness h(FOUR_LINES);
        h.drag({1, 10}, {1, 70}, /*with_alt=*/true);
        ASSERT_TRUE(h.editor.column_selection);
        c.act(h);
        h.frame_now();
        EXPECT_FALSE(h.editor.column_selection);
    }
    // The plain press places the ordinary cursor.
    ColumnHarness h(FOUR_LINES);
    h.drag({1, 10}, {1, 70}, /*with_alt=*/true);
    h.button(22, 30, true);
    h.button(22, 30, false);
    h.frame_now();
    EXPECT_EQ(h.range(), gui::CursorRange::caret(8));
}

// While a column selection is shown, its carets are the only ones: the text area's own
// caret (left where the drag began, or anywhere else) does not stay visible beside them.
TEST(ColumnSelectionView, NoStrayTextCaretBesideTheColumn) {
    for (bool block : {false, true}) {
        SCOPED_TRACE(block ? "block" : "caret column");
        ColumnHarness h(GRID);
        h.button(70, 50, true);  // the caret at the end of the last row
        h.button(70, 50, false);
        h.frame_now();
        ASSERT_EQ(h.text_carets, 1) << "the text area shows its caret";
        h.drag({14, 10}, {block ? 35.0f : 14.0f, 30}, /*with_alt=*/true);
        ASSERT_TRUE(h.editor.column_selection);
        EXPECT_EQ(h.text_carets, 0);
        h.type("x");
        h.frame_now();
        ASSERT_TRUE(h.editor.column_selection) << "typing goes on in the column";
        EXPECT_EQ(h.text_carets, 0) << "after typing in the column";
        h.key(SDLK_ESCAPE);
        h.frame_now();
        EXPECT_FALSE(h.editor.column_selection);
        EXPECT_EQ(h.text_carets, 1) << "the text area's caret is back once the column ends";
    }
}

TEST(ColumnSelectionView, GrabbingMovesACaretColumnButNotABlock) {
    ColumnHarness h(FOUR_LINES);
    h.drag({14, 10}, {14, 70}, /*with_alt=*/true);
    ASSERT_EQ(h.ranges(), carets({2, 7, 12, 17}));
    // A press 4 points beside the line, without Alt, grabs it; 14 points right is two
    // characters further.
    h.drag({18, 40}, {32, 40}, /*with_alt=*/false);
    ASSERT_TRUE(h.editor.column_selection);
    EXPECT_EQ(h.ranges(), carets({4, 9, 14, 19}));
    EXPECT_FALSE(h.editor.column_selection->grab);
    EXPECT_TRUE(h.editor.undo.empty());

    // After a key the carets drive the column: it is still grabbed at its line.
    h.key(SDLK_LEFT);
    h.frame_now();
    EXPECT_EQ(h.ranges(), carets({3, 8, 13, 18}));
    h.frame_now();
    h.drag({23, 40}, {9, 40}, /*with_alt=*/false);
    EXPECT_EQ(h.ranges(), carets({1, 6, 11, 16}));

    // The same press on a block ends it.
    ColumnHarness b(GRID);
    b.drag({14, 10}, {35, 50}, /*with_alt=*/true);
    ASSERT_EQ(b.ranges(), BLOCK);
    b.drag({16, 30}, {30, 30}, /*with_alt=*/false);
    EXPECT_FALSE(b.editor.column_selection);
}

TEST(ColumnSelectionView, NarrowDragsSnapToACaretColumn) {
    struct Case {
        const char* name;
        ImVec2 to;  // the drag starts at (49, 5)
        bool caret_column;
    } cases[] = {
        {"30 right, 60 down: a block", {79, 65}, false},
        {"15 right, 60 down: carets at the start's x", {64, 65}, true},
        {"8 right, 3 down: carets", {57, 8}, true},
    };
    const std::string line(20, 'm');
    const std::string text = line + "\n" + line + "\n" + line + "\n" + line;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColumnHarness h(text);
        h.drag({49, 5}, c.to, /*with_alt=*/true);
        ASSERT_TRUE(h.editor.column_selection);
        const ColumnSelection& s = *h.editor.column_selection;
        EXPECT_EQ(s.caret_column(), c.caret_column);
        if (!c.caret_column) continue;
        EXPECT_EQ(s.head.x, s.anchor.x) << "released: the head snaps to the start's x";
        for (const ByteRange& r : s.ranges) EXPECT_EQ(r.first, r.second);
        EXPECT_EQ(s.ranges.front().first, 7u) << "the boundary nearest to x = 49";
    }
}

TEST(ColumnSelectionView, CrosshairWhileAltIsHeldOverTheText) {
    ColumnHarness h(FOUR_LINES);
    h.move(30, 30);
    h.frame_now();
    EXPECT_NE(h.cursor, gui::MOUSE_CURSOR_CROSSHAIR);
    h.alt(true);
    h.frame_now();
    EXPECT_EQ(h.cursor, gui::MOUSE_CURSOR_CROSSHAIR);
    h.alt(false);
    h.frame_now();
    EXPECT_NE(h.cursor, gui::MOUSE_CURSOR_CROSSHAIR);
}

TEST(ColumnSelectionView, BlockFillScalesThePremultipliedColour) {
    // (255, 102, 51) at alpha 0.5: premultiplied (127.5, 51, 25.5, 127.5) x 0.55, rounded
    // (70, 28, 14, 70), drawn straight: alpha 70, channels back over it.
    EXPECT_EQ(block_fill_color(ImVec4(1.0f, 0.4f, 0.2f, 0.5f)), IM_COL32(255, 102, 51, 70));
    EXPECT_EQ(block_fill_color(ImVec4(1, 1, 1, 0)), 0u);
}

}  // namespace
}  // namespace orvek
