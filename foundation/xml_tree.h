// XML tree parser: turns an XML text into a tree of element records in one pass,
// in place: names, attribute values and texts point into the caller's text, which
// the parser cuts with NULs and decodes where it stands (a text that grows by an
// entity moves into a block of its own). Everything comes from the util heap and
// goes with it. Internal entity declarations and attribute defaults of a document
// type declaration are honoured. Used by the SVG loader.
#pragma once

#include <cstddef>
#include <cstdint>

struct XTREE_Node {
    int32_t kind;            // 1 element; the root record's own is 0 (the SVG adapter marks 9)
    char *name;              // tag name
    char **attributes;       // name, value, ..., null, then a flag string: '@' value in an own block
    char *text;              // character data directly inside, joined; "" when none
    size_t offset;           // length of the parent's text when this element started
    XTREE_Node *next;        // next sibling with the same name
    XTREE_Node *sibling;     // first element of the next name group
    XTREE_Node *ordered;     // next sibling in document order
    XTREE_Node *child;       // first child
    XTREE_Node *parent;
    uint16_t flags;          // 0x40: text lives in an own block
    // Parser bookkeeping.
    size_t textLength, textCapacity;
    XTREE_Node *lastChild;   // of this element, in document order
    XTREE_Node *groupTail;   // of the name group this element heads
};

// Parses text[0 .. length) (text[length] must be a writable NUL) and returns the root
// element's record, or null when the util heap is exhausted before any record exists.
// The tree is valid up to where an error stopped the parse.
constexpr int XTREE_MAX_DEPTH = 256; // deeper nesting ends the parse with an error

XTREE_Node *XTREE_parse(char *text, size_t length);
XTREE_Node *XTREE_child(XTREE_Node *node, const char *name); // first child of that exact name
const char *XTREE_attr(XTREE_Node *node, const char *name);  // any case; else the declared default; else null

// ---- Test hooks: observers and stand-ins for the tests, no engine caller -------------------
const char *XTREE_error(const XTREE_Node *root);          // "" when the parse succeeded
