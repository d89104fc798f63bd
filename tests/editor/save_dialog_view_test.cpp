// The save modal in headless frames, driven by real SDL events through the frame.
#include "editor/save_dialog_view.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "gui/frame.h"

namespace orvek {
namespace {

using gui::ROOT_VIEWPORT;

// The modal shown in the main window of a headless frame while `dialog` exists; a
// decision closes it, as the window does.
class ModalHarness : public gui::FrameApp {
public:
    explicit ModalHarness(SaveDialog state) : dialog(state) {
        gui::FrameOptions options;
        options.headless = true;
        options.no_store = true;
        auto created = gui::Frame::create(options);
        EXPECT_TRUE(created.has_value()) << (created ? "" : created.error());
        frame = std::move(*created);
    }

    // Called by run_frame once per frame. The modal is drawn inside the root viewport's callback
    // and fills `layout` with the rectangles that the tests aim at. Once a decision comes back,
    // `dialog` is reset, so later frames draw nothing, as when the window closes the modal.
    void update(gui::Frame& f) override {
        f.show_viewport(ROOT_VIEWPORT, "Test", {640, 400}, [&] {
            if (!dialog) return;
            if (auto decided = show_save_dialog(*dialog, f.input(ROOT_VIEWPORT), &layout)) {
                decision = decided;
                dialog.reset();
            }
        });
    }

    void frame_now() {
        // Pumping first moves the events that key() and click() pushed into the frame's input
        // before this frame runs, so the frame sees them.
        frame->pump_events();
        frame->run_frame(*this);
    }
    // Runs frames until a decision or `frames` frames (a click takes two: ImGui sees the
    // press and the release in separate frames).
    void frames(int count = 4) {
        // The loop stops as soon as a decision exists, so one leftover event cannot overwrite the
        // first decision.
        for (int i = 0; i < count && !decision; ++i) frame_now();
    }

    void key(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
        // Both the down and the up event are queued before the next frame_now. windowID routes
        // them to the root viewport's window. A failed ASSERT here returns only from this helper.
        for (bool pressed : {true, false}) {
            SDL_Event e{};
            e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
            e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = sym;
            e.key.keysym.mod = mod;
            ASSERT_EQ(SDL_PushEvent(&e), 1);
        }
    }
    void click(ImVec2 at) {
        // The motion event comes first, so the pointer is already over the target when the button
        // goes down.
        SDL_Event move{};
        move.type = SDL_MOUSEMOTION;
        move.motion.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
        move.motion.x = static_cast<int>(at.x);
        move.motion.y = static_cast<int>(at.y);
        ASSERT_EQ(SDL_PushEvent(&move), 1);
        for (bool pressed : {true, false}) {
            SDL_Event e{};
            e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.windowID = frame->sdl_window_id(ROOT_VIEWPORT);
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = static_cast<int>(at.x);
            e.button.y = static_cast<int>(at.y);
            ASSERT_EQ(SDL_PushEvent(&e), 1);
        }
    }
    void click(const ImRect& rect) { click(rect.GetCenter()); }

    // Shows the modal until its box has its size.
    void settle() {
        // Three frames with no input must leave the modal undecided with a laid-out box. Later
        // clicks then aim at real rectangles, not at empty default ones.
        frames(3);
        ASSERT_FALSE(decision);
        ASSERT_GT(layout.box.GetWidth(), 0);
    }

    std::unique_ptr<gui::Frame> frame;
    std::optional<SaveDialog> dialog;
    std::optional<SaveDecision> decision;
    SaveDialogLayout layout;
};

SaveDecision save(Format format, bool save_as, bool close) {
    // The flags follow SaveDialog's field order: SaveDialog{true, false, Word} decided by
    // Speichern equals save(Word, true, false).
    return SaveDecision{SaveDecision::Save{FileAction::SaveWith{format, save_as, close}}};
}
const SaveDecision CANCEL{SaveDecision::Cancel{}};

TEST(SaveDialogView, NothingIsDecidedWithoutInputAndVerwerfenOnlyWhenClosing) {
    // Each pass builds a fresh harness, so the two runs share no frame or focus.
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "closing" : "saving");
        ModalHarness h(SaveDialog{false, close, Format::Html});
        h.frames(5);
        EXPECT_FALSE(h.decision);
        // "Verwerfen" gets a rectangle only when the dialog was opened for closing.
        EXPECT_EQ(h.layout.discard.has_value(), close);
        EXPECT_GE(h.layout.box.GetWidth(), 280);
        // Centred in the window, the buttons in one row below the four radio buttons.
        EXPECT_NEAR(h.layout.box.GetCenter().x, 320, 1);
        EXPECT_NEAR(h.layout.box.GetCenter().y, 200, 1);
        // The four format rectangles are stacked downward, index 0 at the top.
        for (std::size_t i = 1; i < 4; ++i) EXPECT_GT(h.layout.formats[i].Min.y, h.layout.formats[i - 1].Max.y);
        EXPECT_GT(h.layout.save.Min.y, h.layout.formats[3].Max.y);
        EXPECT_EQ(h.layout.cancel.Min.y, h.layout.save.Min.y);
        EXPECT_GT(h.layout.cancel.Min.x, h.layout.save.Max.x);
    }
}

TEST(SaveDialogView, ARadioButtonChoosesTheFormatThatSpeichernCarries) {
    ModalHarness h(SaveDialog{true, false, Format::Html});
    h.settle();
    // After settling, one click changes only the chosen format. The later Speichern click carries
    // that format and the dialog's save_as flag.
    h.click(h.layout.formats[3]);  // Word (.docx)
    h.frames();
    ASSERT_FALSE(h.decision);
    EXPECT_EQ(h.dialog->format, Format::Word);
    h.click(h.layout.save);
    h.frames();
    EXPECT_EQ(h.decision, save(Format::Word, true, false));
}

TEST(SaveDialogView, ButtonsAndKeys) {
    struct Case {
        const char* name;
        bool close;
        std::function<void(ModalHarness&)> act;
        SaveDecision expected;
    };
    const Case cases[] = {
        {"Speichern", true, [](ModalHarness& h) { h.click(h.layout.save); }, save(Format::Latex, false, true)},
        {"Verwerfen", true, [](ModalHarness& h) { h.click(*h.layout.discard); }, SaveDecision{SaveDecision::Discard{}}},
        {"Abbrechen", false, [](ModalHarness& h) { h.click(h.layout.cancel); }, CANCEL},
        {"Enter chooses Speichern", false, [](ModalHarness& h) { h.key(SDLK_RETURN); },
         save(Format::Latex, false, false)},
        {"keypad Enter", true, [](ModalHarness& h) { h.key(SDLK_KP_ENTER); }, save(Format::Latex, false, true)},
        {"Escape", true, [](ModalHarness& h) { h.key(SDLK_ESCAPE); }, CANCEL},
        {"Down, Down wraps to plain text, Enter", false,
         [](ModalHarness& h) {
             // Each Down moves the choice by one. The frames let both Downs take effect before
             // Enter is queued.
             h.key(SDLK_DOWN);
             h.key(SDLK_DOWN);
             h.frames();
             h.key(SDLK_RETURN);
         },
         save(Format::PlainText, false, false)},
        {"Up from LaTeX is HTML", false,
         [](ModalHarness& h) {
             h.key(SDLK_UP);
             h.frames();
             h.key(SDLK_RETURN);
         },
         save(Format::Html, false, false)},
        {"a click on the backdrop", true, [](ModalHarness& h) { h.click(ImVec2(10, 390)); }, CANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from LaTeX, which the keys show is formats[2]: Up gives HTML (1), and
        // Down twice gives Word (3), then wraps to plain text (0).
        ModalHarness h(SaveDialog{false, c.close, Format::Latex});
        h.settle();
        c.act(h);
        h.frames();
        EXPECT_EQ(h.decision, c.expected);
    }
}

// Tab and Shift+Tab move a visible focus through the formats and the buttons, around
// at either end ("Verwerfen" only when closing); Space chooses the focused format or
// presses the focused button, Enter presses a focused button and is "Speichern" elsewhere.
TEST(SaveDialogView, TabMovesTheFocusThroughFormatsAndButtons) {
    // Traced from LaTeX while closing: Tab focuses LaTeX, Tab focuses Word, Space chooses Word,
    // Tab focuses Speichern, Tab focuses Verwerfen, and Enter presses it. When not closing, Tab
    // goes past the last format to Speichern, then Abbrechen, then wraps to formats[0].
    constexpr Uint16 SHIFT = KMOD_LSHIFT;
    struct Press {
        SDL_Keycode sym;
        Uint16 mod = KMOD_NONE;
    };
    struct Case {
        const char* name;
        bool close;
        std::vector<Press> keys;
        // It is checked just before the last key is pushed, so it names the element that the last
        // key acts on.
        std::function<ImRect(const SaveDialogLayout&)> focused;  // after the keys but the last
        SaveDecision expected;
    };
    const Case cases[] = {
        {"Tab from the chosen format to Verwerfen, Enter", true,
         {{SDLK_TAB}, {SDLK_TAB}, {SDLK_SPACE}, {SDLK_TAB}, {SDLK_TAB}, {SDLK_RETURN}},
         [](const SaveDialogLayout& l) { return *l.discard; }, SaveDecision{SaveDecision::Discard{}}},
        {"Space on a focused format chooses it, Tab to Speichern, Space", true,
         {{SDLK_TAB}, {SDLK_TAB}, {SDLK_SPACE}, {SDLK_TAB}, {SDLK_SPACE}},
         [](const SaveDialogLayout& l) { return l.save; }, save(Format::Word, false, true)},
        {"Shift+Tab starts at Abbrechen and skips the missing Verwerfen", false,
         {{SDLK_TAB, SHIFT}, {SDLK_TAB, SHIFT}, {SDLK_TAB, SHIFT}, {SDLK_RETURN}},
         [](const SaveDialogLayout& l) { return l.formats[3]; }, save(Format::Latex, false, false)},
        {"around the end to the first format", false,
         {{SDLK_TAB}, {SDLK_TAB}, {SDLK_TAB}, {SDLK_TAB}, {SDLK_TAB}, {SDLK_SPACE}, {SDLK_RETURN}},
         [](const SaveDialogLayout& l) { return l.formats[0]; }, save(Format::PlainText, false, false)},
        {"Down moves the focus with the choice", false,
         {{SDLK_TAB}, {SDLK_DOWN}, {SDLK_TAB}, {SDLK_TAB}, {SDLK_SPACE}},
         [](const SaveDialogLayout& l) { return l.cancel; }, CANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModalHarness h(SaveDialog{false, c.close, Format::Latex});
        h.settle();
        // Before any Tab, the layout reports no focus rectangle at all.
        EXPECT_FALSE(h.layout.focused) << "no focus frame before the first Tab";
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            if (i + 1 == c.keys.size()) {
                ASSERT_TRUE(h.layout.focused);
                // Containment rather than equality is tested, because the focus frame may be drawn
                // around the element.
                EXPECT_TRUE(h.layout.focused->Contains(c.focused(h.layout)));
            }
            h.key(c.keys[i].sym, c.keys[i].mod);
            // Two frames per key let each press change the focus before the next key is queued.
            h.frames(2);
        }
        // The last key only decides on a later frame, so more frames run before the decision is
        // compared.
        h.frames();
        EXPECT_EQ(h.decision, c.expected);
    }
}

TEST(SaveDialogView, AClickInsideTheBoxBesideTheButtonsDecidesNothing) {
    ModalHarness h(SaveDialog{false, true, Format::PlainText});
    h.settle();
    // This point, 3 px inside the box's top-right corner, lies inside the box and away from both
    // the buttons and the formats. The click must neither decide nor change the chosen format.
    h.click(ImVec2(h.layout.box.Max.x - 3, h.layout.box.Min.y + 3));
    h.frames();
    EXPECT_FALSE(h.decision);
    EXPECT_EQ(h.dialog->format, Format::PlainText);
}

TEST(SaveDialogView, OpensAgainAfterADecision) {
    ModalHarness h(SaveDialog{false, false, Format::PlainText});
    h.settle();
    h.key(SDLK_ESCAPE);
    h.frames();
    ASSERT_EQ(h.decision, CANCEL);
    // The decision is cleared, because frames() would otherwise run no frame while the old
    // decision is still set.
    h.decision.reset();
    // The new dialog has different flags and a different format. The Enter result proves the modal
    // uses the new state, not leftovers from the cancelled one.
    h.dialog = SaveDialog{false, true, Format::Word};
    h.settle();
    h.key(SDLK_RETURN);
    h.frames();
    EXPECT_EQ(h.decision, save(Format::Word, false, true));
}

}  // namespace
}  // namespace orvek
