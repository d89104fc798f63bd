// The application frame: native windows (viewports) on SDL2 + OpenGL 3, one ImGui
// context per window sharing one font atlas, the per-window input lists, redraw
// requests from any thread, the persisted key-value store, and the loop that sleeps
// while nothing happens. A headless mode runs the same frames without display or GL.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/result.h"
#include "gui/accessibility.h"
#include "gui/input.h"
#include "gui/kv_store.h"
#include "gui/window_placement.h"

struct ImFontAtlas;
struct ImGuiContext;
struct SDL_Window;
union SDL_Event;

namespace orvek::gui {

// Identifies a native window for its lifetime.
using ViewportId = std::uint64_t;
// The main window: all 64 bits set.
inline constexpr ViewportId ROOT_VIEWPORT = ~std::uint64_t{0};
// A mouse cursor beyond ImGui's own (set with ImGui::SetMouseCursor): the crosshair of
// the column selection. Its value follows ImGui's last cursor.
inline constexpr int MOUSE_CURSOR_CROSSHAIR = 9;
// A fresh identifier for the window numbered `counter`: distinct counters give distinct
// identifiers, never the root's.
ViewportId viewport_id_for(std::uint64_t counter);

// Key of the main window's rectangle in the key-value store, written by the frame.
inline constexpr const char* MAIN_WINDOW_KEY = "main-window";

// Size in points.
struct Size {
    float width = 0;
    float height = 0;
};

struct FrameOptions {
    std::string app_name = "Orvek-Editor";    // also the first title of the main window
    std::string app_id = "local.orvek-menu";  // also the X11 class of every window
    Size initial_size{640, 400};              // inner size of the main window
    bool headless = false;                    // no display, no GL: for tests
    // Screen pixels per point of the interface; none takes the desktop's (ui_scale.h),
    // or 1 headless.
    std::optional<float> ui_scale;
    // Where the key-value store lives; none uses the XDG default. `no_store` runs
    // without persistence.
    std::optional<std::filesystem::path> store_folder;
    bool no_store = false;
    std::chrono::milliseconds save_interval{30000};
};

// Wakes the frame loop from any thread and asks for one more frame. Cheap to copy;
// requests made while one is already on its way are merged.
class RedrawHandle {
public:
    RedrawHandle() = default;
    void request() const;

private:
    friend class Frame;
    struct Shared {
        std::uint32_t event_type = 0;     // the registered SDL user event; 0 when none
        std::atomic<bool> queued{false};  // a wake event is in the queue
    };
    explicit RedrawHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

// How a secondary window is opened and kept (a floating palette, say).
struct ViewportOptions {
    bool always_on_top = false;  // stays above the other windows
    bool take_focus = true;      // false: opening it leaves the keyboard focus where it is
    // A tool window of this window (a palette): it never takes the keyboard focus, is
    // transient for the owner and opens beside it (to its right where the screen allows,
    // else to its left) instead of over its text.
    std::optional<std::uint64_t> owner;
    // Re-applies the requested inner size every frame, clamped to the monitor, instead of
    // using it only when the window is created.
    bool follow_size = false;
};

// ImGui labels that are unique per editor window: "{shown}###{key}-{viewport}" shows
// `shown`, and "##{key}-{viewport}" shows nothing; the ids hash the key and the
// viewport id, so every window keeps its own widget state.
std::string window_label(std::string_view shown, std::string_view key, std::uint64_t viewport);
std::string hidden_label(std::string_view key, std::uint64_t viewport);

class Frame;
class AtspiBus;

// What the frame drives: the editor application.
class FrameApp {
public:
    virtual ~FrameApp() = default;
    // Called once per frame on the main thread; shows the windows with
    // Frame::show_viewport.
    virtual void update(Frame& frame) = 0;
    // Called every save interval and once at exit; write state into the store.
    virtual void save(KvStore& store) { (void)store; }
};

// How long the loop has been idle before it hands freed memory back to the system: a
// large document's search, replacement or undo frees hundreds of megabytes in blocks
// that the C library would otherwise keep mapped.
inline constexpr std::chrono::milliseconds IDLE_TRIM_DELAY{1000};
// Once more after this long, for what background threads free after the last frame.
inline constexpr std::chrono::milliseconds LATE_TRIM_DELAY{5000};

class Frame {
public:
    // Starts SDL (video and GL unless headless), builds the UI font atlas, opens the
    // main window and reads the key-value store. A message when SDL or GL fail.
    static Result<std::unique_ptr<Frame>> create(FrameOptions options);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Runs frames until the main window closes, sleeping while nothing happens; saves
    // the application's state every save interval and at exit, with the main window's
    // place and size under MAIN_WINDOW_KEY (where it opens at the next start, moved onto
    // a screen when that place is off every screen). Returns the exit status.
    int run(FrameApp& app);

    // One step of the loop, for tests and `run`: gathers the events that arrived,
    // waiting up to `max_wait` for the first one unless a frame is already due, then
    // runs one frame when something happened. True when a frame ran. IDLE_TRIM_DELAY
    // (and again LATE_TRIM_DELAY) after the last frame with input or asked for, the
    // memory that the C library keeps from freed blocks goes back to the system, during
    // the wait.
    bool step(FrameApp& app, std::chrono::milliseconds max_wait);
    // Runs exactly one frame now, with whatever input has arrived.
    void run_frame(FrameApp& app);
    // Reads every waiting SDL event into the windows' input without waiting.
    void pump_events();

    // --- Inside FrameApp::update ---

    // This frame's input of a window (empty for a window not yet shown). The
    // application may inspect and remove events before show_viewport; what is left
    // reaches ImGui's widgets, and the content function sees the list too.
    WindowInput& input(ViewportId id);

    // Shows a window for this frame: creates the native window when it is new, sets its
    // title, makes its ImGui context current, starts the ImGui frame inside a window
    // that fills the viewport, calls `content`, and finishes the ImGui frame. A
    // secondary window that is not shown in a frame is closed. `size` is used when the
    // window is created.
    void show_viewport(ViewportId id, std::string_view title, Size size,
                       const std::function<void()>& content);
    // The same for a window opened with `options` (they count when it is created, and
    // follow_size in every frame).
    void show_viewport(ViewportId id, std::string_view title, Size size, const ViewportOptions& options,
                       const std::function<void()>& content);
    // Size of the monitor showing a window, in points; none headless or before it exists.
    std::optional<Size> monitor_size(ViewportId id) const;

    // Cancels this frame's close request of a window.
    void cancel_close(ViewportId id);
    // Asks a window to close: the next frame reports a close request, which can be
    // cancelled like the user's.
    void close(ViewportId id);
    // Raises a window and gives it keyboard focus.
    // `raise` false leaves the stacking as it is (a click into a tool window above it).
    void focus(ViewportId id, bool raise = true);
    // Minimises a window (the application menu's "Hide").
    void minimize(ViewportId id);
    bool has_focus(ViewportId id) const;
    // A window's place on the screen: the position SDL reports and the inner size, in
    // pixels. None headless or before the window exists.
    std::optional<WindowRect> viewport_rect(ViewportId id) const;
    // Moves a window to `rect`, or opens it there when it does not exist yet; moved onto
    // a screen when the place is off every screen. Ignored headless.
    void place_viewport(ViewportId id, WindowRect rect);
    // Inner size of a window, in points (the initial size before it exists).
    Size viewport_size(ViewportId id) const;
    bool viewport_exists(ViewportId id) const;
    std::size_t viewport_count() const;

    void request_redraw();
    // Persists the application's state after this frame instead of waiting for the next
    // save interval (the session may end soon: a quit was asked for).
    void request_save();
    // Asks for a frame `seconds` from now (the earliest of several requests wins), for
    // timed changes such as a blinking caret; the loop sleeps until then.
    void request_redraw_after(double seconds);
    RedrawHandle redraw_handle() const { return RedrawHandle(redraw_); }

    // Where the focused window's text caret is (points, window coordinates), so that an
    // input method shows its candidates next to it. Ignored for other windows.
    void set_text_input_rect(ViewportId id, float x, float y, float width, float height);

    // Pasting: Ctrl+V (or Shift+Insert) asks the CLIPBOARD's owner for its text and a
    // middle click asks PRIMARY's, through GTK without waiting (SDL's clipboard when GTK
    // is missing; headless, at once: the text set below and the own selection). The text
    // arrives as a PasteEvent in the window's input of a later frame, from the loop's
    // GTK pump and never inside FrameApp::update. The window's input after the paste
    // waits for it up to PASTE_HOLD, so that the text lands where the caret was when the
    // user asked for it; a window closed meanwhile gets nothing.

    // Makes `text` the clipboard's; other programs get it by incremental transfer,
    // however large. The loop wakes to serve their requests while it sleeps.
    void set_clipboard_text(const std::string& text);

    // X's PRIMARY selection: the application's windows with selected text offer it.
    // `source` gives the text a window has selected at the moment someone asks (none
    // when it has none); the frame keeps it until it is replaced or reset.
    void set_selection_source(std::function<std::optional<std::string>(ViewportId)> source);
    // Window `id` has selected text: it becomes PRIMARY's owner (unless it already is),
    // replacing what another window or program offered.
    void offer_selection(ViewportId id);
    // Window `id` has no selection any more: PRIMARY is given up if it still offers it.
    void withdraw_selection(ViewportId id);
    // The window whose selection PRIMARY holds; none when no window's does (another
    // program took it).
    std::optional<ViewportId> selection_owner() const;

    // The accessibility tree of the windows' widgets. The frame reports every window as
    // a frame node (its title, active while it has the focus); the widgets inside report
    // themselves under window_node. Reports cost nothing while no assistive technology
    // listens (accessibility().active() is false).
    AccessibleTree& accessibility() { return *accessibility_; }
    static NodeId window_node(ViewportId id) { return child_node_id(ACCESSIBLE_ROOT, id); }

    // None when running without persistence.
    KvStore* store() { return store_ ? &*store_ : nullptr; }

    // The main window has closed: the loop ends after this frame.
    bool quitting() const { return quit_; }

    ImFontAtlas& ui_atlas();
    bool headless() const;
    // Screen pixels per point: every size and position the frame takes or reports in
    // points is this many pixels on the screen (WindowRect values are pixels).
    float ui_scale() const;
    std::uint64_t frame_number() const { return frame_number_; }
    // A native dialog (a GTK window of ours) is open: the keys the user types are meant
    // for it. Never in headless frames.
    bool native_dialog_open() const;
    // Seconds since the frame started.
    double time() const;

    // Called once per frame before drawing, with the GL context current (never in
    // headless mode): uploads of textures that the drawing needs.
    void set_before_render(std::function<void()> hook) { before_render_ = std::move(hook); }

    // The SDL window behind a viewport (none headless or before it exists).
    SDL_Window* sdl_window(ViewportId id) const;
    // The SDL window id that events for this viewport carry (synthetic in headless
    // mode, so that tests can push SDL events for it).
    std::uint32_t sdl_window_id(ViewportId id) const;
    // The ImGui context of a viewport (none when it does not exist): its draw lists
    // hold what the viewport drew in the last frame, for tests that read it back.
    ImGuiContext* imgui_context(ViewportId id) const;

    // Frames drawn and shown in a window so far. A frame that would look as the one the
    // window shows (the same draw lists and framebuffer size) is neither drawn nor
    // swapped; headless, the frames a window would have shown are counted the same way.
    std::uint64_t presented_frames(ViewportId id) const;
    // Seconds until the frame asked for with request_redraw_after (it may be due
    // already); none when no timed frame is waiting.
    std::optional<double> timed_frame_in() const;

    // Average time of the last frames' drawing, for diagnostics (milliseconds).
    double last_frame_ms() const { return last_frame_ms_; }

private:
    struct Viewport;
    struct Impl;

    explicit Frame(FrameOptions options);
    Result<void> init();
    Viewport* find(ViewportId id) const;
    // Points to screen pixels (rounded) and back.
    int to_pixels(float points) const;
    Size to_points(int width, int height) const;
    Viewport& create_viewport(ViewportId id, std::string_view title, Size size,
                              const ViewportOptions& options = {});
    // The X error handler, raw X events and the stored main-window rectangle (not
    // headless).
    void start_x11();
    // GTK has been started (by the clipboard or a dialog): true, and its watcher wakes
    // the loop from then on.
    bool gtk_running();
    // A shown native window with the application's identity: at `at` when given, else
    // the main window where it was last time, a secondary window cascading from the
    // newest window.
    SDL_Window* open_native_window(ViewportId id, const std::string& title, Size size,
                                   std::optional<WindowRect> at, const ViewportOptions& options = {});
    // Windows that another program destroyed get a new native window, keeping their
    // identifier, ImGui state and the application's content.
    void replace_lost_windows();
    void destroy_viewport(Viewport& viewport);
    void route(const SDL_Event& event);
    // Asks for the text of a paste in window `v` (see clipboard above).
    void request_paste(Viewport& v, PasteSource source, std::optional<Point> at);
    // The text selected in the window that offers PRIMARY.
    std::optional<std::string> own_selection_text() const;
    // Lets input pass that waited too long for a paste; wakes the loop for the next time.
    void release_waiting_input();
    void begin_frame();
    void end_frame();
    void render();
    bool frame_due() const;
    void save(FrameApp& app);

    FrameOptions options_;
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<AccessibleTree> accessibility_ = std::make_unique<AccessibleTree>();
    std::unique_ptr<AtspiBus> atspi_;  // none headless or without a session bus
    std::vector<std::unique_ptr<Viewport>> viewports_;  // root first
    std::shared_ptr<RedrawHandle::Shared> redraw_;
    std::optional<KvStore> store_;
    std::function<void()> before_render_;
    bool redraw_requested_ = true;   // a frame is due
    bool save_requested_ = false;    // persist after the current step
    std::optional<std::chrono::steady_clock::time_point> redraw_at_;  // a timed frame
    int extra_frames_ = 0;           // frames still to run for ImGui to settle
    bool quit_ = false;              // the main window closed
    bool in_frame_ = false;
    std::uint64_t frame_number_ = 0;
    double last_frame_ms_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_frame_time_;
    // The start of the last frame with input or asked for (not one due only to a timer),
    // and how often memory was handed back to the system since (see step).
    std::chrono::steady_clock::time_point last_activity_;
    int trims_done_ = 2;
};

}  // namespace orvek::gui
