// The XML tree parser reads SVG pictures from controllers: feed it arbitrary bytes and walk
// the tree it keeps (attribute look-ups reach the declared defaults too).
#include "foundation/heaps.h"
#include "foundation/xml_tree.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
void walk(XTREE_Node *node) {
    // Iterative, like the parser: the tree may be as deep as the parser allows.
    std::vector<XTREE_Node *> stack{node};
    while (!stack.empty()) {
        XTREE_Node *n = stack.back();
        stack.pop_back();
        if (!n) continue;
        XTREE_attr(n, "id");
        if (n->text) (void)std::strlen(n->text);
        for (XTREE_Node *c = n->child; c; c = c->ordered) stack.push_back(c);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    MU_initUtilHeap();
    std::vector<char> text(data, data + size);
    text.push_back(0);
    XTREE_Node *root = XTREE_parse(text.data(), size);
    if (root) {
        walk(root);
        XTREE_error(root);
    }
    return 0;
}
