// HTML import: any bytes as an .html file. Besides the document's contract, the cheap
// nesting bound taken before parsing must never fall below the depth the parser builds,
// or a deep page would reach the parser's quadratic work unchecked.
#include <gumbo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "contracts.h"
#include "formats/html_import.h"
#include "formats/html_nesting.h"
#include "formats/transfer.h"

using namespace orvek;

namespace {

// Everything Gumbo allocates for one reference parse, freed together afterwards: Gumbo
// 0.10.1 itself loses a few bytes on some odd pages (a doctype inside noscript), which
// the importer's own arena never notices; here they are not ours to report.
struct ParseArena {
    std::vector<void*> blocks;
    ~ParseArena() {
        for (void* block : blocks) std::free(block);
    }
    static void* allocate(void* self, size_t size) {
        void* block = std::malloc(size);
        if (block) static_cast<ParseArena*>(self)->blocks.push_back(block);
        return block;
    }
    static void release(void*, void*) {}
};

// The depth of the deepest element of the parsed tree, the html element being 0.
std::size_t parsed_depth(std::string_view html) {
    ParseArena arena;
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    options.allocator = &ParseArena::allocate;
    options.deallocator = &ParseArena::release;
    options.userdata = &arena;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    std::size_t deepest = 0;
    std::vector<std::pair<const GumboNode*, std::size_t>> todo{{output->root, 0}};
    while (!todo.empty()) {
        auto [node, depth] = todo.back();
        todo.pop_back();
        deepest = std::max(deepest, depth);
        const GumboVector& children = node->v.element.children;
        for (unsigned int i = 0; i < children.length; ++i) {
            const GumboNode* child = static_cast<const GumboNode*>(children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE)
                todo.push_back({child, depth + 1});
        }
    }
    gumbo_destroy_output(&options, output);
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::MemoryFile file;
    Result<Document> document = formats::read(file.hold(data, size), Format::Html);
    if (document) fuzz::check_document(*document);

    Result<std::string> text =
        formats::decode_text(std::string(reinterpret_cast<const char*>(data), size));
    if (!text) return 0;
    std::size_t bound = html_nesting_bound(*text);
    if (bound > HTML_NESTING_LIMIT) return 0;  // refused before parsing
    // The bound counts below the body, the depth from the html element: body and its
    // children add the two levels.
    std::size_t depth = parsed_depth(*text);
    if (depth > bound + 2) {
        std::fprintf(stderr, "bound %zu, parsed depth %zu\n", bound, depth);
        fuzz::broken("the nesting bound is below the parsed depth");
    }
    return 0;
}
