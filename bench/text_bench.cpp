// Laying out and drawing the visible part of big documents with the real fonts.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <memory>
#include <string>

#include "document/document.h"
#include "gui/text_draw.h"
#include "gui/text_system.h"
#include "layout/typeset.h"

namespace {

using namespace orvek;

// Wrap width handed to typeset and the width of the clip rectangle, so long lines wrap at the same
// width they are drawn in.
constexpr float WIDTH = 800;      // points
constexpr float SCREEN = 800;     // points of visible height
// Text colour handed to typeset with the layout.
constexpr ImU32 INK = IM_COL32(230, 230, 230, 255);

// About `megabytes` MB of prose: lines of 40 to 120 characters with a few emphasised
// words, umlauts and now and then a long paragraph that wraps.
Document make_document(std::size_t megabytes) {
    // Indexed by next() % 17, so the count of words here and that modulus must change together.
    static const char* words[] = {"Straße", "über", "Wörter", "text", "and", "the", "Layout", "ɑ̃", "mit",
                                  "langer", "Zeile", "fi", "oder", "x²", "Bücher", "von", "Tag"};
    Document doc;
    doc.text.reserve(megabytes << 20);
    doc.styles.reserve(megabytes << 20);
    std::uint32_t seed = 7;
    // Linear congruential generator seeded with 7, so every run builds the same document; each
    // call returns bits 16 to 30 of the new seed, a value from 0 to 32767.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    std::string line;
    while (doc.text.size() < (megabytes << 20)) {
        // About one line in thirteen aims at 600 bytes and wraps over several rows; the others aim
        // at 40 to 119 bytes.
        std::size_t target = next() % 13 == 0 ? 600 : 40 + next() % 80;
        line.clear();
        while (line.size() < target) {
            line += words[next() % 17];
            line += ' ';
        }
        // The trailing space becomes the line feed, so every line ends in one and it lands in the
        // last push with style 0.
        line.back() = '\n';
        std::size_t cut = line.size() / 3;
        push(doc, std::string_view(line).substr(0, cut), 0);
        // Lines hold at least 40 bytes, so cut + 8 stays inside the line; this middle slice is
        // bold italic for about one line in four, else underlined.
        push(doc, std::string_view(line).substr(cut, 8), next() % 4 == 0 ? Style(BOLD | ITALIC) : Style(UNDERLINE));
        push(doc, std::string_view(line).substr(cut + 8), 0);
    }
    return doc;
}

// Each size is built once and kept for the whole process, so the 50 MB document is not regenerated
// by every benchmark that asks for it.
const Document& document(std::size_t megabytes) {
    static std::map<std::size_t, std::unique_ptr<Document>> docs;
    auto& d = docs[megabytes];
    if (!d) d = std::make_unique<Document>(make_document(megabytes));
    return *d;
}

const gui::FontDefinitions& fonts() {
    // Fonts are installed once and shared by every TextSystem the benchmarks create.
    static gui::FontDefinitions defs = gui::install_fonts(gui::default_font_definitions());
    return defs;
}

// An ImGui context must exist for GetDrawListSharedData in show.
struct Headless {
    Headless() { ImGui::CreateContext(); }
    ~Headless() { ImGui::DestroyContext(); }
};

// Lays out and draws the rows between y and y + SCREEN.
std::size_t show(gui::TextSystem& text, const Document& doc, float y) {
    // Typesets the whole document on each call; how much work that is depends on what `text` has
    // kept from earlier calls, which the benchmarks below vary.
    auto galley = typeset(Layout{}, text, doc, WIDTH, INK);
    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    list.PushClipRect(ImVec2(0, 0), ImVec2(WIDTH, SCREEN));
    // The offset -y moves row y to the top of the clip rectangle; the vertex count is returned so
    // the drawing cannot be optimised away.
    gui::draw_galley(&list, ImVec2(0, -y), *galley, *text.atlas());
    return static_cast<std::size_t>(list.VtxBuffer.Size);
}

void BM_FirstLayoutOfVisibleScreen(benchmark::State& state) {
    Headless imgui;
    const Document& doc = document(static_cast<std::size_t>(state.range(0)));
    std::size_t vertices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh TextSystem each iteration, created and destroyed with timing paused, so only a
        // layout with empty caches is measured.
        auto text = std::make_unique<gui::TextSystem>(fonts()); // cold caches
        state.ResumeTiming();
        vertices = show(*text, doc, 0);
        state.PauseTiming();
        text.reset();
        state.ResumeTiming();
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_FirstLayoutOfVisibleScreen)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_RelayoutAfterEditInTheMiddle(benchmark::State& state) {
    Headless imgui;
    // A copy, because this benchmark edits it and the cached document must stay as generated.
    Document doc = document(static_cast<std::size_t>(state.range(0)));
    gui::TextSystem text(fonts());
    // The character after the line feed found past the middle byte: the start of a line, where the
    // 'x' goes.
    std::size_t middle = doc.text.find('\n', doc.text.size() / 2) + 1; // start of a line
    // Text is indexed by bytes, styles by characters, so the edit needs both positions.
    std::size_t middle_char = char_index(doc, middle);
    auto galley = typeset(Layout{}, text, doc, WIDTH, INK);
    // Scrolls so that the edited line sits in the middle of the visible screen.
    float y = galley->char_rect(middle_char).Min.y - SCREEN / 2;
    show(text, doc, y);
    bool inserted = false;
    for (auto _ : state) {
        state.PauseTiming(); // the document's own edit is not the layout's cost
        if (!inserted) {
            // Inserting and erasing alternate, so the document is back to its original every
            // second iteration.
            doc.text.insert(doc.text.begin() + static_cast<std::ptrdiff_t>(middle), 'x');
            doc.styles.insert(doc.styles.begin() + static_cast<std::ptrdiff_t>(middle_char), Style{0});
        } else {
            doc.text.erase(middle, 1);
            doc.styles.erase(doc.styles.begin() + static_cast<std::ptrdiff_t>(middle_char));
        }
        state.ResumeTiming();
        // The edit is announced to the text system before the next layout.
        text.note_edit(&doc, middle, inserted ? 1 : 0, inserted ? 0 : 1);
        benchmark::DoNotOptimize(show(text, doc, y));
        // Ends the frame as a real frame would after drawing.
        text.end_frame();
        inserted = !inserted;
    }
}
BENCHMARK(BM_RelayoutAfterEditInTheMiddle)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

// The same edit made without TextSystem::note_edit (commands, undo): the length check
// finds it and the paragraphs are split again up to the visible part.
void BM_RelayoutAfterUnannouncedEdit(benchmark::State& state) {
    Headless imgui;
    Document doc = document(static_cast<std::size_t>(state.range(0)));
    gui::TextSystem text(fonts());
    std::size_t middle = doc.text.find('\n', doc.text.size() / 2) + 1;
    std::size_t middle_char = char_index(doc, middle);
    auto galley = typeset(Layout{}, text, doc, WIDTH, INK);
    float y = galley->char_rect(middle_char).Min.y - SCREEN / 2;
    show(text, doc, y);
    bool inserted = false;
    for (auto _ : state) {
        state.PauseTiming();
        if (!inserted) {
            doc.text.insert(doc.text.begin() + static_cast<std::ptrdiff_t>(middle), 'x');
            doc.styles.insert(doc.styles.begin() + static_cast<std::ptrdiff_t>(middle_char), Style{0});
        } else {
            doc.text.erase(middle, 1);
            doc.styles.erase(doc.styles.begin() + static_cast<std::ptrdiff_t>(middle_char));
        }
        state.ResumeTiming();
        // No note_edit here, so the text system has to notice the change on its own.
        benchmark::DoNotOptimize(show(text, doc, y));
        text.end_frame();
        inserted = !inserted;
    }
}
BENCHMARK(BM_RelayoutAfterUnannouncedEdit)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_UnchangedFrame(benchmark::State& state) {
    Headless imgui;
    const Document& doc = document(static_cast<std::size_t>(state.range(0)));
    gui::TextSystem text(fonts());
    // A first layout fills the caches, so the loop times frames in which nothing changed.
    show(text, doc, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(show(text, doc, 0));
        text.end_frame();
    }
}
BENCHMARK(BM_UnchangedFrame)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
