// The bus adapter of the accessibility tree: serves the AT-SPI D-Bus interfaces
// (Accessible, Application, Component, Text, Action) for the tree's nodes on the
// desktop's accessibility bus and sends the tree's events to the listeners registered
// with the AT-SPI registry. It connects only while org.a11y.Status says that an
// assistive technology is in use (IsEnabled or ScreenReaderEnabled), and follows that
// property; until then it costs one asynchronous question at the start.
//
// The connections live on a thread of their own; what arrives there (a question, a
// listener registered, the Status switched) is handed to the main thread, and then
// `wake` ends the loop's sleep. The main thread answers in `pump`, which the frame loop
// calls between frames, so the tree is only ever read and changed there.
#pragma once

#include <functional>
#include <memory>

#include "gui/accessibility.h"

namespace orvek::gui {

class AtspiBus {
public:
    // Starts watching org.a11y.Status on the session bus; nothing when there is none.
    // `redraw` asks for a frame (the tree is reported again once connected).
    static std::unique_ptr<AtspiBus> start(AccessibleTree& tree, std::function<void()> wake,
                                           std::function<void()> redraw);
    ~AtspiBus();
    AtspiBus(const AtspiBus&) = delete;
    AtspiBus& operator=(const AtspiBus&) = delete;

    // Answers what arrived (between frames).
    void pump();
    // Sends the tree's events to the listeners that want them; after every frame.
    void flush();
    bool connected() const;

private:
    struct Impl;
    explicit AtspiBus(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvek::gui
