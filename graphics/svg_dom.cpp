/*
 * Wraps nodes of the XML tree in small counted handles, so that the SVG parser can walk elements,
 * read attributes and look up ids. Each walk step makes a new handle, so two handles may stand for
 * one tree node. Strings are copied out of the tree, except the text content. The id table is the
 * one piece of shared state: it must be made before ids are registered or looked up, and a
 * document must be parsed before its element is asked for.
 */
#include "graphics/svg_dom.h"

#include <cstring>
#include <strings.h>

#include "foundation/heaps.h"
#include "foundation/lists.h"
#include "foundation/xml_tree.h"

namespace {
HT_Table *g_ids = nullptr; // elements by id, in the util heap: made anew for every load

SVGDOM_Node *newNode(XTREE_Node *node) {
    auto *n = static_cast<SVGDOM_Node *>(MU_utilCalloc(sizeof(SVGDOM_Node)));
    if (!n) return nullptr;
    n->node = node;
    n->refs = 1;
    return n;
}

void *utilCalloc(size_t size) { return MU_utilCalloc(size); }
} // namespace

// The old pointer outlives a cleared heap, so this must run after each clearing and before the
// next id call. If the table cannot be made, the pointer is null: registering does nothing and
// lookups find nothing.
void SVGDOM_createIdTable() {
    g_ids = static_cast<HT_Table *>(MU_utilCalloc(sizeof(HT_Table)));
    if (g_ids && !HT_create(g_ids, 1000, utilCalloc, nullptr)) g_ids = nullptr;
}

void SVGDOM_registerId(const char *id, SVGDOM_Node *element) {
    if (!g_ids || !id || !element) return;
    SVGDOM_Node *kept = newNode(element->node); // the walk releases its own handle
    if (kept) HT_put(g_ids, id, kept);
}

int SVGDOM_elementById(SVGDOM_Node *, const SVGDOM_String *id, SVGDOM_Node **out) {
    *out = nullptr;
    // An unknown id also returns 0, so callers must test *out, not the result.
    if (!g_ids || !id) return 0;
    auto *n = static_cast<SVGDOM_Node *>(HT_get(g_ids, id->text));
    if (n) {
        // The table keeps its own reference: a lookup raises 1 to 2 and the caller's release
        // brings it back to 1.
        ++n->refs;
        *out = n;
    }
    return 0;
}

int SVGDOM_createParser(SVGDOM_Parser **out) {
    auto *p = static_cast<SVGDOM_Parser *>(MU_utilCalloc(sizeof(SVGDOM_Parser)));
    *out = p;
    if (!p) return 2;
    p->document = newNode(nullptr);
    return p->document ? 0 : 2;
}

int SVGDOM_parseChunk(SVGDOM_Parser *parser, char *text, size_t length) {
    if (!parser || !parser->document) return 1;
    XTREE_Node *root = XTREE_parse(text, length);
    if (!root) return 1;
    // The document and its root element share this tree node, so SVGDOM_nodeType gives 4 for the
    // root element too.
    root->kind = 9; // marks the document
    parser->document->node = root;
    parser->document->refs = SVGDOM_STATIC;
    return 0;
}

int SVGDOM_documentElement(SVGDOM_Node *document, SVGDOM_Node **out) {
    *out = document && document->node ? newNode(document->node) : nullptr;
    return *out ? 0 : 2;
}

int SVGDOM_nodeName(SVGDOM_Node *node, SVGDOM_String **out) {
    const char *name = node && node->node && node->node->name ? node->node->name : "";
    return SVGDOM_strMake(name, std::strlen(name), out);
}

int SVGDOM_nodeType(SVGDOM_Node *node, int32_t *type) {
    const int32_t kind = node && node->node ? node->node->kind : 0;
    switch (kind) {
    case 1: *type = 0; break;
    case 2: *type = 1; break;
    case 3: case 4: *type = 2; break;
    case 8: *type = 3; break;
    case 9: case 10: case 11: case 13: case 21: *type = 4; break;
    default: *type = 6; break;
    }
    return 0;
}

int SVGDOM_firstChild(SVGDOM_Node *node, SVGDOM_Node **out) {
    *out = nullptr;
    // If the handle cannot be allocated, the result looks the same as having no child, and a walk
    // simply ends.
    if (node && node->node && node->node->child) *out = newNode(node->node->child);
    return 0;
}

int SVGDOM_nextSibling(SVGDOM_Node *node, SVGDOM_Node **out) {
    *out = nullptr;
    if (node && node->node && node->node->ordered) *out = newNode(node->node->ordered);
    return 0;
}

int dom_element_get_attribute(SVGDOM_Node *element, const SVGDOM_String *name, SVGDOM_String **out) {
    *out = nullptr;
    if (!element || !element->node || !name) return 0;
    const char *value = XTREE_attr(element->node, name->text);
    if (!value) return 0;
    return SVGDOM_strMake(value, std::strlen(value), out);
}

const char *SVGDOM_textContent(SVGDOM_Node *element) {
    return element && element->node && element->node->text ? element->node->text : "";
}

int SVGDOM_elementsByTag(SVGDOM_Node *element, const SVGDOM_String *name, SVGDOM_NodeList **out) {
    *out = nullptr;
    if (!element || !element->node || !name) return 0;
    XTREE_Node *first = XTREE_child(element->node, name->text);
    if (!first) return 0;
    auto *list = static_cast<SVGDOM_NodeList *>(MU_utilCalloc(sizeof(SVGDOM_NodeList)));
    if (!list) return 2;
    list->refs = 1;
    int32_t cap = 0;
    // No name is checked here: the loop relies on next linking siblings of the same name, whereas
    // SVGDOM_nextSibling follows ordered.
    for (XTREE_Node *n = first; n; n = n->next) {
        if (list->count == cap) {
            // Room grows 4, 8, 16; the fifth item triggers the step to 8.
            cap = cap ? cap * 2 : 4;
            void *grown = MU_utilRealloc(list->items, size_t(cap) * sizeof(SVGDOM_Node *));
            if (!grown) {
                SVGDOM_listRelease(list);
                return 2;
            }
            list->items = static_cast<SVGDOM_Node **>(grown);
        }
        SVGDOM_Node *item = newNode(n);
        if (!item) {
            SVGDOM_listRelease(list);
            return 2;
        }
        list->items[list->count++] = item;
    }
    *out = list;
    return 0;
}

void SVGDOM_nodeRelease(SVGDOM_Node *node) {
    if (node && node->refs != SVGDOM_STATIC && node->refs > 0) --node->refs;
}

int SVGDOM_listLength(const SVGDOM_NodeList *list, uint32_t *count) {
    *count = list ? uint32_t(list->count) : 0;
    return 0;
}

int SVGDOM_listItem(SVGDOM_NodeList *list, uint32_t index, SVGDOM_Node **out) {
    *out = nullptr;
    if (!list || index >= uint32_t(list->count)) return 0;
    *out = list->items[index];
    // The handle is shared with the list, so this count keeps the caller's hold after the list is
    // released.
    ++(*out)->refs;
    return 0;
}

void SVGDOM_listRelease(SVGDOM_NodeList *list) {
    // Items are released once, when the count reaches 0; further calls stop at the first test.
    if (!list || list->refs <= 0 || --list->refs > 0) return;
    for (int32_t i = 0; i < list->count; ++i) SVGDOM_nodeRelease(list->items[i]);
}

char *SVGDOM_copyBytes(size_t length, const char *bytes) {
    // The limit keeps length + 1 from wrapping and lets the length fit the int32_t field of
    // SVGDOM_String.
    char *text = length < INT32_MAX ? static_cast<char *>(MU_utilAlloc(length + 1)) : nullptr;
    if (!text) return nullptr;
    if (length) std::memcpy(text, bytes, length);
    text[length] = 0;
    return text;
}

int SVGDOM_strMake(const char *bytes, size_t length, SVGDOM_String **out) {
    *out = nullptr;
    auto *s = static_cast<SVGDOM_String *>(MU_utilAlloc(sizeof(SVGDOM_String)));
    char *text = s ? SVGDOM_copyBytes(length, bytes) : nullptr;
    if (!text) return 2;
    *s = SVGDOM_String{text, 1, int32_t(length)};
    *out = s;
    return 0;
}

const char *SVGDOM_strText(const SVGDOM_String *s) { return s ? s->text : ""; }
size_t SVGDOM_strLength(const SVGDOM_String *s) { return s ? size_t(s->length) : 0; }

// Gradient records borrow the default strings uncounted and release them when replaced, so a count
// may reach 0 while the text is still in use. Freeing here would break them.
void SVGDOM_strRelease(SVGDOM_String *s) {
    if (s && s->refs > 0) --s->refs;
}

int SVGDOM_strEquals(const SVGDOM_String *a, const SVGDOM_String *b) {
    return a && b && a->length == b->length && std::memcmp(a->text, b->text, size_t(a->length)) == 0;
}

int SVGDOM_strCaseEquals(const SVGDOM_String *a, const SVGDOM_String *b) {
    return a && b && a->length == b->length && strcasecmp(a->text, b->text) == 0;
}
