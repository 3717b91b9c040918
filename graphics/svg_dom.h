// SVG document adapter: the small document interface the SVG parser is written
// against (counted strings, nodes, attribute lookup, child and sibling walks, node
// lists, elements by id), over the engine's in-place XML tree. Every record comes
// from the util heap; releasing only counts, the memory goes with the heap.
// Operations with an output return 0 for success.
#pragma once

#include <cstddef>
#include <cstdint>

struct XTREE_Node;

struct SVGDOM_String {
    char *text;      // terminated copy in the util heap
    int32_t refs;
    int32_t length;  // bytes
};

struct SVGDOM_Node {
    XTREE_Node *node;
    int32_t refs;    // 10000 marks the static document node
};

struct SVGDOM_NodeList {
    SVGDOM_Node **items;
    int32_t refs;
    int32_t count;
};

struct SVGDOM_Parser {
    SVGDOM_Node *document;
};

constexpr int32_t SVGDOM_STATIC = 10000;

// ---- Id table (one per load) -----------------------------------------------------------
void SVGDOM_createIdTable();                                     // a new, empty table
void SVGDOM_registerId(const char *id, SVGDOM_Node *element);    // a later id replaces an earlier one
int SVGDOM_elementById(SVGDOM_Node *document, const SVGDOM_String *id, SVGDOM_Node **out); // none: *out null

// ---- Documents and nodes ------------------------------------------------------------------
int SVGDOM_createParser(SVGDOM_Parser **out);                    // with an empty document node
int SVGDOM_parseChunk(SVGDOM_Parser *parser, char *text, size_t length); // 1 no tree; syntax errors are not reported
int SVGDOM_documentElement(SVGDOM_Node *document, SVGDOM_Node **out);    // 2 out of memory
int SVGDOM_nodeName(SVGDOM_Node *node, SVGDOM_String **out);
int SVGDOM_nodeType(SVGDOM_Node *node, int32_t *type);           // 0 element, 2 text, 4 document, ...
int SVGDOM_firstChild(SVGDOM_Node *node, SVGDOM_Node **out);     // first child element, or none
int SVGDOM_nextSibling(SVGDOM_Node *node, SVGDOM_Node **out);    // next element in document order, or none
int dom_element_get_attribute(SVGDOM_Node *element, const SVGDOM_String *name, SVGDOM_String **out); // any case
const char *SVGDOM_textContent(SVGDOM_Node *element);           // its own character data, "" when none
int SVGDOM_elementsByTag(SVGDOM_Node *element, const SVGDOM_String *name, SVGDOM_NodeList **out); // direct children
void SVGDOM_nodeRelease(SVGDOM_Node *node);

// ---- Node lists --------------------------------------------------------------------------
int SVGDOM_listLength(const SVGDOM_NodeList *list, uint32_t *count);
int SVGDOM_listItem(SVGDOM_NodeList *list, uint32_t index, SVGDOM_Node **out); // one more reference
void SVGDOM_listRelease(SVGDOM_NodeList *list);

// ---- Strings ---------------------------------------------------------------------------
char *SVGDOM_copyBytes(size_t length, const char *bytes); // a terminated copy in the util heap, or null
int SVGDOM_strMake(const char *bytes, size_t length, SVGDOM_String **out);
const char *SVGDOM_strText(const SVGDOM_String *s);               // "" for null
size_t SVGDOM_strLength(const SVGDOM_String *s);
void SVGDOM_strRelease(SVGDOM_String *s);
int SVGDOM_strEquals(const SVGDOM_String *a, const SVGDOM_String *b);     // byte for byte
int SVGDOM_strCaseEquals(const SVGDOM_String *a, const SVGDOM_String *b); // without regard to case
