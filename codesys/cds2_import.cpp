// CODESYS V2 visualisation XML import: page-level tags, the page's variables and the element
// sequence of the pre-parse and the conversion pass.
#include "codesys/cds2_import.h"

#include "codesys/cds2.h"
#include "codesys/cds2_client.h"
#include "codesys/cds2_expressions.h"
#include "codesys/cds2_texts.h"
#include "codesys/teq_writer.h"
#include "comm/opc_xml.h"
#include "foundation/engine_lock.h"
#include "foundation/strings.h"
#include "foundation/xml_reader.h"
#include "values/containers.h"
#include "values/symbols.h"

#include <cstdio>
#include <cstring>

namespace {

// State of one page's import; references read inside share it.
struct ImportState {
    int elementDepth;    // "element" tags open
    int elementCount;    // elements of the page
    char variable[250];  // the variable tag being read (its name)
    int variableKind;    // 1 "variable", 2 "complexvariable"
};
ImportState g_import;

bool isTag(const char *tag, const char *name) {
    const size_t n = std::strlen(name);
    return std::strncmp(tag, name, n) == 0 && (tag[n] == 0 || tag[n] == ' ' || tag[n] == '/');
}

bool isTrue(const char *text) {
    return STR_equalNoCase(text, "true");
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
        return;
    }
    int size = 0, type = 0;
    if (std::sscanf(text, "%d,%d,", &size, &type) != 2) return;
    char address[96], range[64];
    std::snprintf(address, sizeof address, "complex,%.80s", text);
    CDS2_typeRange(range, type, size, sizeof range);
    ENG_Guard lock;
    TCR_addEntry(name, address, range, 0);
}

// A "dynamic-text-file": the text list's file name (lower case) joins the project's list.
void takeTextList(const char *text) {
    char name[CDS_NAME_SIZE];
    STR_copy(name, text, sizeof name);
    if (STR_endsWithNoCase(name, ".xml")) CDS_baseName(name);
    STR_toLower(name);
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

// "size": the page header (white page, black lines, Arial 12, interior and outline on).
void emitHeader(const char *text) {
    int w = 0, h = 0;
    if (std::sscanf(text, "%d,%d", &w, &h) != 2) return;
    int16_t cw = 0, ch = 0;
    CODESYSTEQWRITER_getViewSize(&cw, &ch);
    TEQ_HeaderRecord header{};
    header.viewWidth = int16_t(w - 1 > cw ? w - 1 : cw);
    header.viewHeight = int16_t(h - 1 > ch ? h - 1 : ch);
    std::memset(header.background, 255, 3);
    std::memset(header.fill, 255, 3);
    STR_copy(header.fontName, "Arial", sizeof header.fontName);
    header.fontSize = 12;
    header.outline = header.interior = 1;
    header.lineWidth = 1;
    CODESYSTEQWRITER_emitTeqHeader(&header);
}

// "bitmap" of the page: its background picture at the record's place, within the view.
void emitBackground(const char *text) {
    CDS_Work *w = CDS_work();
    if (!w || !text[0]) return;
    char name[256];
    STR_copy(name, text, sizeof name);
    if (STR_endsWithNoCase(name, ".bmp") || STR_endsWithNoCase(name, ".jpg") || STR_endsWithNoCase(name, ".vis"))
        CDS_baseName(name);
    STR_toLower(name);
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

} // namespace

// ---- Passes ----------------------------------------------------------------------------------------

void CDS2_prepareParse() {
    g_import = ImportState{};
}

// Not built yet: groups and references are scaled into their frames once the element import
// lands; pages without frames need nothing here.
void CDS2_scaleFrames() {}

int CDS2_beginConversion(const char *teqPath) {
    g_import = ImportState{};
    if (CDS_Work *w = CDS_work()) freshRecord(&w->record);
    // The pending jump parameters belong to this conversion only.
    CO_writeValue("$BS512_viewjumpparams", "");
    CODESYSTEQWRITER_setPageMode(2);
    return CODESYSTEQWRITER_openTeq(teqPath);
}

// Not built yet: the element conversion writes each finished element of the conversion pass as
// page objects (shapes, lines, polygons, pies, buttons, bitmaps, text fields) with their
// actions; until then elements leave nothing on the page.
void CDS2_convertElement() {}

// ---- Pre-parse (mode 3) -------------------------------------------------------------------------------

void CDS2_onPreparseStart(XR_Reader *, const char *tag) {
    CDS_scratchPut(tag);
    g_import.variableKind = std::strncmp(tag, "variable ", 9) == 0          ? 1
                            : std::strncmp(tag, "complexvariable ", 16) == 0 ? 2
                                                                              : 0;
    if (g_import.variableKind) CDS_attributeValue(tag, 0, g_import.variable, sizeof g_import.variable);
}

void CDS2_onPreparseText(XR_Reader *, const char *text) {
    if (!text) return;
    const char *tag = CDS_scratchGet(0);
    if (g_import.variableKind && (isTag(tag, "variable") || isTag(tag, "complexvariable"))) {
        takeVariable(text);
        g_import.variableKind = 0;
        return;
    }
    takeTextSettings(tag, text);
    if (isTag(tag, "dynamic-text-file")) takeTextList(text);
}

void CDS2_onPreparseEnd(XR_Reader *, const char *) {
    g_import.variableKind = 0;
}

// ---- Conversion pass (mode 0) --------------------------------------------------------------------------

void CDS2_onElementStart(XR_Reader *reader, const char *tag) {
    CDS_scratchPut(tag);
    CDS_Session *s = CDS_session();
    CDS_Work *w = CDS_work();
    if (!s || !w) return;
    STR_copy(s->currentVisu, CDS_parsedFileName(reader), sizeof s->currentVisu);
    if (!isTag(tag, "element")) return;
    CDS_attributeValue(tag, 0, w->elementType, sizeof w->elementType);
    g_import.elementDepth++;
    g_import.elementCount++;
    resetPainter(&w->record, s);
    s->objectCounter++;
    s->elementCounter++;
    w->record.objectIndex = w->record.objectIndex2 = uint16_t(s->objectCounter);
    w->record.elementIndex = uint16_t(s->elementCounter);
}

void CDS2_onCharData(XR_Reader *, const char *text) {
    CDS_Session *s = CDS_session();
    if (!s || !text) return;
    const char *tag = CDS_scratchGet(0);
    if (g_import.elementDepth > 0) return; // the properties of elements
    if (isTag(tag, "size")) {
        emitHeader(text);
    } else if (isTag(tag, "bitmap")) {
        emitBackground(text);
    } else if (isTag(tag, "language-file")) {
        CDS2_setLanguageFile(text);
        if (s->flags & CDS_F_LANGUAGE_FILE) CDS2_writeTexts();
    } else {
        takeTextSettings(tag, text);
    }
}

void CDS2_onElementEnd(XR_Reader *, const char *tag) {
    if (!tag || !isTag(tag, "element") || g_import.elementDepth <= 0) return;
    CDS2_convertElement();
    g_import.elementDepth--;
}
