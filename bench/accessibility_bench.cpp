// What the accessibility tree adds to a keystroke: one typed character at the end of a
// 50 MB document told to the tree (as TextSystem::note_edit tells it), then the frame's
// reports (the window, a menu bar of 150 items, the text area, the status bar) and the
// events taken for the bus; the same with the tree inactive (no assistive technology).
// And the whole text of the document as a client's GetText(0, -1) reads it (the bus
// adds its copy; bench/accessibility_cost.sh measures it end to end).
#include <benchmark/benchmark.h>

#include <string>

#include "gui/accessibility.h"
#include "gui/menu.h"

namespace {

using namespace orvek;
using namespace orvek::gui;

const Document& document_50mb() {
    static const Document doc = [] {
        Document d;
        const std::string line = "Der Text steht hier in einer Zeile mit Wörtern wie Größe, Übung und Straße.\n";
        std::string text;
        while (text.size() < 50u * 1024 * 1024) text += line;
        push(d, text, 0);
        return d;
    }();
    return doc;
}

std::unique_ptr<MenuBar> menu_bar() {
    auto bar = MenuBar::with_application_menu("Orvek-Editor");
    for (int m = 0; m < 5; ++m) {
        auto menu = std::make_shared<Menu>("Menü " + std::to_string(m));
        for (int i = 0; i < 30; ++i) {
            MenuItem item;
            item.title = "Eintrag " + std::to_string(i) + "…";
            item.key_equivalent = {Key::A};
            item.action = [](MenuItem&) {};
            menu->add(std::move(item));
        }
        bar->menus.push_back(menu);
    }
    return bar;
}

void typing_frame(benchmark::State& state) {
    const bool listening = state.range(0) != 0;
    Document doc = document_50mb();
    AccessibleTree tree;
    tree.set_active(listening);
    auto bar = menu_bar();
    MenuBarView view;
    const NodeId window = child_node_id(ACCESSIBLE_ROOT, 1);
    const NodeId area = child_node_id(window, "text");
    std::size_t events = 0;
    auto frame = [&] {
        tree.begin_frame();
        if (tree.active()) {
            AccessibleInfo w;
            w.role = AccessibleRole::Frame;
            w.name = "text.txt * – Orvek-Editor";
            tree.report(window, ACCESSIBLE_ROOT, std::move(w));
            report_menu_bar(tree, window, *bar, view);
            AccessibleInfo t;
            t.role = AccessibleRole::Text;
            t.name = "Text";
            tree.report(area, window, std::move(t));
            const std::size_t caret = doc.char_count();
            tree.report_text(area, {&doc, caret, caret, caret});
            tree.report_focus(area);
            AccessibleInfo s;
            s.role = AccessibleRole::StatusBar;
            s.name = "Ungespeicherte Änderungen";
            tree.report(child_node_id(window, "status bar"), window, std::move(s));
        }
        tree.end_frame();
        events += tree.take_events().size();
    };
    frame();
    for (auto _ : state) {
        const std::size_t at = doc.text.size();
        doc.text.insert(at, std::string("a"));
        doc.styles.insert(doc.styles.size(), 1, Style{0});
        tree.note_edit(&doc, at, 0, 1);
        frame();
    }
    state.counters["events per key"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
}
BENCHMARK(typing_frame)->Arg(0)->Arg(1)->ArgName("listening")->Unit(benchmark::kMicrosecond);

void whole_text(benchmark::State& state) {
    const Document& doc = document_50mb();
    TextReader reader;
    for (auto _ : state) {
        std::string text = reader.text(doc, 0, doc.char_count());
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.text.size()));
}
BENCHMARK(whole_text)->Unit(benchmark::kMillisecond);

void text_at_caret(benchmark::State& state) {
    // A screen reader's questions after a keystroke: the line and the attributes at the
    // caret at the end of the document.
    const Document& doc = document_50mb();
    TextReader reader;
    const std::size_t caret = doc.char_count() - 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader.at_offset(doc, caret, TextGranularity::Line));
        benchmark::DoNotOptimize(reader.at_offset(doc, caret, TextGranularity::Word));
        benchmark::DoNotOptimize(reader.attribute_run(doc, caret));
    }
}
BENCHMARK(text_at_caret)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
