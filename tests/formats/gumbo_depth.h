// The depth of the tree Gumbo itself builds for a page: the reference the HTML nesting
// bound is held to, by its tests and by the HTML fuzz target.
#pragma once

#include <gumbo.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace orvek::testing {

// Everything Gumbo allocates for one reference parse, freed together afterwards: Gumbo
// 0.10.1 itself loses a few bytes on some odd pages (a doctype inside noscript), which
// the importer's own arena never notices; here they are not ours to report.
struct GumboArena {
    std::vector<void*> blocks;
    ~GumboArena() {
        for (void* block : blocks) std::free(block);
    }
    static void* allocate(void* self, size_t size) {
        void* block = std::malloc(size);
        if (block) static_cast<GumboArena*>(self)->blocks.push_back(block);
        return block;
    }
    static void release(void*, void*) {}
};

// The depth of the deepest element of the parsed tree, the html element being 0.
inline std::size_t parsed_depth(std::string_view html) {
    GumboArena arena;
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    options.allocator = &GumboArena::allocate;
    options.deallocator = &GumboArena::release;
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

}  // namespace orvek::testing
