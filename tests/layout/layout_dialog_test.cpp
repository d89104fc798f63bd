// The layout dialog in headless frames, driven by real SDL events through the frame.
#include "layout/layout_dialog.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <memory>
#include <optional>

#include "../gui/drawn_text.h"
#include "gui/frame.h"

namespace orvek {
namespace {

using gui::ROOT_VIEWPORT;

// Runs the layout dialog for one page in the root viewport of a headless frame and records what
// the tests check after each frame: the layout, whether the dialog is still open, the hovered
// ImGui ID, the topmost open popup and the dialog's drawn text. Input goes in as SDL events pushed
// to the queue, and each helper runs one frame per event, so a press and its release land in
// separate frames.
class LayoutHarness : public gui::FrameApp {
public:
    explicit LayoutHarness(LayoutDialog page) : page(page) {
        gui::FrameOptions options;
        options.headless = true;
        options.no_store = true;
        frame = std::move(*gui::Frame::create(options));
    }

    // Once the dialog reports it is finished, open turns false and later frames skip the dialog,
    // so the recorded fields keep their last values. line_height_seen is read right after the
    // dialog, which lets a test see a change made within that same frame.
    void update(gui::Frame& f) override {
        f.show_viewport(ROOT_VIEWPORT, "Test", {640, 400}, [&] {
            if (!open) return;
            if (layout_dialog(layout, ROOT_VIEWPORT, page)) open = false;
            line_height_seen = layout.line_height;
            ImGuiContext& g = *ImGui::GetCurrentContext();
            hovered = g.HoveredId;
            // The dialog is taken to be the last entry of ImGui's open-popup stack; with no popup
            // open, modal becomes null and locate fails.
            modal = g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
            shown = gui::testing::drawn_text("layout-dialog");
        });
    }

    void frame_now() {
        frame->pump_events();
        frame->run_frame(*this);
    }
    // SDL_PushEvent returns 1 when the event was queued, so a filtered or failed push fails the
    // test.
    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
    void key(SDL_Keycode sym, bool pressed) {
        SDL_Event e{};
        e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
        e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        // The Ctrl modifier bit is set only on the press of left Ctrl; every other key goes out
        // with no modifiers.
        e.key.keysym.mod = sym == SDLK_LCTRL && pressed ? KMOD_LCTRL : KMOD_NONE;
        push(e);
        frame_now();
    }
    void tap(SDL_Keycode sym) {
        key(sym, true);
        key(sym, false);
    }
    void type(const char* s) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
        // The event starts zeroed and the copy stops one byte short of the buffer, so a text
        // longer than the buffer is cut and still ends in a zero byte.
        std::strncpy(e.text.text, s, sizeof e.text.text - 1);
        push(e);
        frame_now();
    }
    void move(float x, float y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
        e.motion.x = static_cast<int>(x);
        e.motion.y = static_cast<int>(y);
        push(e);
        frame_now();
    }
    void click(ImVec2 at) {
        // The pointer moves first, in its own frame, so ImGui knows the hovered widget before the
        // press arrives.
        move(at.x, at.y);
        for (bool pressed : {true, false}) {
            SDL_Event e{};
            e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = static_cast<int>(at.x);
            e.button.y = static_cast<int>(at.y);
            push(e);
            frame_now();
        }
    }
    // The widget labelled `label`, found by moving the pointer down the modal (at `dx`
    // from its left edge, then further right) until the widget reports the hover.
    ImVec2 locate(const char* label, float dx = 20) {
        EXPECT_TRUE(modal);
        if (!modal) return {};
        // The label hashed with the modal's ID as seed; this is compared with the hovered ID after
        // each move.
        ImGuiID id = ImHashStr(label, 0, modal->ID);
        ImVec2 pos = modal->Pos;
        ImVec2 size = modal->Size;
        // Columns are 40 points apart and rows 2, and each probe costs a frame. With the modal at
        // x 100 and 300 wide, the default dx of 20 tries the columns 120, 160, and so on up to
        // 360.
        for (float x = pos.x + dx; x < pos.x + size.x; x += 40) {
            for (float y = pos.y + 1; y < pos.y + size.y; y += 2) {
                move(x, y);
                if (hovered == id) return ImVec2(x, y);
            }
        }
        ADD_FAILURE() << label << " not found";
        return {};
    }
    void click_widget(const char* label) { click(locate(label)); }

    LayoutDialog page;
    std::unique_ptr<gui::Frame> frame;
    Layout layout;
    bool open = true;
    float line_height_seen = 0;  // the line height when the frame's dialog had run
    ImGuiID hovered = 0;
    // The topmost open popup's window as of the last frame in which the dialog ran, or null when
    // none was open.
    ImGuiWindow* modal = nullptr;
    std::string shown;
};

// Each page gets two frames before the checks, so that the popup is open and laid out. Every page
// must show its own labels plus the shared Standard and Fertig buttons, and a content width of at
// least 260 points, meaning the modal's width less its padding on both sides.
TEST(LayoutDialog, PagesShowTheirControls) {
    struct Case {
        LayoutDialog page;
        std::vector<const char*> texts;
    } cases[] = {
        {LayoutDialog::Font, {"Schriftart", "Proportional", "Feste Zeichenbreite", "14.0", "Schriftgröße"}},
        {LayoutDialog::LineSpacing, {"Zeilenabstand", "20.0", "Zeilenhöhe"}},
        {LayoutDialog::Alignment, {"Ausrichtung", "Linksbündig", "Zentriert", "Rechtsbündig"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.page));
        LayoutHarness h(c.page);
        h.frame_now();
        h.frame_now();
        for (const char* text : c.texts) EXPECT_NE(h.shown.find(text), std::string::npos) << text << "\n" << h.shown;
        EXPECT_NE(h.shown.find("Standard"), std::string::npos) << h.shown;
        EXPECT_NE(h.shown.find("Fertig"), std::string::npos) << h.shown;
        ASSERT_TRUE(h.modal);
        EXPECT_GE(h.modal->Size.x - 2 * h.modal->WindowPadding.x, 260.0f);
    }
}

TEST(LayoutDialog, FontSizeAbove20RaisesTheLineHeightInTheSameFrame) {
    LayoutHarness h(LayoutDialog::Font);
    h.frame_now();
    h.frame_now();
    // The slider's extent, found by the hover along its row.
    ImVec2 inside = h.locate("Schriftgröße", 60);
    ImGuiID id = ImHashStr("Schriftgröße", 0, h.modal->ID);
    float left = inside.x;
    float right = inside.x;
    while (h.move(left - 1, inside.y), h.hovered == id) left -= 1;
    while (h.move(right + 1, inside.y), h.hovered == id) right += 1;
    // A press where 30 points lie: the grab (10 wide) moves inside 2 points of padding.
    float usable = right + 1 - left - 2 * 2 - 10;
    h.click(ImVec2(left + 2 + 5 + usable * (30.0f - 8.0f) / 40.0f, inside.y));
    EXPECT_NEAR(h.layout.font_size, 30.0f, 0.5f);
    EXPECT_FLOAT_EQ(h.line_height_seen, h.layout.font_size) << "raised in the frame the size changed";
    EXPECT_TRUE(h.open);
}

// On the line spacing page, Standard gives the larger of 20 and the font size in these cases: font
// 30 gives 30 and font 12 gives 20. The starting height of 64 shows that the value is replaced,
// not only raised.
TEST(LayoutDialog, StandardOnTheLineSpacingPage) {
    struct Case {
        float font_size;
        float line_height;
    } cases[] = {{30.0f, 30.0f}, {12.0f, 20.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font_size);
        LayoutHarness h(LayoutDialog::LineSpacing);
        h.layout.font_size = c.font_size;
        h.layout.line_height = 64.0f;
        h.frame_now();
        h.frame_now();
        h.click_widget("Standard");
        EXPECT_FLOAT_EQ(h.layout.line_height, c.line_height);
        EXPECT_TRUE(h.open);
    }
}

TEST(LayoutDialog, RadioButtonsAndStandardOfTheOtherPages) {
    LayoutHarness font(LayoutDialog::Font);
    font.frame_now();
    font.frame_now();
    font.click_widget("Proportional");
    EXPECT_FALSE(font.layout.monospace);
    // Only the font size is set here, outside the dialog. The line height of 40 expected below
    // comes from the frames that click_widget runs, in which the dialog raises it, and Standard's
    // reset of the font to 14 does not lower it again.
    font.layout.font_size = 40.0f;
    font.click_widget("Standard");
    EXPECT_TRUE(font.layout.monospace);
    EXPECT_FLOAT_EQ(font.layout.font_size, 14.0f);
    EXPECT_FLOAT_EQ(font.layout.line_height, 40.0f) << "the line height stays; it only ever rises";

    LayoutHarness align(LayoutDialog::Alignment);
    align.frame_now();
    align.frame_now();
    align.click_widget("Zentriert");
    EXPECT_EQ(align.layout.alignment, Alignment::Center);
    align.click_widget("Rechtsbündig");
    EXPECT_EQ(align.layout.alignment, Alignment::Max);
    align.click_widget("Standard");
    EXPECT_EQ(align.layout.alignment, Alignment::Min);
}

// Up and Down choose among the page's radio buttons, Left and Right move the font size slider by
// one point per tap (14 becomes 16 after two taps), and Return closes the dialog.
TEST(LayoutDialog, KeysChooseMoveTheSliderAndEnterFinishes) {
    LayoutHarness font(LayoutDialog::Font);
    font.frame_now();
    font.frame_now();
    font.tap(SDLK_UP);
    EXPECT_FALSE(font.layout.monospace) << "Up: Proportional";
    font.tap(SDLK_DOWN);
    EXPECT_TRUE(font.layout.monospace) << "Down: Feste Zeichenbreite";
    font.tap(SDLK_RIGHT);
    font.tap(SDLK_RIGHT);
    EXPECT_FLOAT_EQ(font.layout.font_size, 16.0f);
    ASSERT_TRUE(font.open);
    font.tap(SDLK_RETURN);
    EXPECT_FALSE(font.open);

    LayoutHarness align(LayoutDialog::Alignment);
    align.frame_now();
    align.frame_now();
    // From Min, three taps of Down give Center, Max, Max: the choice does not wrap around.
    align.tap(SDLK_DOWN);
    align.tap(SDLK_DOWN);
    align.tap(SDLK_DOWN);
    EXPECT_EQ(align.layout.alignment, Alignment::Max) << "stops at the last choice";
    align.tap(SDLK_UP);
    EXPECT_EQ(align.layout.alignment, Alignment::Center);
}

TEST(LayoutDialog, ClosesWithFertigEscapeAndTheBackdrop) {
    enum class How { Fertig, Escape, Backdrop };
    for (How how : {How::Fertig, How::Escape, How::Backdrop}) {
        SCOPED_TRACE(static_cast<int>(how));
        LayoutHarness h(LayoutDialog::Alignment);
        h.frame_now();
        h.frame_now();
        h.click_widget("Zentriert");
        ASSERT_TRUE(h.open);
        switch (how) {
        case How::Fertig:
            h.click_widget("Fertig");
            break;
        case How::Escape:
            h.tap(SDLK_ESCAPE);
            break;
        case How::Backdrop:
            // (5, 5) is taken as a point of the 640 by 400 viewport outside the modal, so the
            // press lands on the backdrop.
            h.click(ImVec2(5, 5));
            break;
        }
        EXPECT_FALSE(h.open);
        EXPECT_EQ(h.layout.alignment, Alignment::Center) << "closing keeps the values";
    }
}

TEST(LayoutDialog, DraggingItsBodyDoesNotMoveIt) {
    LayoutHarness h(LayoutDialog::Alignment);
    h.frame_now();
    h.frame_now();
    ASSERT_TRUE(h.modal);
    const ImVec2 before = h.modal->Pos;
    // A press on the dialog's body beside its controls (its top left corner), then a drag.
    ImVec2 at(before.x + 3, before.y + 3);
    h.move(at.x, at.y);
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = h.frame->sdl_window_id(ROOT_VIEWPORT);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    e.button.x = static_cast<int>(at.x);
    e.button.y = static_cast<int>(at.y);
    h.push(e);
    h.frame_now();
    // Five moves of 20 right and 10 down end at an offset of (100, 50) from the press, where the
    // release is sent. Each move runs in its own frame, so the dialog sees a drag in progress.
    for (int step = 1; step <= 5; ++step) h.move(at.x + 20.0f * step, at.y + 10.0f * step);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    e.button.x = static_cast<int>(at.x + 100);
    e.button.y = static_cast<int>(at.y + 50);
    h.push(e);
    h.frame_now();
    ASSERT_TRUE(h.open);
    EXPECT_EQ(h.modal->Pos.x, before.x);
    EXPECT_EQ(h.modal->Pos.y, before.y);
}

}  // namespace
}  // namespace orvek
