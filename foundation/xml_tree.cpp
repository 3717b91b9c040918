/*
 * Turns a NUL-terminated XML text into a tree of XTREE_Node records, working destructively inside
 * the text buffer: names and values that fit are cut out with zero bytes and pointed to, so the
 * buffer has to live as long as the tree. XTREE_parse runs one loop over the markup and hands
 * start tags, the document type declaration and processing instructions to helpers that return the
 * position behind what they consumed, or null after a failure. They share one Root record, which
 * holds the open element, the declared entities, the attribute defaults and the first error.
 * Entities and defaults have to be declared before the elements that use them, because values are
 * decoded as they are met. XTREE_child and XTREE_attr then read the finished tree, and XTREE_attr
 * falls back on the declared defaults.
 */
#include "foundation/xml_tree.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/heaps.h"
#include "foundation/strings.h"

namespace {

// Entity replacements nest; deeper chains than this end the parse (no stack runs out).
constexpr int kMaxEntityDepth = 32;

// General and parameter entities share one list and are told apart by the parameter flag, so the
// same name may exist once in each role. The name points into the parsed text or at a literal,
// while a declared value has its own block.
struct Entity {
    const char *name; // without '&' and ';'
    const char *value;
    bool parameter;
    Entity *next;
    unsigned visited; // the cycle check that last looked at it
};

// One attribute declaration from an ATTLIST. It serves twice: startTag looks up the kind to decide
// whether a written value is normalised, and XTREE_attr takes the value when the element lacks the
// attribute.
struct AttrDefault {
    const char *tag, *name, *value; // value null: only the kind is declared
    bool cdata;
    AttrDefault *next;
};

// The parser state stays attached to the tree after parsing, since callers hold a pointer to the
// node and the accessors cast it back to Root. That cast works only while node remains the first
// member.
struct Root {
    XTREE_Node node; // first: the root element's own record
    // The innermost open element, null before the root opens and after it closes. Text found while
    // it is null is dropped.
    XTREE_Node *current;
    char *start, *end;
    Entity *entities;
    AttrDefault *defaults;
    // Set by standalone="yes" in the XML declaration; doctype then reads on after a
    // parameter-entity reference instead of skipping the rest of the subset.
    bool standalone;
    bool failed;
    unsigned check; // number of the current cycle check
    char error[128];
};

char g_emptyText[1] = {0};
// Has the layout startTag builds for real attributes: a null name ends the pairs, and the slot
// behind it holds the flag text, here empty. It is shared, so nothing may be written through it
// for one element.
char *g_noAttributes[2] = {nullptr, g_emptyText}; // shared by elements without attributes

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Takes an unsigned char because isalpha is undefined for negative values. Bytes from 128 up are
// accepted so that names may begin with a UTF-8 sequence.
bool isNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == ':' || c >= 128; }

// Keeps the first error, so a caller higher up may report again while unwinding without hiding the
// real cause. The line number is counted from the start of the text up to the given position,
// beginning at 1. The format takes at most one string argument.
void fail(Root *r, const char *at, const char *format, const char *arg = "") {
    if (r->failed) return;
    r->failed = true;
    int line = 1;
    for (const char *p = r->start; p < at && p < r->end; ++p)
        if (*p == '\n') ++line;
    char message[96];
    std::snprintf(message, sizeof message, format, arg);
    std::snprintf(r->error, sizeof r->error, "[error near line %d]: %s", line, message);
}

void failMemory(Root *r, const char *at) { fail(r, at, "out of memory"); }

// ---- Growing output buffer in the util heap -------------------------------------------------

struct Out {
    // Invariant: once anything has been put, data is terminated at length, and capacity counts the
    // terminator too.
    char *data = nullptr;
    size_t length = 0, capacity = 0;
    // Goes false on the first failed allocation and stays so; later puts do nothing, which lets a
    // loop write freely and test once at its end.
    bool ok = true;
    void put(const char *s, size_t n) {
        if (!ok) return;
        // The extra byte is for the terminator. With 64 bytes of capacity, 63 characters still
        // fit, and the 64th doubles the block to 128.
        if (length + n + 1 > capacity) {
            size_t cap = capacity ? capacity : 64;
            while (cap < length + n + 1) cap *= 2;
            auto *grown = static_cast<char *>(MU_utilRealloc(data, cap));
            if (!grown) {
                ok = false;
                return;
            }
            data = grown;
            capacity = cap;
        }
        std::memcpy(data + length, s, n);
        length += n;
        data[length] = 0;
    }
    void put(char c) { put(&c, 1); }
};

// The name is a slice of the text and not terminated, hence the length comparison before the
// characters are compared. Without it "lt" would also match an entity whose name merely starts
// that way.
const Entity *findEntity(const Root *r, const char *name, size_t n, bool parameter) {
    for (const Entity *e = r->entities; e; e = e->next)
        if (e->parameter == parameter && std::strlen(e->name) == n && std::strncmp(e->name, name, n) == 0) return e;
    return nullptr;
}

// Length of an entity name at s up to ';' (0 when none follows).
size_t entityName(const char *s) {
    // Stopping at blanks and markup characters keeps a stray '&' from pairing with a distant
    // semicolon: "a & b;" gives 0, while "lt;" gives 2.
    size_t n = 0;
    while (s[n] && s[n] != ';' && !isSpace(s[n]) && s[n] != '&' && s[n] != '<' && s[n] != '%') ++n;
    return s[n] == ';' ? n : 0;
}

// Selects which references are expanded and what happens to white space; entity values leave
// general references unexpanded until the entity is used.
enum class Kind { Text, Attribute, EntityValue };

// Decodes s into out: line ends, character references, and by kind general entities
// (texts, attribute values) or parameter entities (entity values).
bool decodeInto(Root *r, const char *s, Kind kind, Out &out, int depth) {
    if (depth > kMaxEntityDepth) {
        fail(r, r->end, "entity references nested too deeply");
        return false;
    }
    while (*s && out.ok) {
        char c = *s;
        // A CR LF pair counts as one line end, so it yields a single character: a newline in text,
        // a blank in an attribute value.
        if (c == '\r') {
            out.put(kind == Kind::Attribute ? ' ' : '\n');
            s += s[1] == '\n' ? 2 : 1;
            continue;
        }
        // Character references are written out directly and not scanned again. That is why
        // "&amp;lt;" becomes the text "&lt;": the value of amp is "&#38;", which yields a plain
        // '&', and "lt;" follows as ordinary characters.
        if (c == '&' && s[1] == '#') {
            char buf[4];
            int n = 0;
            // XML's rule: no reference to 0 or beyond U+10FFFF, "&#x" in lower case only.
            size_t used = size_t(STR_decodeReference(s, nullptr, STR_REF_XML_STRICT, buf, &n));
            if (used) {
                out.put(buf, size_t(n));
                s += used;
                continue;
            }
        }
        // An unknown or unterminated reference falls through to the plain copy below, so it stays
        // in the result as written and is no error.
        if ((c == '&' && kind != Kind::EntityValue) || (c == '%' && kind == Kind::EntityValue)) {
            size_t n = entityName(s + 1);
            const Entity *e = n ? findEntity(r, s + 1, n, c == '%') : nullptr;
            if (e) {
                // The replacement is decoded with the same kind, so blanks inside an entity used
                // in an attribute value are turned into spaces as well.
                if (!decodeInto(r, e->value, kind, out, depth + 1)) return false;
                // The 2 stands for the marker and the semicolon: "&lt;" has a name of 2 and
                // advances 4.
                s += n + 2;
                continue;
            }
        }
        // Literal tabs and newlines become blanks here, but one written as "&#10;" has already
        // been emitted above and survives as a real newline.
        if (kind == Kind::Attribute && isSpace(c)) c = ' ';
        out.put(c);
        ++s;
    }
    if (!out.ok) failMemory(r, r->end);
    return out.ok;
}

// Decodes a NUL-terminated text in place when the result fits, else into an own block
// (moved set). Null on failure.
char *decode(Root *r, char *s, Kind kind, bool *moved) {
    *moved = false;
    // The common case without anything to decode returns the text itself and allocates nothing.
    // The set of characters has to cover whatever decodeInto would change for this kind; '%' is
    // absent because entity values do not come through here.
    if (!std::strpbrk(s, kind == Kind::Attribute ? "&\r\n\t" : "&\r")) return s;
    Out out;
    // Putting nothing still allocates the block, so that an empty result is a terminated string
    // and not a null pointer, which callers read as failure.
    out.put("", 0);
    if (!decodeInto(r, s, kind, out, 0)) return nullptr;
    // Writing back cannot run over the following markup, as the terminator lands at or before the
    // old one: "a&#38;b" shrinks from 7 bytes to 3. An entity with a long value can make the
    // result larger, and then the new block is handed out.
    if (out.length <= std::strlen(s)) {
        std::memcpy(s, out.data, out.length + 1);
        return s;
    }
    *moved = true;
    return out.data;
}

// Attributes declared with a kind other than CDATA: trimmed, inner runs of spaces made one.
void normalise(char *s) {
    // Works in place because the write position never overtakes the read position. A blank is held
    // back until a further character follows, which drops trailing ones, and w == s drops leading
    // ones: "  a  b " becomes "a b".
    char *w = s;
    bool space = false;
    for (const char *p = s; *p; ++p) {
        if (*p == ' ') {
            space = w != s;
            continue;
        }
        if (space) *w++ = ' ';
        space = false;
        *w++ = *p;
    }
    *w = 0;
}

// Element names are compared exactly, attribute names without regard to case, matching the lookup
// in XTREE_attr. Null means nothing is recorded, which startTag treats like CDATA.
const AttrDefault *findDefault(const Root *r, const char *tag, const char *name) {
    for (const AttrDefault *d = r->defaults; d; d = d->next)
        if (std::strcmp(d->tag, tag) == 0 && strcasecmp(d->name, name) == 0) return d;
    return nullptr;
}

// ---- Elements ---------------------------------------------------------------------------------

bool appendText(Root *r, XTREE_Node *e, const char *s, size_t n) {
    if (n == 0) return true;
    if (e->textLength + n + 1 > e->textCapacity) {
        size_t cap = e->textCapacity ? e->textCapacity : 32;
        while (cap < e->textLength + n + 1) cap *= 2;
        // Flag 0x40 says that text is the element's own heap block. Without it text still points
        // at the shared empty string, which must not be passed to realloc or written to.
        char *grown = static_cast<char *>((e->flags & 0x40) ? MU_utilRealloc(e->text, cap) : MU_utilAlloc(cap));
        if (!grown) {
            failMemory(r, s);
            return false;
        }
        if (!(e->flags & 0x40)) std::memcpy(grown, e->text, e->textLength);
        e->text = grown;
        e->textCapacity = cap;
        e->flags |= 0x40;
    }
    std::memcpy(e->text + e->textLength, s, n);
    e->textLength += n;
    e->text[e->textLength] = 0;
    return true;
}

// Threads a child into two structures. For children a, b, a the ordered chain runs through all
// three in document order, while sibling links the first a to b and next links the first a to the
// second. Only the first of a name is in the sibling chain.
void linkChild(XTREE_Node *parent, XTREE_Node *e) {
    e->parent = parent;
    // The length of the parent's text so far records where the child stood: in "xy<b/>z" the
    // offset of b is 2.
    e->offset = parent->textLength;
    if (parent->lastChild) parent->lastChild->ordered = e;
    else parent->child = e;
    parent->lastChild = e;
    // Children are grouped by name, groups in order of first appearance.
    XTREE_Node *group = parent->child, *lastGroup = nullptr;
    for (; group && group != e; group = group->sibling) {
        if (std::strcmp(group->name, e->name) == 0) break;
        lastGroup = group;
    }
    // When the new element is the first child, the loop stops on the element itself, which must
    // not be joined to its own group.
    if (group && group != e) {
        group->groupTail->next = e;
        group->groupTail = e;
    } else {
        e->groupTail = e;
        // groupTail is kept up to date on the group's first element, so appending to a group needs
        // no walk along its members.
        if (lastGroup && lastGroup != e) lastGroup->sibling = e;
    }
}

// Parses a start tag at p ('<' already passed); returns the position after it.
char *startTag(Root *r, char *p) {
    char *name = p;
    while (*p && !isSpace(*p) && *p != '/' && *p != '>') ++p;
    XTREE_Node *e;
    // The root record exists before parsing, inside Root; its missing name tells that no start tag
    // has been completed yet.
    const bool isRoot = r->node.name == nullptr;
    if (isRoot) {
        e = &r->node;
    } else {
        e = static_cast<XTREE_Node *>(MU_utilCalloc(sizeof(XTREE_Node)));
        if (!e) {
            failMemory(r, name);
            return nullptr;
        }
        e->kind = 1;
    }
    e->text = g_emptyText;
    // Attributes: gathered first, then copied into the pair array; a tag keeps its first 512.
    char *names[512];
    // The ends are remembered and cut later. In "<a b/>" the name b ends on the '/', and a zero
    // written there at once would hide how the tag closes.
    char *nameEnds[512];
    char *values[512];
    bool movedFlags[512];
    int count = 0;
    char *nameEnd = p;
    for (;;) {
        while (isSpace(*p)) ++p;
        // The loop also ends at the terminating zero, which is reported below as a missing '>'.
        if (!*p || *p == '/' || *p == '>') break;
        char *an = p;
        while (*p && !isSpace(*p) && *p != '=' && *p != '/' && *p != '>') ++p;
        char *anEnd = p;
        while (isSpace(*p)) ++p;
        // An attribute without '=' is accepted and gets the empty string as its value.
        char *value = g_emptyText;
        if (*p == '=') {
            ++p;
            while (isSpace(*p)) ++p;
            char quote = *p;
            if (quote != '"' && quote != '\'') {
                fail(r, p, "missing %s", "\"");
                return nullptr;
            }
            char *close = std::strchr(p + 1, quote);
            if (!close) {
                fail(r, p, quote == '"' ? "missing \"" : "missing '");
                return nullptr;
            }
            value = p + 1;
            *close = 0;
            p = close + 1;
        }
        // Attributes beyond the limit are still parsed, so that the position stays right, but they
        // are not stored.
        if (count < 512) {
            names[count] = an;
            nameEnds[count] = anEnd;
            values[count] = value;
            ++count;
        }
    }
    // Read before any name is cut, because the element name or the last attribute name may end
    // exactly on this character.
    const char closer = *p;
    bool selfClosing = false;
    if (closer == '/') {
        if (p[1] != '>') {
            fail(r, p, "missing >");
            return nullptr;
        }
        selfClosing = true;
        *p = 0;
        p += 2;
    } else if (closer == '>') {
        *p = 0;
        ++p;
    } else {
        fail(r, p, "missing >");
        return nullptr;
    }
    *nameEnd = 0;
    e->name = name;
    // All names have to be terminated before the next loop, where findDefault compares them as
    // strings.
    for (int i = 0; i < count; ++i) *nameEnds[i] = 0;
    for (int i = 0; i < count; ++i) {
        bool moved = false;
        char *v = decode(r, values[i], Kind::Attribute, &moved);
        if (!v) return nullptr;
        const AttrDefault *d = findDefault(r, name, names[i]);
        // Normalising follows decoding, since references and line ends may bring in further
        // blanks.
        if (d && !d->cdata) normalise(v);
        values[i] = v;
        movedFlags[i] = moved;
    }
    if (count == 0) {
        e->attributes = g_noAttributes;
    } else {
        // Two entries per attribute plus two at the end: a null name as the stop mark and the flag
        // text. Two attributes take 6 entries.
        auto **pairs = static_cast<char **>(MU_utilCallocN(size_t(count) * 2 + 2, sizeof(char *)));
        char *flagText = static_cast<char *>(MU_utilAlloc(size_t(count) + 1));
        if (!pairs || !flagText) {
            failMemory(r, name);
            return nullptr;
        }
        for (int i = 0; i < count; ++i) {
            pairs[2 * i] = names[i];
            pairs[2 * i + 1] = values[i];
            // One character per attribute, '@' where decode put the value into a block of its own,
            // a blank where it lies in the parsed text.
            flagText[i] = movedFlags[i] ? '@' : ' ';
        }
        flagText[count] = 0;
        pairs[2 * count] = nullptr;
        pairs[2 * count + 1] = flagText;
        e->attributes = pairs;
    }
    // Linking uses the parent's state, so it comes before the new element becomes the current one.
    if (!isRoot) linkChild(r->current, e);
    // A self-closing element is not made current; the text that follows goes on belonging to its
    // parent. For the root, kind -1 is a brief signal to XTREE_parse, which sets it back to 0 and
    // notes that the root is closed.
    if (!selfClosing) r->current = e;
    else if (isRoot) r->current = nullptr, r->node.kind = -1; // root closed at once
    return p;
}

// ---- Document type declaration ------------------------------------------------------------

// Whether value refers to target, directly or through other entities. Each entity is
// looked at once per check, so that entities referring many times to each other cost
// no more than their number.
bool refersTo(Root *r, const char *value, const char *target, bool parameter, int depth) {
    // A chain too deep to follow is reported as a reference, so the declaration is refused.
    if (depth > kMaxEntityDepth) return true;
    const char marker = parameter ? '%' : '&';
    for (const char *s = std::strchr(value, marker); s; s = std::strchr(s + 1, marker)) {
        size_t n = entityName(s + 1);
        if (!n) continue;
        if (std::strlen(target) == n && std::strncmp(s + 1, target, n) == 0) return true;
        auto *e = const_cast<Entity *>(findEntity(r, s + 1, n, parameter));
        // A name not declared yet is no cycle; the check runs again when it is declared. With a =
        // "&b;" accepted first, declaring b = "&a;" looks into a, finds b and fails.
        if (!e || e->visited == r->check) continue;
        e->visited = r->check;
        if (refersTo(r, e->value, target, parameter, depth + 1)) return true;
    }
    return false;
}

char *skipSpace(char *p) {
    while (isSpace(*p)) ++p;
    return p;
}

char *readName(char *p, char **out) {
    *out = p;
    while (*p && !isSpace(*p) && *p != '>' && *p != '"' && *p != '\'' && *p != '(' && *p != '[') ++p;
    return p;
}

// A quoted literal at p: its content (terminated in place) and the position after it.
char *readQuoted(char *p, char **out) {
    // Null means no opening quote or no closing one, and in both cases the text is left unchanged.
    char q = *p;
    if (q != '"' && q != '\'') return nullptr;
    char *close = std::strchr(p + 1, q);
    if (!close) return nullptr;
    *close = 0;
    *out = p + 1;
    return close + 1;
}

// Reads one declaration from behind "<!ENTITY" and returns the position after its '>'. The value
// is decoded once here for character and parameter references; general ones are expanded at each
// use.
char *entityDecl(Root *r, char *p) {
    p = skipSpace(p);
    bool parameter = false;
    if (*p == '%') {
        parameter = true;
        p = skipSpace(p + 1);
    }
    char *name;
    char *nameEnd = readName(p, &name);
    p = skipSpace(nameEnd);
    char *value = nullptr;
    char *after = (*p == '"' || *p == '\'') ? readQuoted(p, &value) : nullptr;
    // The search starts behind the literal, so a '>' inside the quoted value does not end the
    // declaration.
    char *close = std::strchr(after ? after : p, '>');
    if (!close) {
        fail(r, p, "unclosed <!ENTITY");
        return nullptr;
    }
    *nameEnd = 0;
    if (!value) return close + 1; // an external entity is not read
    Out out;
    out.put("", 0);
    if (!decodeInto(r, value, Kind::EntityValue, out, 0)) return nullptr;
    // A fresh number makes the marks of earlier checks stale without clearing them. Numbers start
    // at 1, so the 0 in a new entity means not looked at.
    ++r->check;
    if (refersTo(r, out.data, name, false, 0)) {
        fail(r, name, "circular entity declaration &%s", name);
        return nullptr;
    }
    auto *e = static_cast<Entity *>(MU_utilCalloc(sizeof(Entity)));
    if (!e) {
        failMemory(r, p);
        return nullptr;
    }
    *e = Entity{name, out.data, parameter, r->entities, 0};
    r->entities = e;
    return close + 1;
}

// Reads a list of name, kind and default up to '>'. Each definition becomes one AttrDefault, and
// they all share the same tag string.
char *attlistDecl(Root *r, char *p) {
    char *tag;
    char *tagEnd = readName(skipSpace(p), &tag);
    p = tagEnd;
    // The tag name is cut late, because it may end directly on the '>' that closes the list and
    // must still be seen by the loop.
    bool tagCut = false;
    for (;;) {
        p = skipSpace(p);
        if (*p == '>') {
            if (!tagCut) *tagEnd = 0;
            return p + 1;
        }
        if (!*p) {
            fail(r, p, "unclosed <!ATTLIST");
            return nullptr;
        }
        char *name;
        char *nameEnd = readName(p, &name);
        if (nameEnd == p) {
            fail(r, p, "malformed <!ATTLIST");
            return nullptr;
        }
        p = skipSpace(nameEnd);
        // The kind: a word, a list of values in parentheses, or NOTATION and a list.
        char *kind = p;
        bool cdata = std::strncmp(p, "CDATA", 5) == 0 && (isSpace(p[5]) || !p[5]);
        if (std::strncmp(p, "NOTATION", 8) == 0) p = skipSpace(p + 8);
        if (*p == '(') {
            char *close = std::strchr(p, ')');
            if (!close) {
                fail(r, p, "unclosed <!ATTLIST");
                return nullptr;
            }
            // The listed values are skipped unchecked; what matters later is only that the kind is
            // not CDATA.
            p = close + 1;
        } else {
            while (*p && !isSpace(*p) && *p != '>') ++p;
        }
        if (p == kind) {
            fail(r, p, "malformed <!ATTLIST");
            return nullptr;
        }
        p = skipSpace(p);
        char *value = nullptr;
        bool hasDefault = false;
        // After '#', a word other than #FIXED carries no value, as with #IMPLIED and #REQUIRED.
        // Without '#' the default itself must follow in quotes.
        if (*p == '#') {
            char *word = p;
            while (*p && !isSpace(*p) && *p != '>') ++p;
            if (std::strncmp(word, "#FIXED", 6) == 0) {
                p = skipSpace(p);
                hasDefault = true;
            }
        } else {
            hasDefault = true;
        }
        if (hasDefault) {
            char *after = readQuoted(p, &value);
            if (!after) {
                fail(r, p, *p ? "malformed <!ATTLIST" : "unclosed <!ATTLIST");
                return nullptr;
            }
            p = after;
        }
        *nameEnd = 0;
        if (!tagCut) *tagEnd = 0, tagCut = true;
        // A missing record already means CDATA without a default. Other kinds are recorded even
        // without a value, since startTag needs to know that it must normalise.
        if (!value && cdata) continue; // nothing to record
        char *decoded = nullptr;
        if (value) {
            Out out;
            out.put("", 0);
            if (!decodeInto(r, value, Kind::Attribute, out, 0)) return nullptr;
            decoded = out.data;
            if (!cdata) normalise(decoded);
        }
        auto *d = static_cast<AttrDefault *>(MU_utilCalloc(sizeof(AttrDefault)));
        if (!d) {
            failMemory(r, p);
            return nullptr;
        }
        *d = AttrDefault{tag, name, decoded, cdata, r->defaults};
        r->defaults = d;
    }
}

char *piEnd(Root *r, char *p, bool inSubset);

char *doctype(Root *r, char *p) {
    // p is after "<!DOCTYPE"
    while (*p && *p != '[' && *p != '>') {
        // Quoted identifiers are jumped over whole, so that a '[' or '>' inside them is not taken
        // for the end or the start of the subset.
        if (*p == '"' || *p == '\'') {
            char *close = std::strchr(p + 1, *p);
            if (!close) break;
            p = close;
        }
        ++p;
    }
    if (*p == '>') return p + 1;
    if (*p != '[') {
        fail(r, p, "unclosed <!DOCTYPE");
        return nullptr;
    }
    ++p;
    for (;;) {
        p = skipSpace(p);
        if (*p == ']') {
            p = skipSpace(p + 1);
            if (*p != '>') {
                fail(r, p, "unclosed <!DOCTYPE");
                return nullptr;
            }
            return p + 1;
        }
        if (!*p) {
            fail(r, p, "unclosed <!DOCTYPE");
            return nullptr;
        }
        if (std::strncmp(p, "<!ENTITY", 8) == 0) {
            p = entityDecl(r, p + 8);
        } else if (std::strncmp(p, "<!ATTLIST", 9) == 0) {
            p = attlistDecl(r, p + 9);
        } else if (std::strncmp(p, "<!--", 4) == 0) {
            char *close = std::strstr(p + 4, "-->");
            if (!close) {
                fail(r, p, "unclosed <!--");
                return nullptr;
            }
            p = close + 3;
        } else if (std::strncmp(p, "<?", 2) == 0) {
            // Passing true keeps an instruction inside the subset from being taken for the XML
            // declaration.
            p = piEnd(r, p + 2, true);
        } else if (*p == '%' && !r->standalone) {
            // A parameter-entity reference may declare anything: what follows is skipped.
            char *close = std::strstr(p, "]");
            while (close && *skipSpace(close + 1) != '>') close = std::strstr(close + 1, "]");
            if (!close) {
                fail(r, p, "unclosed <!DOCTYPE");
                return nullptr;
            }
            return skipSpace(close + 1) + 1;
        } else {
            // Other declarations (ELEMENT, NOTATION, a reference in a standalone document).
            while (*p && *p != '>') {
                if (*p == '"' || *p == '\'') {
                    char *close = std::strchr(p + 1, *p);
                    if (!close) break;
                    p = close;
                }
                ++p;
            }
            if (!*p) {
                fail(r, p, "unclosed <!DOCTYPE");
                return nullptr;
            }
            ++p;
        }
        // The helpers have already recorded the error when they return null.
        if (!p) return nullptr;
    }
}

char *piEnd(Root *r, char *p, bool inSubset) {
    char *close = std::strstr(p, "?>");
    if (!close) {
        fail(r, p, "unclosed <?");
        return nullptr;
    }
    // Ending the declaration at its "?>" keeps the search for "standalone" from running on into
    // the document.
    if (!inSubset && std::strncmp(p, "xml", 3) == 0 && (isSpace(p[3]) || p + 3 == close)) {
        *close = 0;
        const char *sa = std::strstr(p, "standalone");
        if (sa) {
            sa = std::strpbrk(sa, "\"'");
            if (sa && std::strncmp(sa + 1, "yes", 3) == 0) r->standalone = true;
        }
    }
    return close + 2;
}

// ---- Byte-order marks ---------------------------------------------------------------------------

// UTF-16 with a mark becomes UTF-8 in a new block; surrogate pairs are combined.
char *fromUtf16(const char *text, size_t length, bool bigEndian, size_t *outLength) {
    Out out;
    out.put("", 0);
    // Builds one 16-bit unit from two bytes; callers must make sure that i + 1 lies inside the
    // text.
    auto unit = [&](size_t i) -> uint32_t {
        auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(text[i + 1]);
        return bigEndian ? uint32_t(a << 8 | b) : uint32_t(b << 8 | a);
    };
    // Begins at 2 to skip the mark; an odd last byte is ignored.
    for (size_t i = 2; i + 1 < length && out.ok; i += 2) {
        uint32_t cp = unit(i);
        if (cp >= 0xd800 && cp < 0xdc00 && i + 3 < length) {
            uint32_t lo = unit(i + 2);
            if (lo >= 0xdc00 && lo < 0xe000) {
                // Each half carries 10 bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
                i += 2;
            }
        }
        if (cp == 0) break;
        char buf[4];
        out.put(buf, size_t(STR_utf8Encode(cp, buf)));
    }
    if (!out.ok) return nullptr;
    *outLength = out.length;
    return out.data;
}

} // namespace

// Returns null only when the root record cannot be allocated. After other failures the partly
// built tree comes back, so callers have to look at XTREE_error before they rely on it.
XTREE_Node *XTREE_parse(char *text, size_t length) {
    auto *r = static_cast<Root *>(MU_utilCalloc(sizeof(Root)));
    // A null text gives a bare record whose attributes are still null, a state XTREE_attr tests
    // for.
    if (!r || !text) return r ? &r->node : nullptr;
    r->node.text = g_emptyText;
    r->node.attributes = g_noAttributes;
    // The predefined entities, replaced by character references that are decoded in turn.
    static constexpr const char *kPredefined[5][2] = {
        {"amp", "&#38;"}, {"apos", "&#39;"}, {"quot", "&#34;"}, {"gt", "&#62;"}, {"lt", "&#60;"}};
    for (const auto &p : kPredefined) {
        auto *e = static_cast<Entity *>(MU_utilCalloc(sizeof(Entity)));
        if (!e) {
            failMemory(r, text);
            return &r->node;
        }
        *e = Entity{p[0], p[1], false, r->entities, 0};
        r->entities = e;
    }
    if (length >= 2 && (static_cast<unsigned char>(text[0]) == 0xfe || static_cast<unsigned char>(text[0]) == 0xff)) {
        size_t n = 0;
        char *converted = fromUtf16(text, length, static_cast<unsigned char>(text[0]) == 0xfe, &n);
        if (!converted) {
            failMemory(r, text);
            return &r->node;
        }
        text = converted;
        length = n;
    }
    // The caller's buffer must be writable and have room for length + 1 bytes. A converted text
    // has that room from Out.
    text[length] = 0;
    r->start = text;
    r->end = text + length;
    char *p = text;
    bool rootClosed = false;
    // A helper that fails returns null, which ends the loop; branches that fail here leave by
    // break.
    while (p && *p && !r->failed) {
        char *lt = std::strchr(p, '<');
        // Character data up to the next markup, decoded, into the open element's text.
        if (lt != p) {
            char *stop = lt ? lt : p + std::strlen(p);
            // Text before the root and after it is passed over without a message.
            if (r->current) {
                // The '<' is replaced by a zero so that decode sees just this run, then put back
                // because the markup branch below starts from it.
                char saved = *stop;
                *stop = 0;
                bool moved = false;
                char *decoded = decode(r, p, Kind::Text, &moved);
                if (!decoded || !appendText(r, r->current, decoded, std::strlen(decoded))) break;
                *stop = saved;
            }
            if (!lt) break;
            p = lt;
        }
        // p at '<'
        char *q = p + 1;
        if (isNameStart(static_cast<unsigned char>(*q))) {
            if (rootClosed) {
                fail(r, p, "markup outside of root element");
                break;
            }
            // Nesting is bounded so that a hostile file cannot make the walkers recurse deeply.
            int depth = 0;
            // Counts the elements already open, so the limit is tested before startTag adds
            // another.
            for (XTREE_Node *open = r->current; open; open = open->parent) ++depth;
            if (depth >= XTREE_MAX_DEPTH) {
                fail(r, p, "elements nested too deeply");
                break;
            }
            bool wasRoot = r->node.name == nullptr;
            p = startTag(r, q);
            if (wasRoot && r->node.kind == -1) {
                r->node.kind = 0;
                rootClosed = true;
            }
        } else if (*q == '/') {
            char *name = q + 1;
            char *e = name;
            while (*e && !isSpace(*e) && *e != '>') ++e;
            char *after = e;
            while (isSpace(*after)) ++after;
            char saved = *e;
            *e = 0;
            // The name is terminated for the comparison and the message, then restored, since in
            // "</a>" the same byte is the '>' tested next.
            if (!r->current || std::strcmp(r->current->name, name) != 0) {
                fail(r, p, "unexpected closing tag </%s>", name);
                *e = saved;
                break;
            }
            *e = saved;
            if (*after != '>') {
                fail(r, after, "missing >");
                break;
            }
            *e = 0;
            // The root has to be noticed before current moves on, because a closed root leaves
            // current null just as before the start.
            if (r->current == &r->node) rootClosed = true;
            r->current = r->current == &r->node ? nullptr : r->current->parent;
            p = after + 1;
        } else if (std::strncmp(q, "!--", 3) == 0) {
            char *close = std::strstr(q + 3, "--");
            while (close && close[2] != '>') close = std::strstr(close + 1, "--");
            if (!close) {
                fail(r, p, "unclosed <!--");
                break;
            }
            p = close + 3;
        } else if (std::strncmp(q, "![CDATA[", 8) == 0) {
            char *content = q + 8;
            char *close = std::strstr(content, "]]>");
            if (!close) {
                fail(r, p, "unclosed <![CDATA[");
                break;
            }
            if (r->current) {
                *close = 0;
                Out out;
                out.put("", 0);
                // CDATA content is copied without expanding references; only line ends are
                // unified, as in decodeInto.
                for (const char *s = content; *s; ++s) {
                    if (*s == '\r') {
                        out.put('\n');
                        if (s[1] == '\n') ++s;
                    } else {
                        out.put(*s);
                    }
                }
                if (!out.ok || !appendText(r, r->current, out.data, out.length)) {
                    failMemory(r, p);
                    break;
                }
            }
            p = close + 3;
        } else if (std::strncmp(q, "!DOCTYPE", 8) == 0) {
            p = doctype(r, q + 8);
        } else if (*q == '?') {
            p = piEnd(r, q + 1, false);
        } else {
            fail(r, p, "unexpected <");
            break;
        }
    }
    // Reaching the end of the text is a success only if a root was opened and closed again.
    if (!r->failed) {
        if (!r->node.name) fail(r, r->end, "root tag missing");
        else if (r->current) fail(r, r->end, "unclosed tag <%s>", r->current->name);
    }
    return &r->node;
}

// The node has to be the root returned by XTREE_parse, since it is cast to Root. The text is empty
// when no error was recorded.
const char *XTREE_error(const XTREE_Node *root) {
    return root ? reinterpret_cast<const Root *>(root)->error : "";
}

// Returns the first child of that name; further ones follow through its next links. Walking
// sibling visits one element per distinct name, so repeated children cost nothing.
XTREE_Node *XTREE_child(XTREE_Node *node, const char *name) {
    if (!node || !name) return nullptr;
    for (XTREE_Node *g = node->child; g; g = g->sibling)
        if (g->name && std::strcmp(g->name, name) == 0) return g;
    return nullptr;
}

const char *XTREE_attr(XTREE_Node *node, const char *name) {
    if (!node || !name || !node->attributes) return nullptr;
    // Steps over name and value pairs until the null name; the flag text behind it is not reached.
    for (char **a = node->attributes; *a; a += 2)
        if (strcasecmp(a[0], name) == 0) return a[1];
    // The declared default of the document type declaration.
    XTREE_Node *root = node;
    while (root->parent) root = root->parent;
    const Root *r = reinterpret_cast<const Root *>(root);
    if (!node->name) return nullptr;
    const AttrDefault *d = findDefault(r, node->name, name);
    // The result may be null even for a declared attribute, when the declaration gave only its
    // kind.
    return d ? d->value : nullptr;
}
