/*
 * Turns XML settings text into a tree of nodes, lets callers search and extend that tree, and
 * writes it back as UTF-8. Loading decodes the bytes, splits off the header and runs a recursive
 * parser over the rest; saving builds the whole text in memory before it goes to the file. Names,
 * attribute values and contents stay in escaped form in the tree, and the writer either copies or
 * decodes them. The document owns its header and root, and a node owns its children. The state
 * field tells how loading went: 0 for no complaint, 1 when a missing declaration or element was
 * filled in, 2 when reading was given up.
 */
#include "foundation/xml_document.h"

#include "foundation/platform_files.h"
#include "foundation/strings.h"
#include "foundation/textconv.h"
#include "foundation/xml_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr const char *kDefaultDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>";
// Marks the header of a file that had no declaration. It does not reach a saved file, because
// documentText replaces the header text.
constexpr const char *kUtf8Mark = "\xEF\xBB\xBF";
// A settings or profile file is a few kilobytes; anything near this is not one
// of ours, and reading it whole would only waste memory.
constexpr long kMaxFileSize = 16L << 20;
// Elements are parsed recursively; a deeper file is treated as corrupt rather
// than allowed to exhaust the stack.
constexpr int kMaxDepth = 256;

// Array growth: a first block of a few entries, then at least doubling, so that an element
// with thousands of children or attributes is built in linear time; XDOC_compact trims them.
constexpr size_t kChildStep = 20, kAttrStep = 20, kCommentStep = 10, kContentStep = 4, kCdataStep = 10;
constexpr size_t kHeaderFirst = 5, kHeaderStep = 10;

// With first and step 20 the capacity goes 20, 40, 80; the header's 5 and 10 give 5, 15, 30.
template <class V, class T> void pushStep(V &v, size_t first, size_t step, T &&item) {
    if (v.size() == v.capacity()) v.reserve(v.empty() ? first : v.size() + std::max(step, v.size()));
    v.push_back(std::forward<T>(item));
}

bool startsWith(std::string_view s, size_t at, std::string_view prefix) {
    // The bound is tested first because substr throws when at lies beyond the end.
    return at <= s.size() && s.substr(at).starts_with(prefix);
}

// ---- escaping ----

void escapeInto(std::string &out, std::string_view s, bool quotes) {
    XML_escapeTo(out, s, quotes ? XML_ESC_SETTINGS_NAME : XML_ESC_SETTINGS_TEXT);
}

// Settings files keep 16-bit texts; a numeric reference cut before its ';' is dropped.
void unescapeInto(std::string &out, std::string_view s) {
    // The references are decoded in place, so a private copy is needed, and the returned length
    // cuts it to size.
    std::string text(s);
    text.resize(size_t(STR_decodeReferences(text.data(), int(text.size()),
                                            STR_REF_XML_NAMES | STR_REF_BMP | STR_REF_DROP_UNENDED)));
    out += text;
}

// Returns the bytes copied, not the length needed: "abcdef" into size 4 stores "abc" and returns
// 3.
size_t copyBounded(char *out, size_t size, const std::string &s) {
    if (!out || size == 0) return 0;
    size_t n = s.size() < size - 1 ? s.size() : size - 1;
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
    return n;
}

// ---- nodes ----

XDOC_Node *buildNode(XDOC_Node *parent, std::string_view tag, bool rawName, bool escapeName) {
    // Sets only the back pointer to the parent; the node belongs to the caller until XDOC_addChild
    // or XDOC_setRoot takes it. With rawName the whole text is the name. Otherwise it is read as a
    // start tag: <item id="7"> gives the name item and one attribute.
    auto *node = new XDOC_Node;
    node->parent = parent;
    node->rawName = rawName ? 1 : 0;
    if (rawName) {
        node->name = escapeName ? XDOC_escapeString(std::string(tag).c_str(), 1) : std::string(tag);
        return node;
    }
    size_t p = 0;
    if (p < tag.size() && tag[p] == '<') p++;
    size_t start = p;
    // Line breaks are not name ends: only these characters are.
    while (p < tag.size() && std::strchr("\t \"/>", tag[p]) == nullptr && tag[p] != '\0')
        p++;
    std::string_view name = tag.substr(start, p - start);
    node->name = escapeName ? XDOC_escapeString(std::string(name).c_str(), 1) : std::string(name);
    for (;;) {
        while (p < tag.size() && (tag[p] == ' ' || tag[p] == '\t'))
            p++;
        if (p >= tag.size() || tag[p] == '>' || tag[p] == '/') break;
        // Everything up to the '=' is the attribute's name, so b c="1" gives one attribute named
        // "b c". A missing '=' or quote ends the list and keeps the attributes found so far.
        size_t eq = tag.find('=', p);
        if (eq == std::string_view::npos) break;
        size_t q1 = tag.find('"', eq + 1);
        if (q1 == std::string_view::npos) break;
        size_t q2 = tag.find('"', q1 + 1);
        if (q2 == std::string_view::npos) break;
        std::string_view aname = tag.substr(p, eq - p);
        while (!aname.empty() && (aname.back() == ' ' || aname.back() == '\t'))
            aname.remove_suffix(1);
        XDOC_Attr attr;
        attr.name = std::string(aname);
        // The value keeps its references undecoded, as the writer expects of stored text.
        attr.value = std::string(tag.substr(q1 + 1, q2 - q1 - 1));
        attr.owner = node;
        pushStep(node->attrs, kAttrStep, kAttrStep, std::move(attr));
        p = q2 + 1;
    }
    return node;
}

// The position is the number of children that stand before the item: 2 puts it between the second
// and the third child.
void addItem(std::vector<XDOC_Item> &v, size_t step, XDOC_Node *owner, std::string text, int position) {
    XDOC_Item item;
    item.owner = owner;
    item.text = std::move(text);
    item.position = position;
    pushStep(v, step, step, std::move(item));
}

// The parser accepts an attribute without a name, as in <a ="x">; this check over the whole
// subtree is what rejects it.
bool nodeValid(const XDOC_Node *n) {
    if (n->name.empty()) return false;
    for (const XDOC_Attr &a : n->attrs)
        if (a.name.empty()) return false;
    for (const auto &c : n->children)
        if (!c || !nodeValid(c.get())) return false;
    return true;
}

void formatNode(XDOC_Node *n, const XDOC_Format &f) {
    // Each node holds its own copy, so a node added afterwards does not take part in the format.
    n->format = f;
    for (auto &c : n->children)
        formatNode(c.get(), f);
}

// Shrinking may move the arrays, which invalidates pointers such as the one from XDOC_contents.
// Node pointers stay good, since the children array holds only pointers to them.
void compactNode(XDOC_Node *n) {
    n->children.shrink_to_fit();
    n->attrs.shrink_to_fit();
    n->comments.shrink_to_fit();
    n->contents.shrink_to_fit();
    n->cdata.shrink_to_fit();
    for (auto &c : n->children)
        compactNode(c.get());
}

// ---- parser ----

struct Parser {
    XDOC_Document *doc = nullptr;
    // Offsets in the parser all count from the start of this view, in nested runs too. The string
    // behind it must outlive the parser.
    std::string_view text;
    bool elementStarted = false; // a top-level element has been started

    // Text that is blank throughout becomes empty here and is then not stored, so the indentation
    // between tags does not turn into contents.
    std::string_view trim(std::string_view s) {
        auto blank = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
        while (!s.empty() && blank(s.front()))
            s.remove_prefix(1);
        while (!s.empty() && blank(s.back()))
            s.remove_suffix(1);
        return s;
    }

    size_t findIn(std::string_view what, size_t from, size_t end) {
        // Cutting the view at end means a match must lie wholly before it, while the result
        // remains an offset into the full text.
        size_t r = text.substr(0, end).find(what, from);
        return r;
    }

    // Takes over the node in each case: as a child, as the root, or by deleting it.
    void addToParent(XDOC_Node *parent, XDOC_Node *node) {
        if (parent) {
            XDOC_addChild(parent, node);
        } else if (!doc->root) {
            doc->root = node;
        } else {
            delete node; // later top-level elements are not kept
        }
    }

    void addComment(XDOC_Node *parent, std::string_view s) {
        if (parent) {
            addItem(parent->comments, kCommentStep, parent, std::string(s),
                    static_cast<int>(parent->children.size()));
        } else if (doc->header) {
            // A top-level comment has no owner node. Position 0 puts it before the root when
            // written, 1 behind it.
            XDOC_Item item;
            item.text = std::string(s);
            item.position = elementStarted ? 1 : 0;
            pushStep(doc->header->comments, kHeaderFirst, kHeaderStep, std::move(item));
        }
    }

    // The '>' that ends the tag starting at `lt`, outside double quotes.
    size_t tagEnd(size_t lt, size_t end) {
        // In <a b="x>y"> the first '>' is skipped because the quote is still open.
        bool inQuote = false;
        for (size_t i = lt + 1; i < end; i++) {
            if (text[i] == '"')
                inQuote = !inQuote;
            else if (!inQuote && text[i] == '>')
                return i;
        }
        return std::string_view::npos;
    }

    // End tags of every start tag, found in one pass over the text with the same rules as
    // findMatchingEnd (which alone would rescan each element's content once per level).
    struct EndTag {
        size_t lt, gt;
    };
    // Keyed by the offset of the start tag's '<'.
    std::unordered_map<size_t, EndTag> ends;
    // A flag of its own is needed because the table may rightly be empty after the scan.
    bool endsBuilt = false;

    // Keeps a stack of open start tags, and an end tag closes the innermost one; names are not
    // compared. For <a><b></b></a> the table gets 3 -> {6, 9} and then 0 -> {10, 13}. Start tags
    // still open when the scan stops get no entry, so matchingEnd falls back to the search for
    // them.
    void buildEnds() {
        endsBuilt = true;
        std::vector<size_t> open;
        const size_t end = text.size();
        size_t p = 0;
        for (;;) {
            size_t q = findIn("<", p, end);
            if (q == std::string_view::npos) return;
            size_t skipTo = std::string_view::npos;
            if (startsWith(text, q, "<!--")) {
                size_t c = findIn("-->", q + 4, end);
                if (c != std::string_view::npos) skipTo = c + 3;
            } else if (startsWith(text, q, "<![CDATA[")) {
                size_t c = findIn("]]>", q + 9, end);
                if (c != std::string_view::npos) skipTo = c + 3;
            } else if (startsWith(text, q, "<?") || startsWith(text, q, "<!")) {
                size_t g = findIn(">", q, end);
                if (g != std::string_view::npos) skipTo = g + 1;
            } else if (startsWith(text, q, "</")) {
                size_t g = findIn(">", q, end);
                if (g == std::string_view::npos) return;
                // An end tag with nothing open is passed over.
                if (!open.empty()) {
                    ends[open.back()] = {q, g};
                    open.pop_back();
                }
                skipTo = g + 1;
            } else {
                size_t i = tagEnd(q, end);
                if (i == std::string_view::npos) return;
                // Only a '/' outside quotes counts, so href="a/b" still opens a level.
                bool inQuote = false, slash = false;
                for (size_t k = q + 1; k < i; k++) {
                    if (text[k] == '"')
                        inQuote = !inQuote;
                    else if (!inQuote && text[k] == '/')
                        slash = true;
                }
                if (!slash) open.push_back(q);
                skipTo = i + 1;
            }
            if (skipTo == std::string_view::npos) return; // unterminated: nothing after it closes
            p = skipTo;
        }
    }

    // findMatchingEnd through the table; a start tag with a '/' inside it, which opens a level
    // only for its own search, is searched for as before.
    bool matchingEnd(size_t lt, size_t end, size_t &endLt, size_t &endGt) {
        if (!endsBuilt) buildEnds();
        auto it = ends.find(lt);
        if (it != ends.end()) {
            // The end tag lies beyond the range being parsed, so the element is not closed within
            // its parent.
            if (it->second.gt >= end) return false;
            endLt = it->second.lt;
            endGt = it->second.gt;
            return true;
        }
        return findMatchingEnd(lt, end, endLt, endGt);
    }

    // The end tag that closes the element whose start tag begins at `lt`:
    // its '<' in endLt and its '>' in endGt. Quoted '>' do not end a tag;
    // comments, CDATA, processing instructions and empty elements open no level.
    bool findMatchingEnd(size_t lt, size_t end, size_t &endLt, size_t &endGt) {
        // Scanning starts at the element's own start tag, so the level is 1 before any content is
        // met. For <a><b></b></a> it runs 1, 2, 1, 0, and the end tag that brings it to 0 is the
        // match. Any unterminated construct on the way gives false.
        int level = 0;
        size_t p = lt;
        for (;;) {
            size_t q = findIn("<", p, end);
            if (q == std::string_view::npos) return false;
            if (startsWith(text, q, "<!--")) {
                size_t c = findIn("-->", q + 4, end);
                if (c == std::string_view::npos) return false;
                p = c + 3;
                continue;
            }
            if (startsWith(text, q, "<![CDATA[")) {
                size_t c = findIn("]]>", q + 9, end);
                if (c == std::string_view::npos) return false;
                p = c + 3;
                continue;
            }
            if (startsWith(text, q, "<?") || startsWith(text, q, "<!")) {
                size_t g = findIn(">", q, end);
                if (g == std::string_view::npos) return false;
                p = g + 1;
                continue;
            }
            if (startsWith(text, q, "</")) {
                size_t g = findIn(">", q, end);
                if (g == std::string_view::npos) return false;
                if (--level == 0) {
                    endLt = q;
                    endGt = g;
                    return true;
                }
                p = g + 1;
                continue;
            }
            size_t i = tagEnd(q, end);
            if (i == std::string_view::npos) return false;
            bool inQuote = false, slash = false;
            for (size_t k = q + 1; k < i; k++) {
                if (text[k] == '"')
                    inQuote = !inQuote;
                else if (!inQuote && text[k] == '/')
                    slash = true;
            }
            // The element being closed always opens the first level.
            if (q == lt || !slash) level++;
            p = i + 1;
        }
    }

    // Parses the siblings in text[p..end) and calls itself for the content of each element. A null
    // parent means the top level, where loose text and CDATA are dropped.
    void parseRun(XDOC_Node *parent, size_t p, size_t end, int depth) {
        for (;;) {
            size_t lt = findIn("<", p, end);
            size_t textEnd = lt == std::string_view::npos ? end : lt;
            if (parent && p < textEnd) {
                std::string_view t = trim(text.substr(p, textEnd - p));
                if (!t.empty())
                    addItem(parent->contents, kContentStep, parent, std::string(t),
                            static_cast<int>(parent->children.size()));
            }
            if (lt == std::string_view::npos) return;

            // CDATA and comments must be recognised before the general "<!" case below, which
            // would end them at their first '>'.
            if (startsWith(text, lt, "<![CDATA[")) {
                size_t c = findIn("]]>", lt + 9, end);
                // Here, as with other unterminated markup below, the run just ends; the state is
                // left as it was.
                if (c == std::string_view::npos) return;
                if (parent)
                    addItem(parent->cdata, kCdataStep, parent, std::string(text.substr(lt + 9, c - lt - 9)),
                            static_cast<int>(parent->children.size()));
                p = c + 3;
                continue;
            }
            if (startsWith(text, lt, "<!--")) {
                size_t c = findIn("-->", lt + 4, end);
                if (c == std::string_view::npos) return;
                addComment(parent, text.substr(lt + 4, c - lt - 4));
                p = c + 3;
                continue;
            }
            // This first '>' serves declarations and stray end tags; for a start tag it is looked
            // up again with quotes respected.
            size_t gt = findIn(">", lt, end);
            if (gt == std::string_view::npos) return;
            if (startsWith(text, lt, "<?")) {
                // Kept as a comment: from the fourth character up to the "?>".
                size_t from = lt + 3, to = gt >= 1 ? gt - 1 : gt;
                // For "<?>" at offset 0, from is 3 and to is 1; without the test the unsigned
                // difference would wrap and take in the rest of the text.
                addComment(parent, from < to ? text.substr(from, to - from) : std::string_view());
                p = gt + 1;
                continue;
            }
            if (startsWith(text, lt, "<!") || startsWith(text, lt, "</")) {
                // Document-type declarations and stray end tags carry nothing we keep.
                p = gt + 1;
                continue;
            }
            // A '>' inside a quoted attribute value does not end the start tag
            // (the end-tag search reads it the same way).
            gt = tagEnd(lt, end);
            if (gt == std::string_view::npos) return;
            std::string_view tag = text.substr(lt, gt - lt + 1);
            // A self-closing element has no content to recurse into, so neither the depth limit
            // nor the end-tag search applies to it.
            if (text[gt - 1] == '/') {
                if (!parent) elementStarted = true;
                addToParent(parent, buildNode(parent, tag, false, false));
                p = gt + 1;
                continue;
            }
            size_t endLt = 0, endGt = 0;
            // The depth is 0 at the top level, so 256 nested elements with content pass and the
            // 257th does not. Nodes read before the failure stay in the tree.
            if (depth >= kMaxDepth || !matchingEnd(lt, end, endLt, endGt)) {
                doc->state = 2;
                return;
            }
            if (!parent) elementStarted = true;
            XDOC_Node *node = buildNode(parent, tag, false, false);
            // The inner run stops at endLt and so does not see the element's own end tag.
            parseRun(node, gt + 1, endLt, depth + 1);
            // The node is attached even after a failure inside it, so that it has an owner and is
            // freed with the document.
            addToParent(parent, node);
            // Hands the failure up through all enclosing runs.
            if (doc->state == 2) return;
            p = endGt + 1;
        }
    }
};

// UTF-16 little-endian bytes to UTF-8 (up to the first NUL unit).
std::string utf16leToUtf8(const unsigned char *p, size_t n) {
    std::u16string wide;
    wide.reserve(n / 2);
    // The low byte comes first: AC 20 becomes 0x20AC. An odd last byte is dropped.
    for (size_t i = 0; i + 1 < n; i += 2)
        wide.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
    char *buf = nullptr;
    int cap = 0;
    std::string out;
    // When memory runs out the result stays empty, and loading then treats the file as one without
    // elements.
    if (SYS_toNarrowAlloc(&buf, &cap, wide) >= 0 && buf) out = buf;
    std::free(buf);
    return out;
}

// Lets loadInto leave at any point without a close of its own.
struct FileCloser {
    void operator()(FILE *f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

FILE *openForRead(const char *path) {
    return path && *path ? SYS_fopenAbs(path, "rb") : nullptr;
}

FILE *openForWrite(const char *path, bool priv) {
    if (!path || !*path) return nullptr;
    return priv ? SYS_fopenPrivate(path) : SYS_fopenAbs(path, "wb");
}

XDOC_Node *defaultRoot() {
    return buildNode(nullptr, "root", true, true);
}

// Expects a document without a root, because the parser keeps a root that is already there. The
// file name is stored even when the file cannot be opened, so a later save can create it.
void loadInto(XDOC_Document *doc, const char *fileName) {
    doc->state = 0;
    doc->noElement = 0;
    doc->fileName = fileName ? fileName : "";
    FilePtr f(openForRead(fileName));
    // A file that cannot be opened is no error: the state stays 0 and the caller gets a default
    // header and root.
    if (!f) {
        XDOC_setHeader(doc, XDOC_newHeader(kDefaultDeclaration));
        XDOC_setRoot(doc, defaultRoot());
        return;
    }
    long size = -1;
    if (std::fseek(f.get(), 0, SEEK_END) == 0) size = std::ftell(f.get());
    // Exactly 16 MiB still passes. On this path the document has neither header nor root, so
    // XDOC_isValid gives 0.
    if (size < 0 || size > kMaxFileSize || std::fseek(f.get(), 0, SEEK_SET) != 0) {
        doc->state = 2;
        return;
    }
    // The spare zero bytes keep the buffer non-empty for a file of size 0.
    std::vector<unsigned char> buf(static_cast<size_t>(size) + 32, 0);
    size_t got = std::fread(buf.data(), 1, static_cast<size_t>(size), f.get());
    f.reset();

    std::string content;
    // The byte-order mark alone decides: FF FE means UTF-16, and anything else is taken as it
    // stands, whatever encoding the declaration names.
    if (got >= 2 && buf[0] == 0xFF && buf[1] == 0xFE) {
        content = utf16leToUtf8(buf.data() + 2, got - 2);
    } else {
        // The text ends at its first NUL, as a C string would.
        content.assign(reinterpret_cast<const char *>(buf.data()),
                       strnlen(reinterpret_cast<const char *>(buf.data()), got));
    }
    std::string_view text(content);

    size_t start = 0;
    // Everything up to the first "?>" goes into the header text, a leading UTF-8 mark included,
    // and parsing starts behind it.
    size_t decl = text.find("?>");
    if (decl != std::string_view::npos) {
        XDOC_setHeader(doc, XDOC_newHeader(std::string(text.substr(0, decl + 2)).c_str()));
        start = decl + 2;
    } else {
        // State 1 stays even when the elements then parse well; only a parse failure replaces it
        // with 2.
        doc->state = 1;
        XDOC_setHeader(doc, XDOC_newHeader((std::string(kUtf8Mark) + kDefaultDeclaration).c_str()));
    }
    if (text.find('<', start) == std::string_view::npos) {
        doc->state = 1;
        doc->noElement = 1;
        XDOC_setRoot(doc, defaultRoot());
        return;
    }
    Parser parser;
    parser.doc = doc;
    parser.text = text;
    parser.parseRun(nullptr, start, text.size(), 0);
    // Reached when there was markup but no element, for example only comments. After a failure no
    // default root is supplied, so the root may be null then.
    if (!doc->root && doc->state != 2) {
        doc->state = 1;
        doc->noElement = 1;
        XDOC_setRoot(doc, defaultRoot());
    }
}

// ---- writer ----

struct Writer {
    std::string out;
    // When set, stored text goes out with its escapes; otherwise references are decoded first.
    // Comments and CDATA are written as they are in both cases.
    bool raw;

    void text(const std::string &stored) {
        if (raw)
            out += stored;
        else
            unescapeInto(out, stored);
    }
    void indent(const XDOC_Format &f, int depth) {
        // Limited here as well, because a negative indent would become a huge count when cast to
        // size_t. An indent of 2 at depth 3 gives 6 characters.
        int units = f.indent < 0 ? 0 : (f.indent > 50 ? 50 : f.indent);
        out.append(static_cast<size_t>(units) * static_cast<size_t>(depth), f.spaces ? ' ' : '\t');
    }
    void comment(const XDOC_Node *n, const XDOC_Item &it, int depth) {
        indent(n->format, depth);
        out += "<!--" + it.text + "-->\r\n";
    }
    void cdata(const XDOC_Node *n, const XDOC_Item &it, int depth) {
        indent(n->format, depth);
        out += "<![CDATA[" + it.text + "]]>\r\n";
    }
    void content(const XDOC_Node *n, const XDOC_Item &it, int depth) {
        if (!n->format.compact) indent(n->format, depth);
        text(it.text);
        if (!n->format.compact) out += "\r\n";
    }

    // Writes a node and its subtree, putting comments, contents and CDATA back between the
    // children by their positions. Within one gap they come out grouped by kind, so their order
    // relative to each other is not kept.
    void node(const XDOC_Node *n, int depth) {
        indent(n->format, depth);
        out += '<';
        text(n->name);
        for (const XDOC_Attr &a : n->attrs) {
            out += ' ';
            text(a.name);
            out += "=\"";
            text(a.value);
            out += '"';
        }
        if (n->children.empty() && n->contents.empty() && n->comments.empty() && n->cdata.empty()) {
            out += "/>\r\n";
            return;
        }
        // In compact format an element holding one content and nothing else goes on one line, as
        // <a>text</a>.
        bool single = n->format.compact && n->contents.size() == 1 && n->children.empty() &&
                      n->comments.empty() && n->cdata.empty();
        out += single ? ">" : ">\r\n";

        // Callers may give positions in any order, so a flag per item is needed instead of a
        // running index.
        std::vector<bool> doneComment(n->comments.size()), doneContent(n->contents.size()),
            doneCdata(n->cdata.size());
        auto upTo = [&](int i) {
            for (size_t k = 0; k < n->comments.size(); k++)
                if (!doneComment[k] && n->comments[k].position <= i) {
                    comment(n, n->comments[k], depth + 1);
                    doneComment[k] = true;
                }
            for (size_t k = 0; k < n->contents.size(); k++)
                if (!doneContent[k] && n->contents[k].position <= i) {
                    content(n, n->contents[k], depth + 1);
                    doneContent[k] = true;
                }
            for (size_t k = 0; k < n->cdata.size(); k++)
                if (!doneCdata[k] && n->cdata[k].position <= i) {
                    cdata(n, n->cdata[k], depth + 1);
                    doneCdata[k] = true;
                }
        };
        for (size_t i = 0; i < n->children.size(); i++) {
            // Before child i, everything with a position up to i that is still unwritten goes out.
            upTo(static_cast<int>(i));
            node(n->children[i].get(), depth + 1);
        }
        // What remains has a position at or beyond the number of children; in an element without
        // children that includes position 0.
        for (size_t k = 0; k < n->comments.size(); k++)
            if (!doneComment[k]) comment(n, n->comments[k], depth + 1);
        for (size_t k = 0; k < n->cdata.size(); k++)
            if (!doneCdata[k]) cdata(n, n->cdata[k], depth + 1);
        for (size_t k = 0; k < n->contents.size(); k++)
            if (!doneContent[k]) content(n, n->contents[k], depth + 1);

        if (!single) indent(n->format, depth);
        out += "</";
        text(n->name);
        out += ">\r\n";
    }
};

} // namespace

// ---- text forms ----

std::string XDOC_escapeString(const char *text, int quotes) {
    std::string out;
    if (text) escapeInto(out, text, quotes != 0);
    return out;
}

std::string XDOC_unescapeString(const char *text) {
    std::string out;
    if (text) unescapeInto(out, text);
    return out;
}

// Returns the full escaped length without the terminator, even when the output was cut, so a
// result of size or more means it did not fit.
size_t XDOC_escape(char *out, size_t size, const char *text, int quotes) {
    std::string s = XDOC_escapeString(text, quotes);
    copyBounded(out, size, s);
    return s.size();
}

size_t XDOC_unescape(char *out, size_t size, const char *text) {
    // Without a buffer nothing is decoded, and the length of the escaped text is returned.
    if (!out) return text ? std::strlen(text) : 0;
    return copyBounded(out, size, XDOC_unescapeString(text));
}

// ---- documents ----

XDOC_Document *XDOC_newDocument() {
    return new XDOC_Document;
}

// Does not return null for a bad file; ask XDOC_state how loading went.
XDOC_Document *XDOC_load(const char *fileName) {
    auto *doc = new XDOC_Document;
    loadInto(doc, fileName);
    return doc;
}

void XDOC_free(XDOC_Document *doc) {
    if (!doc) return;
    // Must come before the deletes, since saving reads the header and the tree. The result is not
    // reported, so a caller who needs to know should call XDOC_save first.
    if (doc->saveOnFree && !doc->fileName.empty()) XDOC_save(doc, nullptr, 1, XDOC_TARGET_FILE);
    delete doc->root;
    delete doc->header;
    delete doc;
}

int XDOC_state(const XDOC_Document *doc) {
    return doc ? doc->state : 2;
}

int XDOC_isValid(const XDOC_Document *doc) {
    if (!doc || !doc->header || doc->header->text.empty() || !doc->root) return 0;
    return nodeValid(doc->root) ? 1 : 0;
}

XDOC_Header *XDOC_newHeader(const char *declaration) {
    auto *h = new XDOC_Header;
    h->text = declaration ? declaration : "";
    return h;
}

void XDOC_setHeader(XDOC_Document *doc, XDOC_Header *header) {
    // The document takes ownership of the header. Setting the same one again must do nothing, or
    // it would be deleted and then kept.
    if (!doc || doc->header == header) return;
    delete doc->header;
    doc->header = header;
}

void XDOC_setRoot(XDOC_Document *doc, XDOC_Node *root) {
    if (!doc || doc->root == root) return;
    // Frees the whole old tree, so pointers to its nodes end here. The new root must not also be
    // some node's child, or it would have two owners.
    delete doc->root;
    doc->root = root;
    if (root) root->parent = nullptr;
}

XDOC_Node *XDOC_root(const XDOC_Document *doc) {
    return doc ? doc->root : nullptr;
}

// Reaches only the nodes present now, so call it after the tree is built.
void XDOC_setFormat(XDOC_Document *doc, const XDOC_Format &format) {
    if (!doc || !doc->root) return;
    XDOC_Format f = format;
    if (f.indent > 50) f.indent = 50;
    if (f.indent < 0) f.indent = 0;
    formatNode(doc->root, f);
}

void XDOC_compact(XDOC_Document *doc) {
    if (!doc) return;
    if (doc->header) doc->header->comments.shrink_to_fit();
    if (doc->root) compactNode(doc->root);
}

namespace {

// The document as the text a file holds.
std::string documentText(XDOC_Document *doc, int rawOutput) {
    Writer w{std::string(), rawOutput != 0};
    if (doc->header) {
        // The output is UTF-8 whatever was loaded, so the old declaration is replaced, and in the
        // document itself too. Without a header neither a declaration nor the top-level comments
        // are written.
        doc->header->text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>";
        w.out += doc->header->text + "\r\n";
        for (const XDOC_Item &c : doc->header->comments)
            if (c.position == 0) w.out += "<!--" + c.text + "-->\r\n";
    }
    if (doc->root) w.node(doc->root, 0);
    if (doc->header)
        for (const XDOC_Item &c : doc->header->comments)
            if (c.position != 0) w.out += "<!--" + c.text + "-->\r\n";
    // A member of a local is not moved by a plain return, so the move avoids copying the text.
    return std::move(w.out);
}

} // namespace

int XDOC_write(XDOC_Document *doc, FILE *f, int rawOutput) {
    if (!doc || !f) return 0;
    const std::string text = documentText(doc, rawOutput);
    return std::fwrite(text.data(), 1, text.size(), f) == text.size() ? 1 : 0;
}

int XDOC_save(XDOC_Document *doc, const char *fileName, int rawOutput, int target) {
    if (!doc) return 0;
    // Only a null name falls back to the loaded file's name; an empty one fails.
    const char *name = fileName ? fileName : doc->fileName.c_str();
    if (!name || !*name) return 0;
    // Tested before the file is opened, because opening for writing empties it.
    if (target != XDOC_TARGET_FILE && target != XDOC_TARGET_PRIVATE_FILE) return 0;

    FILE *f = openForWrite(name, target == XDOC_TARGET_PRIVATE_FILE);
    if (!f) return 0;
    // A short write (full disk) or a failed close is a failed save.
    bool ok = XDOC_write(doc, f, rawOutput) == 1;
    // The calls stand to the left of && so that the stream is flushed and closed even after an
    // earlier step failed.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    return ok ? 1 : 0;
}

// ---- nodes ----

XDOC_Node *XDOC_newNode(XDOC_Node *parent, const char *tagText, int rawName) {
    // The name is escaped here, but attribute values in a tag text are stored as given and should
    // already be escaped.
    return buildNode(parent, tagText ? tagText : "", rawName != 0, true);
}

int XDOC_addChild(XDOC_Node *node, XDOC_Node *child) {
    if (!node || !child) return node ? static_cast<int>(node->children.size()) : 0;
    // The node takes ownership, so the child must not already be in another node's list. A null
    // child changes nothing and gives the current count.
    child->parent = node;
    pushStep(node->children, kChildStep, kChildStep, std::unique_ptr<XDOC_Node>(child));
    return static_cast<int>(node->children.size());
}

XDOC_Node *XDOC_findChild(XDOC_Node *node, const char *name, int create) {
    if (!node || !name) return nullptr;
    // Stored names are escaped and the given one is plain, so they are compared decoded. Only
    // direct children are looked at, and the first of several equal names wins.
    for (auto &c : node->children)
        if (XDOC_unescapeString(c->name.c_str()) == name) return c.get();
    if (!create) return nullptr;
    // Created with a raw name, so that "Page A" stays whole; read as a tag it would be cut to
    // "Page".
    XDOC_Node *child = XDOC_newNode(node, name, 1);
    XDOC_addChild(node, child);
    return child;
}

int XDOC_addComment(XDOC_Node *node, const char *text, int position) {
    if (!node || !text) return 0;
    // Comment text is stored unescaped, unlike contents.
    addItem(node->comments, kCommentStep, node, text, position);
    return static_cast<int>(node->comments.size());
}

int XDOC_addContent(XDOC_Node *node, const char *text, int position) {
    if (!node || !text) return 0;
    addItem(node->contents, kContentStep, node, XDOC_escapeString(text, 0), position);
    return static_cast<int>(node->contents.size());
}

int XDOC_contentCount(const XDOC_Node *node) {
    return node ? static_cast<int>(node->contents.size()) : 0;
}

const XDOC_Item *XDOC_contents(const XDOC_Node *node) {
    // Points into the node's array and holds only until contents are added or the document is
    // compacted.
    return node && !node->contents.empty() ? node->contents.data() : nullptr;
}

size_t XDOC_itemText(const XDOC_Item *item, char *buf, size_t size, int raw) {
    if (!item) return 0;
    // Gives the stored, still escaped length without the terminator, whatever raw says.
    if (!buf) return item->text.size();
    return copyBounded(buf, size, raw ? item->text : XDOC_unescapeString(item->text.c_str()));
}
