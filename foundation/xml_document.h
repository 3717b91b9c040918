// Editable XML document: a whole file loaded into a tree of owned nodes that
// keep attributes, text contents, comments and CDATA sections in document
// order, and a writer with a fixed layout. Used by the settings file and the
// profile. Texts stay in their escaped form inside the tree: names and contents
// set by the program are escaped on the way in, everything the parser reads is
// stored exactly as in the file, and XDOC_unescape decodes on the way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct XDOC_Node;

// A comment, text content or CDATA section of a node (or a header comment).
struct XDOC_Item {
    XDOC_Node *owner = nullptr; // owning node; null for header comments
    std::string text;           // stored text (escaped form for contents)
    int position = 0;           // child count of the owner when added: written before child `position`
};

struct XDOC_Attr {
    std::string name;  // trailing blanks removed
    std::string value; // as stored (escaped form)
    XDOC_Node *owner = nullptr;
    uint32_t kind = 0;
};

struct XDOC_Format {
    uint8_t spaces = 0;  // indent with spaces (0: tabs)
    int indent = 1;      // units per level; above 50 becomes 50
    uint8_t compact = 0; // an element holding one content only is written on one line
};

struct XDOC_Header {
    std::string text;                // declaration, up to and including the first "?>"
    std::vector<XDOC_Item> comments; // outside the root: position 0 before it, 1 after it
};

struct XDOC_Node {
    std::string name;    // escaped form
    uint8_t rawName = 0; // 1: built from a bare name, 0: from parsed tag text
    XDOC_Node *parent = nullptr;
    std::vector<std::unique_ptr<XDOC_Node>> children;
    std::vector<XDOC_Attr> attrs;
    std::vector<XDOC_Item> comments;
    std::vector<XDOC_Item> contents;
    std::vector<XDOC_Item> cdata;
    XDOC_Format format;
};

struct XDOC_Document {
    int state = 0;         // 0 clean, 1 defaults supplied (no declaration or no element), 2 corrupt
    uint8_t noElement = 0; // 1 when the loaded text held no element and the root is the default
    std::string fileName;  // name given to XDOC_load; empty for a document built in memory
    XDOC_Header *header = nullptr;
    XDOC_Node *root = nullptr;
    uint8_t saveOnFree = 0; // XDOC_free saves to fileName first
};

// Save targets of XDOC_save.
enum : int {
    XDOC_TARGET_FILE = 0,         // UTF-8 file, created with the process's default mode
    XDOC_TARGET_PRIVATE_FILE = 1, // UTF-8 file readable by its owner only (files that hold secrets)
};

// --- Documents -------------------------------------------------------------------------------------
XDOC_Document *XDOC_load(const char *fileName);       // always a document (null only without memory)
XDOC_Document *XDOC_newDocument();                    // no header, no root, no file name
void XDOC_free(XDOC_Document *doc);                   // saves first when saveOnFree is set
int XDOC_state(const XDOC_Document *doc);             // 0, 1 or 2
int XDOC_isValid(const XDOC_Document *doc);           // 1 when header, root and every name are present
XDOC_Header *XDOC_newHeader(const char *declaration); // owned by the caller until XDOC_setHeader
void XDOC_setHeader(XDOC_Document *doc, XDOC_Header *header); // takes it; frees the previous one
void XDOC_setRoot(XDOC_Document *doc, XDOC_Node *root);       // takes it; frees the previous one
XDOC_Node *XDOC_root(const XDOC_Document *doc);
void XDOC_setFormat(XDOC_Document *doc, const XDOC_Format &format); // into the root and every node
void XDOC_compact(XDOC_Document *doc);                              // trims every array to its element count
int XDOC_save(XDOC_Document *doc, const char *fileName, int rawOutput, int target); // 1 when written
int XDOC_write(XDOC_Document *doc, FILE *f, int rawOutput); // the same text into an open stream; 1

// --- Nodes -----------------------------------------------------------------------------------------
XDOC_Node *XDOC_newNode(XDOC_Node *parent, const char *tagText, int rawName); // not yet a child
int XDOC_addChild(XDOC_Node *node, XDOC_Node *child); // takes the child; new child count
XDOC_Node *XDOC_findChild(XDOC_Node *node, const char *name, int create); // decoded name, with case
int XDOC_addComment(XDOC_Node *node, const char *text, int position);     // stored unchanged
int XDOC_addContent(XDOC_Node *node, const char *text, int position);     // escaped, quotes kept
int XDOC_contentCount(const XDOC_Node *node);
const XDOC_Item *XDOC_contents(const XDOC_Node *node);

// Text of an item: with a null buffer the stored length (an upper bound of the
// decoded length); otherwise the stored (raw != 0) or decoded text, cut to
// size - 1 bytes and terminated; returns the length written.
size_t XDOC_itemText(const XDOC_Item *item, char *buf, size_t size, int raw);

// --- Text forms ------------------------------------------------------------------------------------
// XDOC_escape returns the full length of the escaped text; with a null output
// it only measures. XDOC_unescape returns the length written; with a null
// output it answers the stored length (an upper bound). Outputs are cut to
// size - 1 bytes and always terminated.
size_t XDOC_escape(char *out, size_t size, const char *text, int quotes);
size_t XDOC_unescape(char *out, size_t size, const char *text);
std::string XDOC_escapeString(const char *text, int quotes);
std::string XDOC_unescapeString(const char *text);
