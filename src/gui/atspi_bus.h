// The bus adapter of the accessibility tree: serves the AT-SPI D-Bus interfaces
// (Accessible, Application, Component, Text, Action) for the tree's nodes on the
// desktop's accessibility bus and sends the tree's events to the listeners registered
// with the AT-SPI registry. It connects only while org.a11y.Status says that an
// assistive technology is in use (IsEnabled or ScreenReaderEnabled), and follows that
// property; until then it costs one asynchronous question at the start.
//
// Everything runs on the main thread: D-Bus traffic is dispatched in `pump`, which the
// frame loop calls between frames; `wake` is called from GDBus's thread when a message
// arrives, to end the loop's sleep.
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
