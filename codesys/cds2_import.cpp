// CODESYS V2 visualisation XML import: page-level tags, the page's variables, frames of groups
// and references with their scaling, placeholders, view-jump parameters, references read
// recursively, master layers, sub-handlers of complex elements, and the expressions and
// properties of elements in the conversion pass.
#include "codesys/cds2_import.h"

#include "codesys/cds2.h"
#include "codesys/cds2_client.h"
#include "codesys/cds2_dialogs.h"
#include "codesys/cds2_elements.h"
#include "codesys/cds2_expressions.h"
#include "codesys/cds2_numbers.h"
#include "codesys/cds2_properties.h"
#include "codesys/cds2_table.h"
#include "codesys/cds2_text_display.h"
#include "codesys/cds2_texts.h"
#include "codesys/teq_writer.h"
#include "comm/opc_xml.h"
#include "engine/engine.h"
#include "engine/operands.h"
#include "foundation/engine_lock.h"
#include "foundation/heaps.h"
#include "foundation/lists.h"
#include "foundation/log.h"
#include "foundation/ramdisk.h"
#include "foundation/strings.h"
#include "foundation/xml_reader.h"
#include "values/containers.h"
#include "values/symbols.h"

#include <cctype>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int kMaxReferenceDepth = 16; // files read inside one another
constexpr int kTextLevels = 16;        // nesting levels that keep a frame's text
constexpr int kPlaceholderSize = 251;  // a replaced text holds at most 250 bytes
// A frame magnifies its content at most a hundredfold: pages are 16-bit, and nested frames
// must not multiply their scales past what their arithmetic holds.
constexpr int kMaxFrameScale = 100000;

struct Placeholder {
    char *name;        // lower case
    char *replacement;
    int level;
};

// The reference text of a frame, kept per nesting level until the frame ends.
struct LevelText {
    TEQ_EmitRecord *record; // heap 3, null when the frame has no text
};

// State of one page's import; references read inside share it.
struct ImportState {
    int elementDepth;    // "element" tags open
    int elementCount;    // elements of the page
    char variable[250];  // the variable tag being read (its name)
    int variableKind;    // 1 "variable", 2 "complexvariable"
    int tagOpen;         // the newest tag has not ended: its text is its value
    int header;          // 0 none yet, 1 the page's "size" gave its header first, -1 something came before it
    // Frames, in the order of their elements; the conversion pass opens them in that order.
    CDS2_Frame **frames;
    int frameCount, frameCapacity;
    int nextFrame;
    CDS2_Frame *current;
    int nesting;                         // open frames of the conversion pass
    CDS2_Frame *frameAt[XR_MAX_DEPTH + 1]; // the frame an element at a depth opened
    // Files read inside one another (their upper-case base names), for the recursion guard.
    char chain[kMaxReferenceDepth + 1][RA_NAME_SIZE];
    int chainDepth;
    int placeholderLevel;
    SLIST_List placeholders; // Placeholder, heap 3
    // Sub-handler of a complex element and the depth of its element.
    const CDS2_SubHandler *sub;
    // Expressions of the conversion pass.
    int exprMode;                 // 0 none, 1 value expression, 2 event expression
    CDS2_TokenList *target;       // the list a value expression fills
    CDS2_ValueContext context;
    char property[64];            // the property tag that encloses the expression
    LevelText levelText[kTextLevels + 1];
};
ImportState g_import;

void tagName(char *out, int size, const char *tag) {
    CDS2_tagName(out, size, tag);
}

bool isTag(const char *tag, const char *name) {
    return CDS2_isTag(tag, name) != 0;
}

bool isTrue(const char *text) {
    char t[8];
    STR_copy(t, text, sizeof t);
    return STR_equalNoCase(STR_trim(t), "true");
}

// The settings every page may carry, in either pass.
void takeTextSettings(const char *tag, const char *text) {
    CDS_Session *s = CDS_session();
    if (!s) return;
    if (isTag(tag, "use-language-file") && isTrue(text)) s->flags |= CDS_F_LANGUAGE_FILE;
    if (isTag(tag, "use-dynamic-text") && isTrue(text)) s->flags |= CDS_F_DYNAMIC_TEXTS;
}

// A variable of the page: four numbers "a,b,size,type" (an enumeration may follow) or, for a
// complex variable, "size,type,".
void takeVariable(const char *text) {
    char name[sizeof g_import.variable];
    STR_copy(name, g_import.variable, sizeof name);
    CDS_normalizeName(name);
    CDS_stripLeadingDot(name);
    if (!name[0] || isOpcXmlTarget()) return;
    if (g_import.variableKind == 1) {
        CDS_addVariable(name, text);
        CDS2_addEnumeration(name, text);
        return;
    }
    int sizeType[2];
    if (!CDS2_readIntegers(text, 2, INT32_MIN, INT32_MAX, sizeType)) {
        CDS2_logBadNumber(name, "complexvariable", text);
        return;
    }
    char address[96], range[64];
    std::snprintf(address, sizeof address, "complex,%.80s", text);
    CDS2_typeRange(range, sizeType[1], sizeType[0], sizeof range);
    ENG_Guard lock;
    TCR_addEntry(name, address, range, 0);
}

// A "dynamic-text-file": the text list's file name (lower case) joins the project's list.
void takeTextList(const char *text) {
    char name[CDS_NAME_SIZE];
    STR_copy(name, text, sizeof name);
    STR_trim(name);
    if (STR_endsWithNoCase(name, ".xml")) CDS_baseName(name);
    STR_toLower(name);
    if (!CDS2_pageFileName(name)) return;
    const CDS_Session *s = CDS_session();
    if (s && (s->flags & CDS_F_COMPRESSED)) CDS_fetchCompressed(name);
    CDS2_addTextListFile(name);
}

// Before each element: the record takes its defaults and keeps what elements inherit from the
// one before (interior, outline, font size and style, line width, colours, alignment, frame).
void resetPainter(TEQ_EmitRecord *r, CDS_Session *s) {
    const TEQ_EmitRecord kept = *r;
    std::memset(r, 0, sizeof *r);
    r->flags = kept.flags & (TEQ_F_INTERIOR_MASK | TEQ_F_OUTLINE_MASK);
    r->fontSize = kept.fontSize;
    r->fontStyle = kept.fontStyle;
    r->lineWidth = kept.lineWidth;
    std::memcpy(r->fill, kept.fill, sizeof r->fill);
    std::memcpy(r->frameColour, kept.frameColour, sizeof r->frameColour);
    r->alignment = kept.alignment;
    r->frame = kept.frame;
    r->x = r->y = r->centreX = r->centreY = -1;
    STR_copy(r->fontName, "Arial", sizeof r->fontName);
    r->typeCode = -1;
    r->objectIndex = r->objectIndex2 = uint16_t(s->objectCounter);
    r->elementIndex = uint16_t(s->elementCounter);
}

// A fresh record: the start of a page.
void freshRecord(TEQ_EmitRecord *r) {
    std::memset(r, 0, sizeof *r);
    r->fontSize = 12;
    r->lineWidth = 1;
    r->x = r->y = r->centreX = r->centreY = -1;
    STR_copy(r->fontName, "Arial", sizeof r->fontName);
    r->typeCode = -1;
}

// One side of the view a page of side n (its largest coordinate n - 1) has: the view's when that is
// larger. A page that gives no side (refused, or none) before any view was made takes the host
// window's (QPL_onSize, or its last paint), as a page of that size would. 0: none at all.
int viewSide(int n, int current, int host) {
    const int side = std::max(n - 1, current);
    if (side >= 1) return side;
    return host > 1 ? std::min(host, CDS2_MAX_PIXELS + 1) - 1 : 0;
}

// "size": the page header (white page, black lines, Arial 12, interior and outline on), then
// the page's enumerations.
void emitHeader(const char *text) {
    // A page has one header, before everything else: a second "size" would start a second page
    // inside the first, and elements before it would lie before the page.
    if (g_import.header != 0) return;
    // A size the page cannot have leaves the view's.
    int size[2] = {0, 0};
    if (!CDS2_readIntegers(text, 2, INT16_MIN, INT16_MAX + 1, size)) CDS2_logBadNumber("the page", "size", text);
    int16_t cw = 0, ch = 0;
    CODESYSTEQWRITER_getViewSize(&cw, &ch);
    int32_t hostW = 0, hostH = 0;
    ENG_getHostSize(&hostW, &hostH);
    const int w = viewSide(size[0], cw, hostW);
    const int h = viewSide(size[1], ch, hostH);
    if (w < 1 || h < 1) {
        // No view could ever be made for it: the page fails to load and says why.
        LOG_error(0, "CDS: The page's size \"%s\" gives no view\n", text);
        g_import.header = -1;
        return;
    }
    TEQ_HeaderRecord header;
    CODESYSTEQWRITER_clearHeader(&header);
    header.viewWidth = int16_t(w);
    header.viewHeight = int16_t(h);
    std::memset(header.background, 255, 3);
    std::memset(header.fill, 255, 3);
    STR_copy(header.fontName, "Arial", sizeof header.fontName);
    header.fontSize = 12;
    header.outline = header.interior = 1;
    header.lineWidth = 1;
    g_import.header = CODESYSTEQWRITER_emitTeqHeader(&header) ? 1 : -1;
    CDS2_emitEnumerations();
}

// "bitmap" of the page: its background picture at the record's place, within the view.
void emitBackground(const char *text) {
    CDS_Work *w = CDS_work();
    if (!w || !text[0]) return;
    char name[256];
    STR_copy(name, text, sizeof name);
    STR_trim(name);
    if (STR_endsWithNoCase(name, ".bmp") || STR_endsWithNoCase(name, ".jpg") || STR_endsWithNoCase(name, ".vis"))
        CDS_baseName(name);
    STR_toLower(name);
    if (!name[0] || !CDS2_pageFileName(name)) return;
    TEQ_EmitRecord &r = w->record;
    int16_t vw = 0, vh = 0;
    CODESYSTEQWRITER_getViewSize(&vw, &vh);
    const int16_t x = r.x < 0 ? 0 : r.x, y = r.y < 0 ? 0 : r.y;
    TEQ_EmitRecord picture;
    freshRecord(&picture);
    picture.x = x;
    picture.y = y;
    picture.width = int16_t(vw - x > 0 ? vw - x : 1);
    picture.height = int16_t(vh - y > 0 ? vh - y : 1);
    picture.textKind2 = 4;
    STR_copy(picture.text2, name, sizeof picture.text2);
    CODESYSTEQWRITER_emitImage(&picture);
}

// ---- Frames ------------------------------------------------------------------------------------

CDS2_Frame *newFrame(int reference) {
    if (g_import.frameCount == g_import.frameCapacity) {
        const int capacity = g_import.frameCapacity ? g_import.frameCapacity * 2 : 16;
        auto **grown = static_cast<CDS2_Frame **>(MU_allocHeap3(sizeof(CDS2_Frame *) * size_t(capacity)));
        if (!grown) return nullptr;
        if (g_import.frameCount)
            std::memcpy(grown, g_import.frames, sizeof(CDS2_Frame *) * size_t(g_import.frameCount));
        g_import.frames = grown;
        g_import.frameCapacity = capacity;
    }
    auto *f = static_cast<CDS2_Frame *>(MU_allocHeap3(sizeof(CDS2_Frame)));
    if (!f) return nullptr;
    std::memset(f, 0, sizeof *f);
    f->parent = g_import.current;
    f->teq.parent = f->parent ? &f->parent->teq : nullptr;
    f->teq.index = g_import.frameCount;
    f->teq.xScale = f->teq.yScale = 1000;
    f->reference = reference;
    f->depth = g_import.elementDepth;
    f->level = g_import.current ? g_import.current->level + 1 : 1;
    g_import.frames[g_import.frameCount++] = f;
    return f;
}

// The scale of a closed frame from its size and its content's extent, in thousandths.
void computeScale(CDS2_Frame *f) {
    TEQ_Frame &t = f->teq;
    int sx = 1000, sy = 1000;
    if (f->extentX > 0 && f->extentY > 0) {
        sx = int(1000LL * t.width / f->extentX);
        sy = int(1000LL * t.height / f->extentY);
    } else if (f->extentX > 0) {
        sx = sy = int(1000LL * t.width / f->extentX);
    } else if (f->extentY > 0) {
        sx = sy = int(1000LL * t.height / f->extentY);
    }
    if (f->mode == 1) sx = sy = sx < sy ? sx : sy;
    if (f->mode >= 2) sx = sy = 1000;
    t.xScale = sx > 0 ? std::min(sx, kMaxFrameScale) : 1000;
    t.yScale = sy > 0 ? std::min(sy, kMaxFrameScale) : 1000;
}

void growExtent(CDS2_Frame *f, int right, int bottom) {
    if (!f) return;
    if (right > f->extentX) f->extentX = right;
    if (bottom > f->extentY) f->extentY = bottom;
}

// The frame of a file read inside another: the chain names every file being read.
bool inChain(const char *base) {
    for (int i = 0; i < g_import.chainDepth; i++)
        if (STR_equal(g_import.chain[i], base)) return true;
    return false;
}

// A referenced visualisation read in a mode; the current file stays in the chain meanwhile.
void readReference(XR_Reader *reader, const char *file, int mode) {
    char base[RA_NAME_SIZE];
    STR_copy(base, file, sizeof base);
    base[std::strcspn(base, ".")] = 0;
    STR_toUpper(base);
    const char *current = CDS_parsedFileName(reader);
    if (STR_equal(base, current) || inChain(base)) {
        LOG_error(0, "CDS: the visualisation %s refers to itself; the reference is left out\n", base);
        return;
    }
    if (g_import.chainDepth >= kMaxReferenceDepth) {
        LOG_error(0, "CDS: references nested too deeply at %s; the reference is left out\n", base);
        return;
    }
    STR_copy(g_import.chain[g_import.chainDepth++], current, RA_NAME_SIZE);
    const CDS_Session *s = CDS_session();
    if (s && (s->flags & CDS_F_COMPRESSED)) CDS_fetchCompressed(file);
    CDS_parseXml(file, mode);
    g_import.chainDepth--;
}

// The file of a reference's name: lower case with ".xml"; 0 when the name is not safe.
int referenceFile(char *out, int size, const char *name, const char *extension) {
    std::snprintf(out, size_t(size), "%.240s%s", name, extension);
    STR_toLower(out);
    return CDS2_pageFileName(out);
}

// ---- Placeholders ------------------------------------------------------------------------------

char *heap3Copy(const char *text) {
    const size_t n = std::strlen(text);
    char *copy = static_cast<char *>(MU_allocHeap3(n + 1));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

Placeholder *findPlaceholder(const char *name, int level) {
    for (SLIST_Node *n = g_import.placeholders.head; n; n = n->next) {
        auto *p = static_cast<Placeholder *>(n->data);
        if (p->level == level && STR_equal(p->name, name)) return p;
    }
    return nullptr;
}

void setPlaceholder(const char *name, const char *value, int level) {
    char key[CDS_WORK_NAME];
    STR_copy(key, name, sizeof key);
    STR_trim(key);
    CDS2_unescapeText(key);
    CDS_normalizeName(key);
    if (!key[0]) return;
    char *copy = heap3Copy(value);
    if (!copy) return;
    if (Placeholder *p = findPlaceholder(key, level)) {
        p->replacement = copy;
        return;
    }
    auto *p = static_cast<Placeholder *>(MU_allocHeap3(sizeof(Placeholder)));
    auto *node = static_cast<SLIST_Node *>(MU_allocHeap3(sizeof(SLIST_Node)));
    char *keyCopy = heap3Copy(key);
    if (!p || !node || !keyCopy) return;
    *p = {keyCopy, copy, level};
    SLIST_append(&g_import.placeholders, p, node);
}

// "placeholderentry": a placeholder for the elements of the referenced visualisation.
void takePlaceholderEntry(const char *tag) {
    char name[CDS_WORK_NAME] = "", value[kPlaceholderSize] = "", attribute[32];
    // Attributes by name: "placeholder" and "replacement" (row and column constants are the
    // tables' own).
    for (const char *p = std::strchr(tag, ' '); p && *p;) {
        while (*p == ' ') p++;
        const char *eq = std::strchr(p, '=');
        if (!eq) break;
        const int n = int(eq - p) < int(sizeof attribute) - 1 ? int(eq - p) : int(sizeof attribute) - 1;
        std::memcpy(attribute, p, size_t(n));
        attribute[n] = 0;
        const char *open = std::strchr(eq, '"');
        const char *close = open ? std::strchr(open + 1, '"') : nullptr;
        if (!close) break;
        char *out = STR_equal(attribute, "placeholder") ? name : STR_equal(attribute, "replacement") ? value : nullptr;
        if (out) {
            const int size = out == name ? int(sizeof name) : int(sizeof value);
            const int len = int(close - open - 1) < size - 1 ? int(close - open - 1) : size - 1;
            std::memcpy(out, open + 1, size_t(len));
            out[len] = 0;
        }
        p = close + 1;
    }
    if (!name[0]) return;
    STR_decodeEntities(name);
    STR_decodeEntities(value);
    const int level = g_import.placeholderLevel + 1;
    if (std::strchr(value, '$')) CDS2_replacePlaceholders(value, sizeof value, level - 1);
    STR_trim(value);
    CDS_stripLeadingDot(value);
    if (STR_equalNoCase(value, "true")) STR_copy(value, "1", sizeof value);
    else if (STR_equalNoCase(value, "false")) STR_copy(value, "0", sizeof value);
    setPlaceholder(name, value, level);
}

// "$BS512_viewjumpparams": "(name: value, name2:=value2)" become placeholders of level 0.
void takeViewJumpParameters() {
    const char *list = CO_getValue("$BS512_viewjumpparams");
    if (!list || !list[0]) return;
    char text[512];
    STR_copy(text, list, sizeof text);
    char *p = std::strchr(text, '(');
    p = p ? p + 1 : text;
    while (*p && *p != ')') {
        const size_t nameLen = std::strcspn(p, ":<,)");
        char name[CDS_WORK_NAME];
        STR_copy(name, p, int(nameLen + 1 < sizeof name ? nameLen + 1 : sizeof name));
        p += nameLen;
        if (*p == ':' || *p == '<') {
            p++;
            if (*p) p++; // ' ' or '='
        }
        const size_t valueLen = std::strcspn(p, ",)");
        char value[kPlaceholderSize];
        STR_copy(value, p, int(valueLen + 1 < sizeof value ? valueLen + 1 : sizeof value));
        p += valueLen;
        if (*p == ',') p++;
        STR_trim(value);
        setPlaceholder(name, value, 0);
    }
}

// ---- Expressions of the conversion pass ---------------------------------------------------------

void beginExpression() {
    CDS2_Element *e = CDS2_element();
    char property[64], before[64];
    tagName(property, sizeof property, CDS_scratchGet(1));
    if (STR_equal(property, "lvalue")) {
        tagName(before, sizeof before, CDS_scratchGet(2));
        STR_copy(property, before, sizeof property);
    }
    STR_copy(g_import.property, property, sizeof g_import.property);
    g_import.context = CDS2_ValueContext{};
    g_import.context.typeCode = -1;
    if (STR_equal(property, "rvalue")) {
        g_import.exprMode = 1;
        g_import.target = &e->lists[CDS2_L_ASSIGN];
        return;
    }
    if (CDS2_isEventProperty(property)) {
        g_import.exprMode = 2;
        g_import.target = nullptr;
        return;
    }
    g_import.exprMode = 1;
    g_import.target = CDS2_propertyList(property);
    if (!g_import.target) g_import.target = &e->lists[CDS2_L_SPARE];
    g_import.context.textDisplay = STR_equal(property, "text-display");
    g_import.context.textFormat = STR_equal(property, "text-format");
}

// The end of an "expr": a list that is not one whole value is dropped, so that no part of it
// ever computes a value or reaches the controller.
void endExpression() {
    CDS2_Element *e = CDS2_element();
    CDS_Work *w = CDS_work();
    CDS2_TokenList *list = g_import.target;
    if (g_import.exprMode == 1 && list && w) {
        TEQ_EmitRecord &r = w->record;
        if ((list->count > 0 || list->broken) && !CDS2_isComplete(list)) {
            LOG_error(0, "CDS: expression of %s dropped: it cannot be read whole\n", g_import.property);
            *list = CDS2_TokenList{};
        }
        if (list == &e->lists[CDS2_L_SPARE]) {
            if (list->count == 1) CDS2_staticProperty(g_import.property, list->tokens[0].text);
            *list = CDS2_TokenList{};
        } else if (list == &e->lists[CDS2_L_ASSIGN]) {
            if (list->count > 0 && e->assignTo[0]) {
                TEQ_ElementAction a{};
                a.kind = TEQ_ACTION_EXPRESSION;
                STR_copy(a.destination, e->assignTo, sizeof a.destination);
                a.destinationKind = SRC_KIND_PPO;
                a.event = 1;
                a.tokens = *list;
                CDS2_addAction(a);
            }
            *list = CDS2_TokenList{};
            e->assignTo[0] = 0;
        } else if (list == &e->lists[CDS2_L_TEXT_DISPLAY]) {
            if (g_import.context.typeCode >= 0) r.typeCode = g_import.context.typeCode;
        }
        if (g_import.context.hiddenInput)
            r.flags = (r.flags & ~uint32_t(TEQ_F_TEXT_INPUT_MASK)) | (2u << TEQ_F_TEXT_INPUT_SHIFT);
    }
    g_import.exprMode = 0;
    g_import.target = nullptr;
}

// ---- Element starts and ends of the conversion pass -------------------------------------------

// A group's or reference's own properties are complete when the first element inside starts
// (or when it ends without one).
void takeFrameElement() {
    CDS2_Frame *f = g_import.current;
    if (!f || f->taken || f->depth != g_import.elementDepth) return;
    f->taken = 1;
    CDS2_emitFrameProperties(f);
    CDS_Work *w = CDS_work();
    const CDS2_Element *e = CDS2_element();
    if (!w || f->reference >= CDS2_REF_MASTER) return;
    // A reference with a text, a shown frame or actions gets its rectangle (carrying the
    // actions, which then stand for every element inside) and keeps its text for its end.
    TEQ_EmitRecord &r = w->record;
    const bool text = r.textKind1 != 0 || e->hasTextFormat || (r.flags & TEQ_F_TEXT_DISPLAY);
    if (!f->showFrame && !text && e->actionCount == 0) return;
    auto *rect = static_cast<TEQ_EmitRecord *>(MU_allocHeap3(sizeof(TEQ_EmitRecord)));
    if (!rect) return;
    *rect = r;
    rect->x = f->teq.x;
    rect->y = f->teq.y;
    rect->width = f->teq.width;
    rect->height = f->teq.height;
    rect->textKind1 = rect->textKind2 = 0;
    rect->text1[0] = 0;
    rect->actions = e->actions;
    rect->actionCount = e->actionCount;
    if (!f->showFrame) rect->flags &= ~uint32_t(TEQ_F_INTERIOR_MASK | TEQ_F_OUTLINE_MASK);
    rect->frame = f->parent ? &f->parent->teq : nullptr;
    if (CODESYSTEQWRITER_emitRectangle(rect) && e->actionCount > 0) f->teq.hasActions = 1;
    if (text && f->level <= kTextLevels) {
        CDS2_finishTexts();
        *rect = r;
        rect->x = f->teq.x;
        rect->y = f->teq.y;
        rect->width = f->teq.width;
        rect->height = f->teq.height;
        rect->actions = nullptr;
        rect->actionCount = 0;
        rect->flags &= ~uint32_t(TEQ_F_INTERIOR_MASK | TEQ_F_OUTLINE_MASK);
        rect->frame = &f->teq;
        g_import.levelText[f->level].record = rect;
    }
}

void openFrame(int reference) {
    CDS2_Frame *f = g_import.nextFrame < g_import.frameCount ? g_import.frames[g_import.nextFrame++] : nullptr;
    if (f) {
        f->depth = g_import.elementDepth;
        f->firstElement = g_import.elementCount == 1;
        f->taken = f->groupOpen = f->showFrame = 0;
        if (reference == CDS2_REF_NONE && CODESYSTEQWRITER_emitGroupStart(0)) f->groupOpen = 1;
        if (f->level <= kTextLevels) g_import.levelText[f->level].record = nullptr;
        g_import.current = f;
        g_import.nesting++;
    }
    g_import.frameAt[g_import.elementDepth] = f;
    CDS2_element()->frame = f;
}

void closeFrame(XR_Reader *reader, CDS2_Frame *f) {
    if (!f) return;
    takeFrameElement();
    if (f->reference == CDS2_REF_INCLUDE && f->name[0]) {
        char file[RA_NAME_SIZE];
        if (referenceFile(file, sizeof file, f->name, ".xml")) {
            g_import.placeholderLevel++;
            f->groupOpen = CODESYSTEQWRITER_emitGroupStart(0);
            readReference(reader, file, CDS_MODE_CONVERT);
            g_import.placeholderLevel--;
        }
    } else if (f->reference >= CDS2_REF_MASTER && f->name[0]) {
        char layer[RA_NAME_SIZE];
        if (referenceFile(layer, sizeof layer, f->name, ".teq"))
            CODESYSTEQWRITER_emitLayer(layer, f->firstElement ? 1 : 0);
    }
    if (f->level <= kTextLevels && g_import.levelText[f->level].record) {
        CODESYSTEQWRITER_emitTextfield(g_import.levelText[f->level].record);
        g_import.levelText[f->level].record = nullptr;
    }
    if (f->groupOpen) CODESYSTEQWRITER_emitGroupEnd(0);
    g_import.current = f->parent;
    g_import.nesting--;
}

} // namespace

// ---- Tags ------------------------------------------------------------------------------------------

int CDS2_isTag(const char *tag, const char *name) {
    if (!tag || !name) return 0;
    const size_t n = std::strlen(name);
    return std::strncmp(tag, name, n) == 0 && (tag[n] == 0 || tag[n] == ' ' || tag[n] == '/');
}

void CDS2_tagName(char *out, int size, const char *tag) {
    if (!out || size <= 0) return;
    int n = 0;
    while (tag && tag[n] && tag[n] != ' ' && tag[n] != '/' && n < size - 1) n++;
    if (n > 0) std::memcpy(out, tag, size_t(n));
    out[n] = 0;
}

int CDS2_nestedStart(int *nested, const char *tag) {
    if (CDS2_isTag(tag, "element")) {
        (*nested)++;
        return 1;
    }
    return *nested > 0;
}

int CDS2_nestedEnd(int *nested, const char *tag) {
    if (*nested <= 0) return 0;
    if (CDS2_isTag(tag, "element")) (*nested)--;
    return 1;
}

// ---- Texts ----------------------------------------------------------------------------------------

char *CDS2_replacePlaceholders(char *text, int size, int level) {
    if (!text || size <= 0) return text;
    STR_decodeEntities(text);
    if (!std::strchr(text, '$')) return text;
    char out[kPlaceholderSize];
    int n = 0;
    auto put = [&](const char *s, size_t len) {
        for (size_t i = 0; i < len && n < int(sizeof out) - 1; i++) out[n++] = s[i];
    };
    for (const char *p = text; *p;) {
        const char *close = *p == '$' ? std::strchr(p + 1, '$') : nullptr;
        if (!close) {
            put(p, 1);
            p++;
            continue;
        }
        char name[CDS_WORK_NAME];
        const size_t len = size_t(close - p - 1) < sizeof name - 1 ? size_t(close - p - 1) : sizeof name - 1;
        std::memcpy(name, p + 1, len);
        name[len] = 0;
        CDS2_unescapeText(name);
        CDS_normalizeName(name);
        if (const Placeholder *ph = findPlaceholder(name, level)) {
            put(ph->replacement, std::strlen(ph->replacement));
            p = close + 1;
        } else {
            // Not a placeholder here: kept with its dollars; the closing one may open the next.
            put(p, size_t(close - p));
            p = close;
        }
    }
    out[n] = 0;
    while (STR_replace(out, "..", ".", sizeof out)) {
    }
    STR_copy(text, out, size);
    return text;
}

char *CDS2_unescapeText(char *text) {
    if (!text) return text;
    const CDS_Session *s = CDS_session();
    const bool sections = s && (s->flags & CDS_F_OLD_SPACE_MASK);
    const char *mark = sections ? "\xC2\xA7" : "|";
    const size_t m = std::strlen(mark);
    char *out = text;
    for (const char *p = text; *p;) {
        if (std::strncmp(p, mark, m) == 0) {
            if (std::strncmp(p + m, mark, m) == 0) { // doubled: the mark itself
                std::memmove(out, p, m);
                out += m;
                p += 2 * m;
                continue;
            }
            const char x = p[m];
            if ((x == ' ' || x == '<' || x == '>') && std::strncmp(p + m + 1, mark, m) == 0) {
                *out++ = x;
                p += 2 * m + 1;
                continue;
            }
        }
        *out++ = *p++;
    }
    *out = 0;
    return text;
}

int CDS2_pageFileName(char *name) {
    if (!name) return 0;
    STR_replaceChar(name, '\\', '/');
    bool refused = name[0] == '/' || std::strstr(name, "://") != nullptr ||
                   (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':');
    for (const char *p = name; !refused && (p = std::strstr(p, "..")) != nullptr; p += 2)
        refused = (p == name || p[-1] == '/') && (p[2] == 0 || p[2] == '/');
    if (refused) LOG_error(0, "CDS: file name refused: %s\n", name);
    return refused ? 0 : 1;
}

// ---- Passes ----------------------------------------------------------------------------------------

void CDS2_prepareParse() {
    g_import = ImportState{};
    CDS2_resetEnumerations();
    CDS2_resetTables();
}

void CDS2_scaleFrames() {
    // Parents come before their children: each frame is made absolute from its parent's.
    for (int i = 0; i < g_import.frameCount; i++) {
        CDS2_Frame *f = g_import.frames[i];
        const CDS2_Frame *p = f->parent;
        if (!p) continue;
        TEQ_Frame &t = f->teq;
        const TEQ_Frame &q = p->teq;
        t.xScale = int32_t(std::min<int64_t>(int64_t(q.xScale) * t.xScale / 1000, kMaxFrameScale));
        t.yScale = int32_t(std::min<int64_t>(int64_t(q.yScale) * t.yScale / 1000, kMaxFrameScale));
        t.x = int16_t(int64_t(q.xScale) * t.x / 1000 + q.x);
        t.y = int16_t(int64_t(q.yScale) * t.y / 1000 + q.y);
        t.width = int16_t(int64_t(q.xScale) * t.width / 1000);
        t.height = int16_t(int64_t(q.yScale) * t.height / 1000);
        t.centreX = int16_t(int64_t(q.xScale) * t.centreX / 1000);
        t.centreY = int16_t(int64_t(q.yScale) * t.centreY / 1000);
    }
}

int CDS2_beginConversion(const char *teqPath) {
    // The frames of the pre-parse stay; everything else starts anew.
    CDS2_Frame **frames = g_import.frames;
    const int count = g_import.frameCount, capacity = g_import.frameCapacity;
    g_import = ImportState{};
    g_import.frames = frames;
    g_import.frameCount = count;
    g_import.frameCapacity = capacity;
    SLIST_init(&g_import.placeholders);
    if (CDS_Work *w = CDS_work()) freshRecord(&w->record);
    takeViewJumpParameters();
    // The pending jump parameters belong to this conversion only.
    CO_writeValue("$BS512_viewjumpparams", "");
    CODESYSTEQWRITER_setPageMode(2);
    CODESYSTEQWRITER_setNameRule(CDS2_operandName);
    return CODESYSTEQWRITER_openTeq(teqPath);
}

int CDS2_pageStarted() {
    return g_import.header == 1;
}

int CDS2_frameCount() {
    return g_import.frameCount;
}

void CDS2_passFrames(int end) {
    if (end >= 0 && end <= g_import.frameCount) g_import.nextFrame = end;
}

int CDS2_referenceDepth() {
    return g_import.chainDepth;
}

CDS2_Frame *CDS2_currentFrame() {
    return g_import.current;
}

// ---- Pre-parse (mode 3) -------------------------------------------------------------------------------

void CDS2_onPreparseStart(XR_Reader *reader, const char *tag) {
    CDS_scratchPut(tag);
    g_import.tagOpen = 1;
    if (g_import.sub && g_import.sub->start(reader, tag) != 1) return;
    g_import.variableKind = std::strncmp(tag, "variable ", 9) == 0          ? 1
                            : std::strncmp(tag, "complexvariable ", 16) == 0 ? 2
                                                                              : 0;
    if (g_import.variableKind) CDS_attributeValue(tag, 0, g_import.variable, sizeof g_import.variable);
    if (!isTag(tag, "element")) return;
    CDS_Work *w = CDS_work();
    if (!w) return;
    CDS_attributeValue(tag, 0, w->elementType, sizeof w->elementType);
    g_import.elementDepth++;
    if (g_import.elementDepth > XR_MAX_DEPTH) return;
    g_import.frameAt[g_import.elementDepth] = nullptr;
    const CDS2_ElementType *type = CDS2_elementType(w->elementType);
    if (!type) return;
    if (type->kind == CDS2_KIND_GROUP || type->kind == CDS2_KIND_REFERENCE) {
        CDS2_Frame *f = newFrame(type->kind == CDS2_KIND_REFERENCE ? CDS2_REF_INCLUDE : CDS2_REF_NONE);
        if (f) {
            g_import.frameAt[g_import.elementDepth] = f;
            g_import.current = f;
        }
    } else if (type->preparse && !g_import.sub) { // a table's pre-parse sees the elements nested in it
        g_import.sub = type->preparse();
    }
}

void CDS2_onPreparseText(XR_Reader *reader, const char *text) {
    if (!text || !g_import.tagOpen) return;
    if (g_import.sub && g_import.sub->text(reader, text) != 1) return;
    const char *tag = CDS_scratchGet(0);
    if (g_import.variableKind && (isTag(tag, "variable") || isTag(tag, "complexvariable"))) {
        takeVariable(text);
        g_import.variableKind = 0;
        return;
    }
    takeTextSettings(tag, text);
    if (isTag(tag, "dynamic-text-file")) takeTextList(text);
    CDS2_Frame *f = g_import.current;
    if (!f || g_import.elementDepth <= 0) return;
    const bool own = f->depth == g_import.elementDepth;
    // Coordinates are 16-bit; the conversion pass logs those it refuses.
    int p[4] = {0, 0, 0, 0};
    const int &a = p[0], &b = p[1], &c = p[2], &d = p[3];
    if (isTag(tag, "rect") && CDS2_readIntegers(text, 4, INT16_MIN, INT16_MAX, p)) {
        if (own && !f->ownRect) {
            f->ownRect = 1;
            f->teq.x = int16_t(f->teq.x + a + 1);
            f->teq.y = int16_t(f->teq.y + b + 1);
            f->teq.width = int16_t(c - a);
            f->teq.height = int16_t(d - b);
            if (f->reference != CDS2_REF_NESTED_MASTER) growExtent(f->parent, c, d);
        } else {
            growExtent(f, c, d);
        }
    } else if (isTag(tag, "point") && !own && CDS2_readIntegers(text, 2, INT16_MIN, INT16_MAX, p)) {
        growExtent(f, a, b);
    } else if (!own) {
        return;
    } else if (isTag(tag, "center") && CDS2_readIntegers(text, 2, INT16_MIN, INT16_MAX, p)) {
        f->teq.centreX = int16_t(a);
        f->teq.centreY = int16_t(b);
    } else if ((isTag(tag, "iso-frame") || isTag(tag, "original-frame")) && isTrue(text)) {
        f->mode++;
    } else if (isTag(tag, "clip-frame") && isTrue(text)) {
        f->teq.clips = 1;
    } else if (isTag(tag, "master-layer") && isTrue(text) && f->reference != CDS2_REF_NONE) {
        f->reference = f->parent || g_import.chainDepth > 0 ? CDS2_REF_NESTED_MASTER : CDS2_REF_MASTER;
    } else if (isTag(tag, "name") && f->reference != CDS2_REF_NONE) {
        STR_copy(f->name, text, sizeof f->name);
        STR_trim(f->name);
    }
}

void CDS2_onPreparseEnd(XR_Reader *reader, const char *tag) {
    g_import.tagOpen = 0;
    if (g_import.sub) {
        const int r = g_import.sub->end(reader, tag);
        if (r == 2) {
            g_import.sub = nullptr;
            g_import.elementDepth--;
        }
        if (r != 1) return;
    }
    g_import.variableKind = 0;
    if (!isTag(tag, "element") || g_import.elementDepth <= 0) return;
    CDS2_Frame *f = g_import.elementDepth <= XR_MAX_DEPTH ? g_import.frameAt[g_import.elementDepth] : nullptr;
    if (f) {
        if (f->reference == CDS2_REF_INCLUDE && f->name[0]) {
            char file[RA_NAME_SIZE];
            if (referenceFile(file, sizeof file, f->name, ".xml")) readReference(reader, file, CDS_MODE_PREPARSE);
        }
        TEQ_Frame &t = f->teq;
        t.centreX = int16_t(t.centreX - (t.x + (t.width + 1) / 2));
        t.centreY = int16_t(t.centreY - (t.y + (t.height + 1) / 2));
        computeScale(f);
        g_import.current = f->parent;
    }
    g_import.elementDepth--;
}

// ---- Conversion pass (mode 0) --------------------------------------------------------------------------

void CDS2_onElementStart(XR_Reader *reader, const char *tag) {
    CDS_scratchPut(tag);
    g_import.tagOpen = 1;
    CDS_Session *s = CDS_session();
    CDS_Work *w = CDS_work();
    if (!s || !w) return;
    STR_copy(s->currentVisu, CDS_parsedFileName(reader), sizeof s->currentVisu);
    if (g_import.sub && g_import.sub->start(reader, tag) != 1) return;
    if (isTag(tag, "element")) {
        if (g_import.header == 0) g_import.header = -1;
        takeFrameElement(); // the group or reference this element lies in
        CDS_attributeValue(tag, 0, w->elementType, sizeof w->elementType);
        g_import.elementDepth++;
        g_import.elementCount++;
        if (g_import.elementDepth > XR_MAX_DEPTH) return;
        g_import.frameAt[g_import.elementDepth] = nullptr;
        resetPainter(&w->record, s);
        s->objectCounter++;
        s->elementCounter++;
        TEQ_EmitRecord &r = w->record;
        r.objectIndex = r.objectIndex2 = uint16_t(s->objectCounter);
        r.elementIndex = uint16_t(s->elementCounter);
        r.frame = g_import.current ? &g_import.current->teq : nullptr;
        const CDS2_ElementType *type = CDS2_elementType(w->elementType);
        CDS2_resetElement(type);
        if (!type) return;
        if (type->shape) r.classByte = type->shape;
        CDS2_requestDialog(type->dialogs);
        if (type->kind == CDS2_KIND_GROUP) openFrame(CDS2_REF_NONE);
        else if (type->kind == CDS2_KIND_REFERENCE) openFrame(CDS2_REF_INCLUDE);
        else if (type->conversion) {
            CODESYSTEQWRITER_emitGroupStart(0);
            g_import.sub = type->conversion();
        }
        return;
    }
    if (g_import.elementDepth <= 0) return;
    if (isTag(tag, "placeholderentry")) takePlaceholderEntry(tag);
    else if (isTag(tag, "text-display")) w->record.flags |= TEQ_F_TEXT_DISPLAY;
    else if (isTag(tag, "expr")) beginExpression();
}

void CDS2_onCharData(XR_Reader *reader, const char *text) {
    CDS_Session *s = CDS_session();
    CDS_Work *w = CDS_work();
    if (!s || !w || !text || !g_import.tagOpen) return;
    char name[64];
    tagName(name, sizeof name, CDS_scratchGet(0));
    char value[CDS2_TEXT_SIZE];
    STR_copy(value, text, sizeof value);
    if (STR_equal(name, "placeholder")) {
        if (STR_startsWithNoCase("NOT $", value)) value[3] = '.';
        else if (STR_startsWithNoCase("NOT$", value)) STR_replace(value, "NOT$", "NOT.$", sizeof value);
        CDS2_replacePlaceholders(value, sizeof value, g_import.placeholderLevel);
    }
    if (g_import.sub && g_import.sub->text(reader, value) != 1) return;
    if (g_import.elementDepth <= 0) {
        if (STR_equal(name, "size")) {
            emitHeader(value);
        } else if (STR_equal(name, "bitmap")) {
            if (g_import.header == 0) g_import.header = -1;
            emitBackground(value);
        } else if (STR_equal(name, "language-file")) {
            CDS2_setLanguageFile(value);
            if (s->flags & CDS_F_LANGUAGE_FILE) CDS2_writeTexts();
        } else {
            takeTextSettings(name, value);
        }
        return;
    }
    if (g_import.exprMode == 1 && g_import.target) {
        CDS2_valueText(name, value, g_import.target, &g_import.context);
        return;
    }
    if (g_import.exprMode == 2) {
        CDS2_eventText(g_import.property, name, value);
        return;
    }
    // The own properties of a group or reference.
    CDS2_Frame *f = g_import.current;
    if (f && f->depth == g_import.elementDepth && !f->taken) {
        if (STR_equal(name, "show-frame")) {
            if (isTrue(value)) f->showFrame++;
            return;
        }
        if (STR_equal(name, "name") && f->reference != CDS2_REF_NONE) {
            STR_copy(f->name, STR_trim(value), sizeof f->name);
            return;
        }
    }
    CDS2_staticProperty(name, value);
}

void CDS2_onElementEnd(XR_Reader *reader, const char *tag) {
    g_import.tagOpen = 0;
    if (!tag) return;
    if (g_import.sub) {
        const int r = g_import.sub->end(reader, tag);
        if (r == 2) {
            g_import.sub = nullptr;
            g_import.elementDepth--;
            CODESYSTEQWRITER_emitGroupEnd(0);
        }
        if (r != 1) return;
    }
    if (isTag(tag, "expr")) {
        if (g_import.exprMode) endExpression();
        return;
    }
    if (!isTag(tag, "element") || g_import.elementDepth <= 0) return;
    CDS2_Frame *f = g_import.elementDepth <= XR_MAX_DEPTH ? g_import.frameAt[g_import.elementDepth] : nullptr;
    const CDS2_Element *e = CDS2_element();
    if (f) closeFrame(reader, f);
    else if (e->type && e->type->kind != CDS2_KIND_GROUP && e->type->kind != CDS2_KIND_REFERENCE &&
             e->type->kind != CDS2_KIND_COMPLEX && g_import.exprMode == 0)
        CDS2_convertElement();
    g_import.elementDepth--;
}

void CDS2_convertKept(XR_Reader *reader, const std::vector<CDS2_KeptEvent> &events, int copy, int dy,
                      CDS2_KeptFrames *frames) {
    CDS_Work *w = CDS_work();
    if (!w || !frames || events.empty()) return;
    // Groups and references inside have their frames from the pre-parse, once: every copy takes
    // the same frames again, moved down to its row while it is converted. A table inside converts
    // its own columns' copies meanwhile, with frames of their own.
    if (copy == 0 || frames->first < 0) frames->first = g_import.nextFrame;
    else g_import.nextFrame = frames->first;
    const int firstFrame = frames->first, endFrame = frames->end;
    const CDS2_Frame *outer = g_import.current;
    const int shift = outer ? int(int64_t(outer->teq.yScale) * dy / 1000) : dy;
    auto moveFrames = [&](int by) {
        for (int i = firstFrame; copy > 0 && i < endFrame && i < g_import.frameCount; i++)
            g_import.frames[i]->teq.y = int16_t(g_import.frames[i]->teq.y + by);
    };
    moveFrames(shift);
    // The kept element goes through the ordinary conversion; the complex element around it
    // gets its record, type and element state back afterwards.
    auto record = std::make_unique<TEQ_EmitRecord>(w->record);
    auto element = std::make_unique<CDS2_Element>(*CDS2_element());
    char type[sizeof w->elementType];
    STR_copy(type, w->elementType, sizeof type);
    const CDS2_SubHandler *sub = g_import.sub;
    const int depth = g_import.elementDepth;
    g_import.sub = nullptr;
    for (const CDS2_KeptEvent &e : events) {
        if (e.kind == 0) {
            CDS2_onElementStart(reader, e.text.c_str());
            if (isTag(e.text.c_str(), "element")) { // its own cell result, by its object index
                w->record.flags |= TEQ_F_TABLE_CELL;
                w->record.cellIndex = w->record.objectIndex;
            }
        } else if (e.kind == 1) {
            CDS2_onCharData(reader, e.text.c_str());
        } else {
            CDS2_onElementEnd(reader, e.text.c_str());
        }
    }
    if (copy == 0) frames->end = g_import.nextFrame;
    moveFrames(-shift);
    g_import.elementDepth = depth;
    g_import.exprMode = 0;
    g_import.sub = sub;
    w->record = *record;
    *CDS2_element() = *element;
    STR_copy(w->elementType, type, sizeof w->elementType);
}
