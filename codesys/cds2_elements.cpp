// CODESYS V2 element conversion: element types, static properties, event expressions, the
// "INTERN" commands, and the page objects of a finished element.
#include "codesys/cds2_elements.h"

#include "codesys/cds2_client.h"
#include "codesys/cds2_complex.h"
#include "codesys/cds2_dialogs.h"
#include "codesys/cds2_import.h"
#include "codesys/cds2_numbers.h"
#include "codesys/cds2_properties.h"
#include "codesys/cds2_text_display.h"
#include "codesys/cds2_texts.h"
#include "comm/opc_xml.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "foundation/engine_lock.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "graphics/images.h"
#include "values/symbols.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Element types by the first attribute of "element". Complex elements bring their
// sub-handlers; further kinds are added here.
constexpr CDS2_ElementType kElementTypes[] = {
    {"simple", CDS2_KIND_SIMPLE, 0, nullptr, nullptr, 0},
    {"polygon", CDS2_KIND_POLYGON, 0, nullptr, nullptr, 0},
    {"piechart", CDS2_KIND_PIE, 82, nullptr, nullptr, 0},
    {"button", CDS2_KIND_BUTTON, 3, nullptr, nullptr, 0},
    {"bitmap", CDS2_KIND_BITMAP, 3, nullptr, nullptr, 0},
    {"group", CDS2_KIND_GROUP, 0, nullptr, nullptr, 0},
    {"reference", CDS2_KIND_REFERENCE, 0, nullptr, nullptr, 0},
    {"alarm-table", CDS2_KIND_COMPLEX, 0, CDS2_alarmTableHandler, CDS2_tableColumnPreparser,
     CDS2_DIALOG_ALARM_MESSAGE},
    {"scrollbar", CDS2_KIND_COMPLEX, 0, CDS2_scrollBarHandler, nullptr, 0},
    {"array-table", CDS2_KIND_COMPLEX, 0, CDS2_arrayTableHandler, CDS2_tableColumnPreparser, 0},
    {"trend", CDS2_KIND_COMPLEX, 0, CDS2_trendHandler, nullptr, 0},
};

// Shape codes of the element record.
constexpr uint8_t kRectangle = 1, kLine = 2, kPicture = 3, kEllipse = 7, kPolygon = 8, kPolyline = 13,
                  kBezier = 80, kRoundRect = 81, kPie = 82;

// State of the one element being converted, shared by the functions below: CDS2_resetElement
// clears it, the property and event functions fill it, and CDS2_convertElement turns it into page
// objects. Its action and point arrays lie on heap 3, so they must not be kept beyond the page.
CDS2_Element g_element;

// Null while no conversion work exists, which is why the entry points test it before they use it.
// The property functions receive it already tested.
TEQ_EmitRecord *record() {
    CDS_Work *w = CDS_work();
    return w ? &w->record : nullptr;
}

CDS2_ElementKind kind() {
    // Without a type the element counts as complex, a kind for which emitObjects writes nothing.
    return g_element.type ? g_element.type->kind : CDS2_KIND_COMPLEX;
}

bool isTrue(const char *text) {
    return STR_equalNoCase(text, "true");
}

// The tag being taken, for the log line of a refused number.
const char *g_property = "";

// Names the element and the tag in the log line. Callers leave the record's old value in place, so
// a bad number costs one property and not the element.
void refused(const char *text) {
    CDS2_logBadNumber(CDS2_elementOwner(), g_property, text);
}

// "%d,%d,%d" red, green, blue, each 0 to 255.
bool colour(const char *text, uint8_t rgb[3]) {
    int c[3];
    // All three numbers are read into a local array first, so a refused text leaves rgb exactly as
    // it was.
    if (!CDS2_readIntegers(text, 3, 0, 255, c)) {
        refused(text);
        return false;
    }
    rgb[0] = uint8_t(c[0]), rgb[1] = uint8_t(c[1]), rgb[2] = uint8_t(c[2]);
    return true;
}

// count numbers of a point list ("%d,%d"), each a page coordinate.
bool coordinates(const char *text, int count, int *out) {
    // The range is that of int16_t, so callers such as point and center can narrow the numbers
    // without loss. Sums and differences of them can still leave it, which rect checks for itself.
    if (CDS2_readIntegers(text, count, INT16_MIN, INT16_MAX, out)) return true;
    refused(text);
    return false;
}

bool fitsInt16(int64_t v) {
    return v >= INT16_MIN && v <= INT16_MAX;
}

// A font size from a height by rule (0 leaves the size); false, the size kept, when the text is no
// number or the size would not fit the record.
bool setFontSize(TEQ_EmitRecord *r, const char *t, double perUnit, double offset) {
    // The number is held in 64 bits so that negating INT32_MIN cannot overflow. The sign is
    // dropped: a height of -13 counts as 13.
    int64_t n = 0;
    if (CDS2_readInteger(t, INT32_MIN, INT32_MAX, &n) != CDS2_NUM_OK) return refused(t), false;
    if (n == 0) return true;
    // Rounds half up. By the rule of font-height, 13 gives 3 + 0.75 x 13 = 12.75 and so size 13;
    // by that of font-height-point-size, 10 gives 1.2 x 10 = 12.
    const double size = std::floor(offset + perUnit * double(n < 0 ? -n : n) + 0.5);
    if (size > UINT16_MAX) return refused(t), false;
    r->fontSize = uint16_t(size);
    return true;
}

bool isDefaultButtonColour(const uint8_t rgb[3]) {
    return rgb[0] == 200 && rgb[1] == 200 && rgb[2] == 200;
}

void setFrameMode(TEQ_EmitRecord *r, unsigned mode) {
    // The mode is shifted in without a mask, so it must fit its field; the callers here pass 1, 2
    // or 3. Mode 3 comes from clip-frame and makes pictureSize look for the picture's own size.
    r->flags = (r->flags & ~uint32_t(TEQ_F_FRAME_MODE_MASK)) | (mode << TEQ_F_FRAME_MODE_SHIFT);
}
unsigned frameMode(const TEQ_EmitRecord *r) {
    return (r->flags & TEQ_F_FRAME_MODE_MASK) >> TEQ_F_FRAME_MODE_SHIFT;
}
unsigned textInput(const TEQ_EmitRecord *r) {
    return (r->flags & TEQ_F_TEXT_INPUT_MASK) >> TEQ_F_TEXT_INPUT_SHIFT;
}
void setBits(TEQ_EmitRecord *r, uint32_t mask, int shift, unsigned value) {
    // The value is masked after the shift, so one too large for its field cannot spill into
    // neighbouring flags.
    r->flags = (r->flags & ~mask) | ((uint32_t(value) << shift) & mask);
}

// ---- Static properties ---------------------------------------------------------------------------

using PropertyFn = void (*)(TEQ_EmitRecord *r, const char *text);

// Takes left, top, right, bottom and stores a position and a size. The position is added to the
// one the record already has, a negative one counting as 0: at -1,-1 the text "10,20,110,70" gives
// x 10, y 20, width 100, height 50. A second rect would therefore add to the first.
void rect(TEQ_EmitRecord *r, const char *t) {
    int p[4];
    if (!coordinates(t, 4, p)) return;
    const int64_t x = (r->x < 0 ? 0 : r->x) + int64_t(p[0]), y = (r->y < 0 ? 0 : r->y) + int64_t(p[1]);
    const int64_t width = int64_t(p[2]) - p[0], height = int64_t(p[3]) - p[1];
    // Each number fits 16 bits, but a difference may not: "-20000,0,20000,10" is 40000 wide. The
    // four results are checked before the first is stored, so the record never holds half a
    // rectangle.
    if (!fitsInt16(x) || !fitsInt16(y) || !fitsInt16(width) || !fitsInt16(height)) return refused(t);
    r->x = int16_t(x);
    r->y = int16_t(y);
    r->width = int16_t(width);
    r->height = int16_t(height);
}
void point(TEQ_EmitRecord *, const char *t) {
    int p[2];
    if (coordinates(t, 2, p)) CDS2_addPoint(p[0], p[1]);
}
void center(TEQ_EmitRecord *r, const char *t) {
    int p[2];
    if (!coordinates(t, 2, p)) return;
    r->centreX = int16_t(p[0]);
    r->centreY = int16_t(p[1]);
}
void simpleShape(TEQ_EmitRecord *r, const char *t) {
    // Cleared first, so that a later plain shape takes back an earlier gradient. An unknown shape
    // name still clears it but leaves the shape code alone.
    r->flags &= ~uint32_t(TEQ_F_GRADIENT);
    struct Shape {
        const char *name;
        uint8_t shape;
        int gradient; // angle, -1 none
    };
    static constexpr Shape kShapes[] = {{"rectangle", kRectangle, -1},       {"round-rect", kRoundRect, -1},
                                        {"horizontalgradient", kRectangle, 0}, {"verticalgradient", kRectangle, 90},
                                        {"circle", kEllipse, -1},            {"line", kLine, -1}};
    for (const Shape &s : kShapes)
        if (STR_equalNoCase(t, s.name)) {
            // A gradient is an ordinary rectangle plus the flag and an angle: "verticalgradient"
            // sets the rectangle code and 90 degrees.
            r->classByte = s.shape;
            if (s.gradient >= 0) {
                r->flags |= TEQ_F_GRADIENT;
                r->gradientAngle = s.gradient;
            }
        }
}
void polyShape(TEQ_EmitRecord *r, const char *t) {
    if (STR_equalNoCase(t, "polyline")) r->classByte = kPolyline;
    else if (STR_equalNoCase(t, "polygon")) r->classByte = kPolygon;
    else if (STR_equalNoCase(t, "bezier")) r->classByte = kBezier;
}
void polyCount(TEQ_EmitRecord *, const char *t) {
    // This is the number of points the text announces, not the number received. bezierToPolyline
    // uses the smaller of the two, so neither can make it read past the points.
    CDS2_readField(CDS2_elementOwner(), g_property, t, &g_element.polyCount, 0, INT32_MAX);
}
void enableArc(TEQ_EmitRecord *r, const char *t) {
    if (isTrue(t)) setFrameMode(r, 1);
}
void fontName(TEQ_EmitRecord *r, const char *t) {
    // One leading "@" is not part of the name that is stored.
    if (*t == '@') t++;
    STR_copy(r->fontName, t, 32);
}
void fontHeight(TEQ_EmitRecord *r, const char *t) {
    // The flag marks the size as given by the element, and mapIntoFrame scales the font size only
    // with it. A height of 0 keeps the size but still sets the flag; a refused height does not.
    if (setFontSize(r, t, 0.75, 3)) r->flags |= TEQ_F_FONT_STYLE;
}
void fontPointSize(TEQ_EmitRecord *r, const char *t) {
    if (setFontSize(r, t, 1.2, 0)) r->flags |= TEQ_F_FONT_STYLE;
}
void fontWeight(TEQ_EmitRecord *r, const char *t) {
    // Any weight counts, however large: only above 499 or not matters.
    int64_t weight = 0;
    if (CDS2_readInteger(t, INT32_MIN, INT32_MAX, &weight) == CDS2_NUM_NONE) return refused(t);
    // Assigns the whole style and so drops italic, underline and strike-out set earlier; those
    // tags must come after the weight. 700 followed by a true font-italic gives 1 | 2 = 3.
    r->fontStyle = weight > 499 ? 1 : 0;
    r->flags |= TEQ_F_FONT_STYLE;
}
void fontItalic(TEQ_EmitRecord *r, const char *t) {
    if (isTrue(t)) r->fontStyle |= 2;
}
void fontUnderline(TEQ_EmitRecord *r, const char *t) {
    if (isTrue(t)) r->fontStyle |= 4;
}
void fontStrikeOut(TEQ_EmitRecord *r, const char *t) {
    if (isTrue(t)) r->fontStyle |= 8;
}
void fontColour(TEQ_EmitRecord *r, const char *t) {
    if (colour(t, r->font)) r->flags |= TEQ_F_FONT_COLOUR;
}
void fillColour(TEQ_EmitRecord *r, const char *t) {
    if (!colour(t, r->fill)) return;
    // A button with a fill colour of its own takes it for the frame too, while the default grey
    // leaves the frame as it is. A frame-color tag that follows replaces the copied colour.
    if (kind() == CDS2_KIND_BUTTON && !isDefaultButtonColour(r->fill))
        std::memcpy(r->frameColour, r->fill, 3);
}
void fillAlarmColour(TEQ_EmitRecord *r, const char *t) {
    if (!colour(t, r->fillAlarm)) return;
    if (kind() == CDS2_KIND_BUTTON && !isDefaultButtonColour(r->fill))
        std::memcpy(r->frameAlarm, r->fillAlarm, 3);
}
void frameColour(TEQ_EmitRecord *r, const char *t) {
    colour(t, r->frameColour);
}
void frameAlarmColour(TEQ_EmitRecord *r, const char *t) {
    colour(t, r->frameAlarm);
}
void insideColour(TEQ_EmitRecord *r, const char *t) {
    // A bitmap keeps its interior bits as they are, whatever this tag says; fileName clears them
    // when it sets a picture.
    if (kind() == CDS2_KIND_BITMAP) return;
    setBits(r, TEQ_F_INTERIOR_MASK, 0, isTrue(t) ? 1 : 0);
}
void frameShown(TEQ_EmitRecord *r, const char *t) {
    setBits(r, TEQ_F_OUTLINE_MASK, 2, isTrue(t) ? 1 : 0);
}
void transparent(TEQ_EmitRecord *r, const char *t) {
    if (kind() != CDS2_KIND_BITMAP) return;
    if (isTrue(t)) r->flags |= TEQ_F_TRANSPARENT;
    else r->flags &= ~uint32_t(TEQ_F_TRANSPARENT);
}
void transparencyColour(TEQ_EmitRecord *r, const char *t) {
    colour(t, r->transparent);
}
void lineWidth(TEQ_EmitRecord *r, const char *t) {
    int16_t w = 0;
    // A width of 0 is stored as 1, so an accepted width is at least one pixel. A refused one
    // leaves the record's width.
    if (CDS2_readField(CDS2_elementOwner(), g_property, t, &w, 0, CDS2_MAX_PIXELS)) r->lineWidth = int16_t(w == 0 ? 1 : w);
}
void alignHorizontal(TEQ_EmitRecord *r, const char *t) {
    // Starts the alignment from nothing, so the vertical tag, which only adds bits, must come
    // after this one. "center" in both gives 2 | 1 = 3.
    r->alignment = 0;
    if (STR_equalNoCase(t, "right")) r->alignment |= 4;
    else if (STR_equalNoCase(t, "center")) r->alignment |= 2;
}
void alignVertical(TEQ_EmitRecord *r, const char *t) {
    if (STR_equalNoCase(t, "center")) r->alignment |= 1;
    else if (STR_equalNoCase(t, "bottom")) r->alignment |= 8;
}
void fileName(TEQ_EmitRecord *r, const char *t) {
    char name[256];
    // Six bytes fewer than the buffer holds. The name is cut in place below, so it can only get
    // shorter.
    STR_copy(name, t, 250);
    for (const char *ext : {".bmp", ".jpg", ".vis"}) {
        // What follows the extension is cut off before the folder is removed. The extensions are
        // tried in the order of the list, and the first one found ends the search; a name without
        // any of them goes on uncut.
        if (char *e = STR_findNoCase(name, ext)) {
            e[4] = 0; // three characters of extension
            CDS_baseName(name);
            break;
        }
    }
    STR_toLower(name);
    // An empty or refused name leaves the record without a picture, its interior and text kind
    // unchanged.
    if (!name[0] || !CDS2_pageFileName(name)) return;
    STR_copy(r->text2, name, sizeof r->text2);
    r->flags &= ~uint32_t(TEQ_F_INTERIOR_MASK);
    // Kind 4 marks text2 as a picture name. isPicture and hasText depend on it, and a text of the
    // element is then looked for in textKind2 alone.
    r->textKind1 = 4;
}
void frameType(TEQ_EmitRecord *r, const char *t) {
    if (STR_equalNoCase(t, "isotropic")) {
        setFrameMode(r, 1);
        r->flags |= TEQ_F_ISOTROPIC;
    } else if (STR_equalNoCase(t, "anisotropic")) {
        // "static" gives way to a mode set before it, whereas the two scaling types replace
        // whatever is there.
        setFrameMode(r, 1);
    } else if (STR_equalNoCase(t, "static") && frameMode(r) == 0) {
        setFrameMode(r, 2);
    }
}
void clipFrame(TEQ_EmitRecord *r, const char *t) {
    // "false" means that the picture is not cut to its frame, which is mode 3; "true" changes
    // nothing.
    if (!isTrue(t)) setFrameMode(r, 3);
}
void textInputOn(TEQ_EmitRecord *r, const char *t) {
    // The field holds 0 for no input, 1 for visible and 2 for hidden input. The hidden-input tag
    // may come before or after this one: before, its value waits in g_element; after, hiddenInput
    // rewrites the field.
    setBits(r, TEQ_F_TEXT_INPUT_MASK, TEQ_F_TEXT_INPUT_SHIFT, isTrue(t) ? (g_element.hiddenInput ? 2 : 1) : 0);
}
void hiddenInput(TEQ_EmitRecord *r, const char *t) {
    g_element.hiddenInput = isTrue(t);
    if (textInput(r) != 0) setBits(r, TEQ_F_TEXT_INPUT_MASK, TEQ_F_TEXT_INPUT_SHIFT, g_element.hiddenInput ? 2 : 1);
}
void textInputType(TEQ_EmitRecord *r, const char *t) {
    // A number outside 0 to 2, however large, means 0.
    int64_t type = 0;
    if (CDS2_readInteger(t, INT32_MIN, INT32_MAX, &type) == CDS2_NUM_NONE) return refused(t);
    setBits(r, TEQ_F_INPUT_TYPE_MASK, TEQ_F_INPUT_TYPE_SHIFT, unsigned(type >= 0 && type <= 2 ? type : 0));
}
void dialogTitle(TEQ_EmitRecord *r, const char *t) {
    STR_copy(r->keypad, t, sizeof r->keypad);
}
void textFormat(TEQ_EmitRecord *r, const char *t) {
    // Kept on the element and not in the record, because CDS2_finishTexts applies it after the
    // text display expression.
    STR_copy(g_element.textFormat, t, sizeof g_element.textFormat);
    CDS2_decodeText(g_element.textFormat);
    g_element.hasTextFormat = 1;
    r->flags |= TEQ_F_TEXT_FORMAT;
}
void tooltip(TEQ_EmitRecord *r, const char *t) {
    char text[CDS2_TEXT_SIZE];
    STR_copy(text, t, sizeof text);
    CDS2_decodeText(text);
    // A text that holds "%<" once decoded is not stored, and the record keeps the tooltip it had.
    if (!std::strstr(text, "%<")) STR_copy(r->tooltip, text, sizeof r->tooltip);
}
void textId(TEQ_EmitRecord *, const char *t) {
    CDS2_readField(CDS2_elementOwner(), g_property, t, &g_element.textId);
}
void tapFalse(TEQ_EmitRecord *, const char *t) {
    // Holds for the next tap variable alone: CDS2_eventText clears it after use. The tag must
    // therefore precede the variable it belongs to.
    if (isTrue(t)) g_element.tapFalse = 1;
}
void accessLevels(TEQ_EmitRecord *r, const char *t) {
    uint32_t mask = 0;
    char list[64];
    STR_copy(list, t, sizeof list);
    int level = 0;
    // Two bits for each of eight levels, level 0 lowest: "r" sets the lower one, "-" sets both,
    // and other entries leave them 0. "rw,r,-" gives 1 << 2 plus 3 << 4, which is 52. strtok_r
    // skips empty entries, so ",r" sets level 0; entries past the eighth are ignored.
    for (char *save = nullptr, *e = strtok_r(list, ",", &save); e && level < 8; e = strtok_r(nullptr, ",", &save), level++) {
        STR_trim(e);
        if (STR_equal(e, "r")) mask |= 1u << (2 * level);
        else if (STR_equal(e, "-")) mask |= 3u << (2 * level);
    }
    // Inside a frame element the mask goes to the frame's own state instead of the element record.
    if (g_element.frame) g_element.frame->teq.accessMask = mask;
    else r->accessMask = mask;
}
void execute(TEQ_EmitRecord *, const char *t) {
    CDS2_execute(t);
}

// Ties a tag to the function that applies it. The function gets a record that is not null and a
// text of its own, cut to CDS2_TEXT_SIZE.
struct StaticProperty {
    const char *tag;
    PropertyFn apply;
};
// Searched from the top by CDS2_staticProperty, which stops at the first match. A new static
// property needs a function above and a row here.
constexpr StaticProperty kStaticProperties[] = {
    {"rect", rect},
    {"point", point},
    {"center", center},
    {"simple-shape", simpleShape},
    {"poly-shape", polyShape},
    {"poly-count", polyCount},
    {"enable-arc", enableArc},
    {"font-name", fontName},
    {"font-height", fontHeight},
    {"font-height-point-size", fontPointSize},
    {"font-weight", fontWeight},
    {"font-italic", fontItalic},
    {"font-underline", fontUnderline},
    {"font-strike-out", fontStrikeOut},
    {"font-color", fontColour},
    {"fill-color", fillColour},
    {"fill-color-alarm", fillAlarmColour},
    {"frame-color", frameColour},
    {"frame-color-alarm", frameAlarmColour},
    {"has-inside-color", insideColour},
    {"has-frame-color", frameShown},
    {"transparent", transparent},
    {"transparency-color", transparencyColour},
    {"line-width", lineWidth},
    {"text-align-horz", alignHorizontal},
    {"text-align-vert", alignVertical},
    {"file-name", fileName},
    {"frame-type", frameType},
    {"clip-frame", clipFrame},
    {"enable-text-input", textInputOn},
    {"hidden-input", hiddenInput},
    {"text-input-type", textInputType},
    {"text-input-dialog-title", dialogTitle},
    {"text-format", textFormat},
    {"tooltip", tooltip},
    {"text-id", textId},
    {"tap-false", tapFalse},
    {"access-levels", accessLevels},
    {"execute", execute},
};

// ---- Actions ----------------------------------------------------------------------------------------

TEQ_ElementAction makeAction(int actionKind, int destinationKind, const char *destination, int sourceKind,
                             const char *source, int event) {
    // Zeroed first, so the fields not set here start at 0, among them the flag that a NOT after a
    // toggle variable sets later. Null names become empty texts.
    TEQ_ElementAction a{};
    a.kind = actionKind;
    a.destinationKind = destinationKind;
    STR_copy(a.destination, destination ? destination : "", sizeof a.destination);
    a.sourceKind = sourceKind;
    STR_copy(a.source, source ? source : "", sizeof a.source);
    a.event = event;
    return a;
}

void addWrite(int destinationKind, const char *destination, int sourceKind, const char *source) {
    // Writes fire when the mouse button is released. Toggles and taps, added in CDS2_eventText,
    // fire when it is pressed.
    CDS2_addAction(makeAction(TEQ_ACTION_WRITE, destinationKind, destination, sourceKind, source, MOUSE_UP));
}

void writeContainer(const char *container, const char *text) {
    addWrite(SRC_KIND_CO, container, SRC_KIND_STRING, text);
}

// A view jump to a page named as written: parameters in parentheses go to the next conversion.
void jumpToPage(const char *text) {
    // Works on a copy, because the page name is cut at the parenthesis. "Pump (a,b)" first stores
    // "(a,b)" as the parameters and then jumps to "Pump.teq".
    char page[CDS_WORK_NAME];
    STR_copy(page, text, sizeof page);
    STR_trim(page);
    if (char *open = std::strchr(page, '(')) {
        // Added before the jump, so that the parameters stand ahead of it in the action list. The
        // parentheses stay part of the text.
        addWrite(SRC_KIND_CO, "$BS512_viewjumpparams", SRC_KIND_STRING, open);
        *open = 0;
        STR_trim(page);
    }
    // With nothing in front of the parenthesis the parameters are still written, but no jump
    // follows.
    if (!page[0]) return;
    if (!STR_endsWithNoCase(page, ".teq")) STR_append(page, ".teq", sizeof page);
    addWrite(SRC_KIND_TEQINDEX, "", SRC_KIND_STRING, page);
}

// ---- INTERN commands -------------------------------------------------------------------------------

using CommandFn = void (*)(const char *argument);

void languageDialog(const char *) {
    // Remembers the current choice before the dialog opens. The dialog's Cancel button copies it
    // back, so a selection that was not confirmed is undone.
    addWrite(SRC_KIND_CO, "$BS12_tmpLanguageLastIndex", SRC_KIND_CO, "$BS12_tmpLanguageIndex");
    // Dialogs are hidden while their container is "1", so "0" opens one. The request below is what
    // puts the dialog on the page; without it the container would have nothing to show.
    writeContainer("$BS12_HideChangeLangDlg", "0");
    CDS2_requestDialog(CDS2_DIALOG_LANGUAGE);
}
void language(const char *argument) {
    char name[CDS_WORK_NAME], file[CDS_WORK_NAME + 8];
    STR_copy(name, argument, sizeof name);
    STR_trim(name);
    // Lower case before both the comparison and the file name: " German" becomes "german" and then
    // "german.csv". "default" takes the configured file, if there is one, without adding an
    // extension.
    STR_toLower(name);
    const char *fallback = CDS2_defaultLanguage();
    if (STR_equal(name, "default") && fallback) STR_copy(file, fallback, sizeof file);
    else std::snprintf(file, sizeof file, "%s.csv", name);
    char index[16];
    std::snprintf(index, sizeof index, "%d", CDS2_languageIndex(file));
    writeContainer("@LANGUAGE", file);
    writeContainer("$BS32_tmpLanguage", name);
    // The dropdown of the language dialog shows this index, so it is set along with the language
    // to keep the two in step.
    writeContainer("$BS12_tmpLanguageIndex", index);
    const CDS_Session *s = CDS_session();
    // The controller is told of the language only when the session carries the flag; the
    // containers above are written either way.
    if (s && (s->flags & CDS_F_LANGUAGE)) addWrite(SRC_KIND_PPO, "currentlanguage", SRC_KIND_STRING, name);
}
void exitProgram(const char *) {
    // Through the page's road to "QP_StartProcess": the local allow-list decides.
    writeContainer("QP_StartProcess", "killme");
}
void link(const char *argument) {
    char url[256];
    STR_copy(url, argument, sizeof url);
    STR_trim(url);
    addWrite(SRC_KIND_URL, "_self", SRC_KIND_STRING, url);
}
void changeUserLevel(const char *) {
    writeContainer("$BS12_HideChangeLevelDlg", "0");
    // Presets the dialog with the level now in force. The typed password is emptied, so nothing is
    // left over from an earlier opening.
    addWrite(SRC_KIND_CO, "$BS12_tmpUserLvl", SRC_KIND_PPO, "currentuserlevel");
    writeContainer("$BS32_tmpChgLvlPwd", "");
    // The error text shows while this container is not "1", so "1" hides it until a check fails.
    writeContainer("$BS12_wrongPWD", "1");
    CDS2_requestDialog(CDS2_DIALOG_USER_LEVEL);
}
void changePassword(const char *) {
    writeContainer("$BS12_HideChangePwdDlg", "0");
    addWrite(SRC_KIND_CO, "$BS12_tmpUserLvl", SRC_KIND_PPO, "currentuserlevel");
    writeContainer("$BS32_tmpChgPwdOldPwd", "");
    writeContainer("$BS32_tmpChgPwdNewPwd", "");
    writeContainer("$BS32_tmpChgPwdNewPwd2", "");
    // Two error texts, two containers: the first for a wrong old password, the second for a
    // confirmation that differs. Both start hidden.
    writeContainer("$BS12_wrongPWD", "1");
    writeContainer("$BS12_wrongPWD2", "1");
    CDS2_requestDialog(CDS2_DIALOG_PASSWORD);
}
void login(const char *) {
    writeContainer("QP_CDS_login", "1");
}
void defineReceipt(const char *argument) {
    if (argument[0]) writeContainer("$BS64_receipt", argument);
}
void receipt(const char *argument, const char *command) {
    // The name is written ahead of the command that uses it. With no argument the container keeps
    // its name, for instance one set by DEFINERECEIPT.
    if (argument[0]) writeContainer("$BS64_receipt", argument);
    writeContainer("QP_CDS_receipt", command);
}
void readReceipt(const char *argument) {
    receipt(argument, "READRECEIPT");
}
void writeReceipt(const char *argument) {
    receipt(argument, "WRITERECEIPT");
}
void watchList(const char *hide, unsigned dialog) {
    // Empties the file name and asks for the directory listing before the dialog is shown. The
    // load and save dialogs share both containers and differ in their hide container.
    writeContainer("$BS64_filename", "");
    writeContainer("QP_CDS_dirlisting", "RA://_dirlist_");
    writeContainer(hide, "0");
    CDS2_requestDialog(dialog);
}
void loadWatch(const char *) {
    watchList("$BS12_HideOpenFileDlg", CDS2_DIALOG_OPEN_WATCH);
}
void saveWatch(const char *) {
    watchList("$BS12_HideSaveFileDlg", CDS2_DIALOG_SAVE_WATCH);
}
void writeAccess(const char *value) {
    const CDS_Session *s = CDS_session();
    // Adds no action in a session without the client id flag. The value tells the three commands
    // apart: "0" requests, "1" releases, "2" releases globally.
    if (s && (s->flags & CDS_F_CLIENT_ID)) writeContainer("QP_CDS_writeaccess", value);
}
void requestWriteAccess(const char *) {
    writeAccess("0");
}
void releaseWriteAccess(const char *) {
    writeAccess("1");
}
void globalReleaseWriteAccess(const char *) {
    writeAccess("2");
}
void delay(const char *argument) {
    char ms[32];
    STR_copy(ms, argument, sizeof ms);
    STR_trim(ms);
    // The waiting time travels as text in the destination; the source stays empty.
    CDS2_addAction(makeAction(TEQ_ACTION_SLEEP, SRC_KIND_STRING, ms, SRC_KIND_STRING, "", MOUSE_UP));
}

// run gets the text behind the name with leading blanks skipped. It is empty when there is no
// argument, but never null.
struct Command {
    const char *name;
    CommandFn run;
};
// Longer names first where one begins another.
constexpr Command kCommands[] = {
    {"LANGUAGEDIALOG", languageDialog},
    {"LANGUAGE", language},
    {"EXITPROGRAM", exitProgram},
    {"LINK", link},
    {"CHANGEUSERLEVEL", changeUserLevel},
    {"CHANGEPASSWORD", changePassword},
    {"LOGIN", login},
    {"DEFINERECEIPT", defineReceipt},
    {"READRECEIPT", readReceipt},
    {"WRITERECEIPT", writeReceipt},
    {"LOADWATCH", loadWatch},
    {"SAVEWATCH", saveWatch},
    {"REQUESTWRITEACCESS", requestWriteAccess},
    {"RELEASEWRITEACCESS", releaseWriteAccess},
    {"GLOBALRELEASEWRITEACCESS", globalReleaseWriteAccess},
    {"DELAY", delay},
};

// ---- Emission ---------------------------------------------------------------------------------------

bool hasList(const CDS2_TokenList &l) {
    return l.count > 0 && l.tokens != nullptr;
}

// Maps a point of the content of frame f to the page.
int16_t mapX(const CDS2_Frame *f, int v) {
    // Scales are in thousandths, and the frame's own position is added after scaling: 100 at scale
    // 500 in a frame at x 20 gives 50 + 20 = 70.
    return int16_t(std::lround(double(v) * f->teq.xScale / 1000.0) + f->teq.x);
}
int16_t mapY(const CDS2_Frame *f, int v) {
    return int16_t(std::lround(double(v) * f->teq.yScale / 1000.0) + f->teq.y);
}

void boundingBox(TEQ_EmitRecord *r, const TEQ_Point *points, int n) {
    int16_t vw = 0, vh = 0;
    CODESYSTEQWRITER_getViewSize(&vw, &vh);
    // The search starts from the view's size for the minimum and from 0 for the maximum, so left
    // and top never exceed the view and right and bottom are never negative. Points (10,20) and
    // (60,90) give x 10, y 20, width 50, height 70.
    int minX = vw, minY = vh, maxX = 0, maxY = 0;
    for (int i = 0; i < n; i++) {
        minX = std::min<int>(minX, points[i].x), maxX = std::max<int>(maxX, points[i].x);
        minY = std::min<int>(minY, points[i].y), maxY = std::max<int>(maxY, points[i].y);
    }
    r->x = int16_t(minX), r->y = int16_t(minY);
    r->width = int16_t(maxX - minX), r->height = int16_t(maxY - minY);
}

// A bezier's curve: each cubic segment of four points (sharing their ends) sampled at eleven
// steps by repeated linear interpolation in thousandths; left-over points are copied.
void bezierToPolyline(TEQ_EmitRecord *r) {
    // Takes the smaller of the points received and the points announced, so a wrong count cannot
    // lead past the array. Points beyond the announced ones are copied as they are.
    const int n = std::min(g_element.pointCount, g_element.polyCount);
    // The first segment takes four points and each further one three more, as neighbours share an
    // end. Seven points make two segments; fewer than four make none, and all points are copied.
    const int segments = n >= 4 ? (n - 1) / 3 : 0;
    // Eleven samples for each segment, then the announced points that fill no segment, then the
    // points beyond the announced count. Eight points, all announced, give 2 x 11 + 1 + 0 = 23.
    const int total = segments * 11 + (n - (segments * 3 + (segments ? 1 : 0))) + (g_element.pointCount - n);
    auto *out = static_cast<TEQ_Point *>(MU_allocHeap3(sizeof(TEQ_Point) * size_t(total > 0 ? total : 1)));
    // With heap 3 full the control points and the shape code stay, and CDS2_convertElement goes on
    // with the element as a polygon.
    if (!out) return;
    int k = 0;
    const TEQ_Point *p = g_element.points;
    for (int s = 0; s < segments; s++) {
        const TEQ_Point *q = p + 3 * s;
        for (int t = 0; t <= 1000; t += 100) {
            long x[4], y[4];
            for (int i = 0; i < 4; i++) x[i] = q[i].x, y[i] = q[i].y;
            // Each pass replaces neighbours by the point t thousandths of the way between them,
            // until one is left in x[0], y[0]. For x 0, 0, 100, 100 at t 500 the passes leave 0,
            // 50, 100, then 25, 75, then 50. Going upwards is needed, as each step reads the old
            // value of its right neighbour.
            for (int level = 3; level > 0; level--)
                for (int i = 0; i < level; i++) {
                    x[i] = x[i] + (x[i + 1] - x[i]) * t / 1000;
                    y[i] = y[i] + (y[i + 1] - y[i]) * t / 1000;
                }
            out[k++] = {int16_t(x[0]), int16_t(y[0])};
        }
    }
    // Continues after the end point of the last segment, which the last sample has already
    // written. Without segments it begins at the first point.
    for (int i = segments ? segments * 3 + 1 : 0; i < g_element.pointCount && k < total; i++) out[k++] = p[i];
    g_element.points = out;
    g_element.pointCount = k;
    g_element.pointCapacity = total;
    // From here on the element is a polyline and no longer a bezier, so the steps after this treat
    // the samples as ordinary points.
    r->classByte = kPolyline;
}

// Maps the element into the frame it lies in.
void mapIntoFrame(TEQ_EmitRecord *r) {
    const CDS2_Frame *f = CDS2_currentFrame();
    // Outside a frame the coordinates are page coordinates already.
    if (!f) return;
    const int64_t sx = f->teq.xScale, sy = f->teq.yScale;
    r->x = mapX(f, r->x);
    r->y = mapY(f, r->y);
    // -1,-1 means that no centre was given. Mapping it would turn it into a real point, and
    // CDS2_convertElement could no longer tell.
    if (r->centreX != -1 || r->centreY != -1) {
        r->centreX = mapX(f, r->centreX);
        r->centreY = mapY(f, r->centreY);
    }
    for (int i = 0; i < g_element.pointCount; i++)
        g_element.points[i] = {mapX(f, g_element.points[i].x), mapY(f, g_element.points[i].y)};
    // A line has one width but two scales, so the larger one counts: width 4 at scales 500 and 250
    // becomes 2. It never falls below 1.
    if (r->lineWidth > 1) r->lineWidth = int16_t(std::max<long>(1, std::lround(r->lineWidth * std::max(sx, sy) / 1000.0)));
    if (r->width > 1) r->width = int16_t(std::lround(r->width * sx / 1000.0));
    if (r->height > 1) r->height = int16_t(std::lround(r->height * sy / 1000.0));
    // Only a font size the element gave itself is scaled, by the vertical scale and to no less
    // than 1.
    if (r->flags & TEQ_F_FONT_STYLE) r->fontSize = uint16_t(std::max<long>(1, std::lround(r->fontSize * sy / 1000.0)));
}

bool isPicture(const TEQ_EmitRecord *r) {
    return r->textKind1 == 4;
}

// The picture of a clipped bitmap or button takes its own size (stretched inside a scaled frame).
void pictureSize(TEQ_EmitRecord *r) {
    // A name with "#" is put together from a variable at run time, so there is no file to measure
    // during the conversion.
    if (frameMode(r) != 3 || !isPicture(r) || !r->text2[0] || std::strchr(r->text2, '#')) return;
    int16_t size[2] = {0, 0};
    if (!IMG_measure(r->text2, size) || size[0] <= 0 || size[1] <= 0) return;
    const CDS2_Frame *f = CDS2_currentFrame();
    const int64_t sx = f ? f->teq.xScale : 1000, sy = f ? f->teq.yScale : 1000;
    // A picture 64 wide in a frame at scale 500 becomes 32 wide. It no longer has its natural size
    // then, so the mode changes from clipped to stretched; at scale 1000 both ways it stays
    // clipped.
    r->width = int16_t(size[0] * sx / 1000);
    r->height = int16_t(size[1] * sy / 1000);
    if (sx != 1000 || sy != 1000) setFrameMode(r, 1);
}

void finishElement(TEQ_EmitRecord *r) {
    pictureSize(r);
    const int frameFlags = r->classByte == kPie ? TEQ_P_FRAME_FLAGS : TEQ_P_OUTLINE_FILL_FLAGS;
    CDS2_TokenList &ff = r->props[frameFlags];
    // A single constant is known now, so it goes straight into the line style and its list is
    // emptied. Longer lists and variables remain dynamic.
    if (ff.count == 1 && ff.tokens[0].kind == CDS2_TOK_CONST) {
        CDS2_readField(CDS2_elementOwner(), "expr-frame-flags", ff.tokens[0].text, &r->lineStyle);
        ff = CDS2_TokenList{};
    }
    const bool outline = (r->flags & TEQ_F_OUTLINE_MASK) != 0;
    if (outline && r->lineWidth > 1 && r->classByte != kLine && r->classByte != kPolyline) {
        // A thick outline widens the box by half its width on each side: width 3 moves x by 1 and
        // adds 2 to the width. At the page's edge x and y stop at 0.
        const int half = r->lineWidth / 2;
        r->x = int16_t(std::max(0, r->x - half));
        r->y = int16_t(std::max(0, r->y - half));
        r->width = int16_t(r->width + 2 * half);
        r->height = int16_t(r->height + 2 * half);
    } else if (r->classByte != kLine) {
        // Takes one pixel off boxes larger than 1. For polylines at scale 1000 this undoes the
        // pixel that CDS2_convertElement added.
        if (r->width > 1) r->width--;
        if (r->height > 1) r->height--;
    }
    CDS2_chooseFormat();
}

bool inMovingFrame() {
    // Goes outwards through the enclosing frames, because an element moves along with any of them.
    for (const CDS2_Frame *f = CDS2_currentFrame(); f; f = f->parent)
        if (CDS2_frameMoves(f)) return true;
    return false;
}

bool hasPositionExpression(const TEQ_EmitRecord *r) {
    for (int p : {TEQ_P_LEFT, TEQ_P_RIGHT, TEQ_P_TOP, TEQ_P_BOTTOM, TEQ_P_SCALE, TEQ_P_X_POS, TEQ_P_Y_POS})
        if (hasList(r->props[p])) return true;
    return false;
}

// The element's movement block; a computed position is read from its container.
void moveBlock(const TEQ_EmitRecord *r) {
    static TEQ_EmitRecord copy;
    // The position lists are replaced in a copy, so the element's own record keeps its
    // expressions. The copy, the tokens and the names are static and hold until the next call.
    copy = *r;
    static CDS2_Token tokens[2];
    static char names[2][40];
    const int lists[2] = {TEQ_P_X_POS, TEQ_P_Y_POS};
    const char *formats[2] = {"$BS12_xOffRes.%d", "$BS12_yOffRes.%d"};
    for (int i = 0; i < 2; i++) {
        // A list of one token can be used as it stands. A longer one is replaced by one container
        // whose name ends in the object's index, such as "$BS12_xOffRes.7".
        if (copy.props[lists[i]].count <= 1) continue;
        std::snprintf(names[i], sizeof names[i], formats[i], r->objectIndex);
        tokens[i] = {CDS2_TOK_CONTAINER, names[i]};
        copy.props[lists[i]] = CDS2_TokenList{1, &tokens[i], 0};
    }
    CODESYSTEQWRITER_emitMoveBlock(&copy);
}

bool hasText(const TEQ_EmitRecord *r) {
    // Kind 4 in textKind1 is a picture name and not a text, so a picture has text only through
    // textKind2.
    return (r->textKind1 != 0 && r->textKind1 != 4) || r->textKind2 != 0;
}

// A text field with the element's text over a shape: no interior, outline or actions of its own.
void textOnTop(const TEQ_EmitRecord *r) {
    static TEQ_EmitRecord t;
    t = *r;
    t.flags &= ~uint32_t(TEQ_F_INTERIOR_MASK | TEQ_F_OUTLINE_MASK | TEQ_F_GRADIENT);
    // The shape beneath keeps the actions where it has any; leaving them here too would put the
    // same list on two objects.
    t.actions = nullptr;
    t.actionCount = 0;
    t.classByte = 5;
    // Over a picture the text is in the second place. It moves to the first, and the picture name
    // is cleared so that the field does not carry the picture again.
    if (t.textKind1 == 4) {
        t.textKind1 = t.textKind2;
        t.textKind2 = 0;
        t.text2[0] = 0;
    }
    // Without its colour expressions the field cannot repaint the area of the shape below it.
    t.props[TEQ_P_FILL_COLOUR] = t.props[TEQ_P_FRAME_COLOUR] = CDS2_TokenList{};
    t.props[TEQ_P_TOGGLE_COLOUR] = CDS2_TokenList{};
    CODESYSTEQWRITER_emitTextfield(&t);
}

// The shape alone, its text left to a text field on top.
void shapeWithoutText(const TEQ_EmitRecord *r, int (*emit)(TEQ_EmitRecord *)) {
    static TEQ_EmitRecord s;
    // Changes a copy, since the caller still needs the texts in r for textOnTop.
    s = *r;
    s.textKind1 = s.textKind2 = 0;
    s.text1[0] = 0;
    s.format[0] = 0;
    emit(&s);
}

void emitButtonOrBitmap(TEQ_EmitRecord *r) {
    // Makes up for the two pixels added below: after finishElement a picture 79 wide stays 79, and
    // a plain button 79 wide becomes 81.
    if (isPicture(r)) {
        r->width = int16_t(r->width - 2);
        r->height = int16_t(r->height - 2);
    }
    r->width = int16_t(r->width + 2);
    r->height = int16_t(r->height + 2);
    if (textInput(r) == 0) {
        CODESYSTEQWRITER_emitButton(r);
        return;
    }
    // The input is a text field over a button that carries no actions.
    static TEQ_EmitRecord button;
    button = *r;
    button.actions = nullptr;
    button.actionCount = 0;
    button.flags &= ~uint32_t(TEQ_F_TEXT_INPUT_MASK | TEQ_F_INPUT_TYPE_MASK);
    // Leaves on the button what the text field does not show: a picture keeps its name in the
    // first place and loses its text; a plain button loses its first text.
    if (isPicture(&button)) button.textKind2 = 0;
    else button.textKind1 = 0;
    CODESYSTEQWRITER_emitButton(&button);
    textOnTop(r);
}

// The page objects of each shape.
void emitObjects(TEQ_EmitRecord *r) {
    // Read once before the objects are written. Ovals and round rectangles are written without
    // text and get a text field on top when this is true.
    const bool text = hasText(r);
    switch (kind()) {
    case CDS2_KIND_SIMPLE:
        if (r->classByte == kLine) {
            CODESYSTEQWRITER_emitLine(r);
        } else if (r->classByte == kEllipse || r->classByte == kRoundRect) {
            shapeWithoutText(r, r->classByte == kEllipse ? CODESYSTEQWRITER_emitOval : CODESYSTEQWRITER_emitRectangle);
            if (text) textOnTop(r);
        } else if (!text) {
            CODESYSTEQWRITER_emitRectangle(r);
        } else if (textInput(r) != 0 || r->actionCount == 0) {
            CODESYSTEQWRITER_emitTextfield(r);
        } else {
            CODESYSTEQWRITER_emitButton(r);
        }
        break;
    case CDS2_KIND_POLYGON: {
        // The points are handed over only now, after bezier sampling and frame mapping, which
        // replace or change the array.
        r->pointCount = g_element.pointCount;
        r->points = g_element.points;
        if (r->classByte == kPolygon) {
            CODESYSTEQWRITER_emitPolygon(r);
            if (text) textOnTop(r);
            break;
        }
        static TEQ_EmitRecord line;
        // The line goes out without texts and actions. They are removed in a copy, as textOnTop
        // still reads the texts from r.
        line = *r;
        line.props[TEQ_P_FILL_COLOUR] = line.props[TEQ_P_FRAME_ALARM_COLOUR] = CDS2_TokenList{};
        line.actions = nullptr;
        line.actionCount = 0;
        line.textKind1 = line.textKind2 = 0;
        CODESYSTEQWRITER_emitPolyline(&line);
        if (text || hasList(g_element.lists[CDS2_L_TEXT_DISPLAY])) textOnTop(r);
        break;
    }
    case CDS2_KIND_PIE:
        // In modes 1 and 3 the pie is drawn without interior; enable-arc is one of the tags that
        // set mode 1.
        if (frameMode(r) == 1 || frameMode(r) == 3) r->flags &= ~uint32_t(TEQ_F_INTERIOR_MASK);
        shapeWithoutText(r, CODESYSTEQWRITER_emitOval);
        if (text) textOnTop(r);
        break;
    case CDS2_KIND_BUTTON:
    case CDS2_KIND_BITMAP:
        emitButtonOrBitmap(r);
        break;
    // Groups, references and complex elements have no page object of their own here.
    default:
        break;
    }
}

// A pie's angles from its third and fourth point about its first, when no expression gives them.
void pieAngles(TEQ_EmitRecord *r, const TEQ_Point *p) {
    // One expression is enough to leave both angles alone. Otherwise both are added as constants.
    if (hasList(r->props[TEQ_P_PIE_START]) || hasList(r->props[TEQ_P_PIE_END])) return;
    const int lists[2] = {TEQ_P_PIE_START, TEQ_P_PIE_END};
    for (int i = 0; i < 2; i++) {
        const TEQ_Point &q = p[2 + i];
        // Multiplying by the opposite side undoes the stretch of the ellipse, and a point above
        // the centre gives a positive angle. In a box of 200 x 100 a point 100 right of and 50
        // above the centre gives atan2(50 x 200, 100 x 100), which is 45 degrees.
        const double a = std::atan2(double(p[0].y - q.y) * r->width, double(q.x - p[0].x) * r->height) * 180.0 / M_PI;
        char text[32];
        std::snprintf(text, sizeof text, "%3.3f", a);
        CDS2_addToken(CDS2_TOK_CONST, text, &r->props[lists[i]]);
    }
}

void pieBox(TEQ_EmitRecord *r, const TEQ_Point *p) {
    // The first point is the centre and the second a corner of the box, on any side; the opposite
    // corner is its mirror image. Centre (50,50) and corner (80,70) give x 20, y 30, width 60,
    // height 40.
    const TEQ_Point c = p[0], k = p[1];
    if (c.x < k.x) r->x = int16_t(2 * c.x - k.x), r->width = int16_t(2 * (k.x - c.x));
    else r->x = k.x, r->width = int16_t(2 * (c.x - k.x));
    if (c.y < k.y) r->y = int16_t(2 * c.y - k.y), r->height = int16_t(2 * (k.y - c.y));
    else r->y = k.y, r->height = int16_t(2 * (c.y - k.y));
}

} // namespace

// ---- Element types and state ---------------------------------------------------------------------------

const CDS2_ElementType *CDS2_elementType(const char *name) {
    // Case does not matter. The result points into the constant table and so stays valid; an
    // unknown name gives null, which the caller must handle.
    for (const CDS2_ElementType &t : kElementTypes)
        if (STR_equalNoCase(name, t.name)) return &t;
    return nullptr;
}

CDS2_Element *CDS2_element() {
    return &g_element;
}

const char *CDS2_elementOwner() {
    // One buffer per thread, overwritten by the next call on that thread: use the text at once or
    // copy it. Without a record the index reads -1.
    static thread_local char owner[64];
    const TEQ_EmitRecord *r = record();
    std::snprintf(owner, sizeof owner, "element %d (%s)", r ? int(r->elementIndex) : -1,
                  g_element.type ? g_element.type->name : "?");
    return owner;
}

void CDS2_resetElement(const CDS2_ElementType *type) {
    // Forgets the previous element's lists, flags and arrays, so it must run before the first
    // property of each element. The element record itself is not reset here. A text id of -1
    // stands for none, since 0 could be a real one.
    g_element = CDS2_Element{};
    g_element.type = type;
    g_element.textId = -1;
}

namespace {

// Room for one more item in a heap-3 array of the element (heap 3 frees nothing until the next
// page, so the old array is simply left); false when heap 3 is full.
template <typename T> bool makeRoom(T *&items, int32_t count, int32_t &capacity) {
    if (count < capacity) return true;
    // Capacities run 4, 8, 16 and so on. When the allocation fails, array and capacity stay as
    // they were, so the items so far remain usable.
    const int32_t grown = capacity < 4 ? 4 : capacity * 2;
    auto *bigger = static_cast<T *>(MU_allocHeap3(sizeof(T) * size_t(grown)));
    if (!bigger) return false;
    // A plain byte copy, so T must be trivially copyable. It is skipped for the first allocation,
    // where items may be null.
    if (count) std::memcpy(bigger, items, sizeof(T) * size_t(count));
    items = bigger;
    capacity = grown;
    return true;
}

} // namespace

int CDS2_addAction(const TEQ_ElementAction &action) {
    // Returns -2 with the list unchanged when there is no room. Growing moves the array, so a
    // pointer to an earlier action must not be kept across this call.
    if (!makeRoom(g_element.actions, g_element.actionCount, g_element.actionCapacity)) return -2;
    g_element.actions[g_element.actionCount++] = action;
    return 1;
}

int CDS2_addPoint(int x, int y) {
    if (!makeRoom(g_element.points, g_element.pointCount, g_element.pointCapacity)) return -2;
    // The numbers are narrowed without a check; point has already limited them to 16 bits.
    g_element.points[g_element.pointCount++] = {int16_t(x), int16_t(y)};
    return 1;
}

int CDS2_staticProperty(const char *tag, const char *text) {
    TEQ_EmitRecord *r = record();
    if (!r || !tag || !text) return 0;
    char value[CDS2_TEXT_SIZE];
    STR_copy(value, text, sizeof value);
    // Blanks at either end belong to a format or tooltip text and are kept; for other properties
    // they are removed before the value is read.
    if (!STR_equal(tag, "text-format") && !STR_equal(tag, "tooltip")) STR_trim(value);
    for (const StaticProperty &p : kStaticProperties)
        if (STR_equal(tag, p.tag)) {
            // Set before the function runs, so that a refused number is logged under its own tag.
            // The return value 1 means that the tag is known, even when its value was refused.
            g_property = p.tag;
            p.apply(r, value);
            return 1;
        }
    return 0;
}

int CDS2_isEventProperty(const char *property) {
    static constexpr const char *kEvents[] = {"expr-zoom", "expr-toggle-var", "expr-tap-var", "expr-assign", "expr-link"};
    for (const char *e : kEvents)
        if (STR_equal(property, e)) return 1;
    const TEQ_EmitRecord *r = record();
    // For picture shapes a fill colour expression names the picture instead of a colour. The
    // answer depends on the shape code the record holds at the time of the call.
    return STR_equal(property, "expr-fill-color") && r && r->classByte == kPicture ? 1 : 0;
}

void CDS2_eventText(const char *property, const char *tag, const char *text) {
    TEQ_EmitRecord *r = record();
    if (!r || !property || !tag || !text) return;
    char value[CDS_WORK_NAME];
    STR_copy(value, text, sizeof value);
    STR_trim(value);
    const bool variable = STR_equal(tag, "var") || STR_equal(tag, "placeholder");
    char name[CDS_WORK_NAME];
    // The plain text is kept in value beside the variable name, because page names, constants and
    // operators must not go through the name conversion.
    CDS_variableName(name, sizeof name, value);
    if (STR_equal(property, "expr-zoom")) {
        // Three ways to a page: the placeholder ZOOMTOCALLER goes back to the last page, a
        // variable is read for the page name on the click, and other placeholders and constants
        // are page names as written.
        if (STR_equal(tag, "placeholder") && STR_equalNoCase(value, "ZOOMTOCALLER"))
            addWrite(SRC_KIND_TEQINDEX, "", SRC_KIND_CO, "@LAST_PAGE");
        else if (STR_equal(tag, "var"))
            addWrite(SRC_KIND_TEQINDEX, "", SRC_KIND_PPO, name);
        else if (STR_equal(tag, "placeholder") || STR_equal(tag, "const"))
            jumpToPage(value);
    } else if (STR_equal(property, "expr-toggle-var")) {
        if (variable) {
            CDS2_addAction(makeAction(TEQ_ACTION_TOGGLE, SRC_KIND_PPO, name, SRC_KIND_STRING, "", MOUSE_DOWN));
            r->flags |= TEQ_F_TOGGLE;
        } else if (STR_equal(tag, "op") && STR_startsWithNoCase("NOT", value)) {
            // The operator arrives after its variable, so it marks the toggles already in the
            // list. With no toggle added yet it has no effect.
            for (int i = 0; i < g_element.actionCount; i++)
                if (g_element.actions[i].kind == TEQ_ACTION_TOGGLE) g_element.actions[i].flag = 1;
        }
    } else if (STR_equal(property, "expr-tap-var")) {
        if (variable) {
            CDS2_addAction(
                makeAction(g_element.tapFalse ? TEQ_ACTION_TAP_OFF : TEQ_ACTION_TAP_ON, SRC_KIND_PPO, name, SRC_KIND_STRING, "", MOUSE_DOWN));
            // Used up by this tap; the next tap variable switches on again unless another
            // tap-false precedes it.
            g_element.tapFalse = 0;
        }
    } else if (STR_equal(property, "expr-link")) {
        if (variable) addWrite(SRC_KIND_URL, "_self", SRC_KIND_PPO, name);
    } else if (STR_equal(property, "expr-fill-color")) {
        if (variable) {
            r->textKind1 = 4;
            // The variable's value becomes the picture name at run time. The "#" in the text keeps
            // pictureSize from measuring it, and the precision of 200 leaves room for the
            // characters around the name.
            std::snprintf(r->text2, sizeof r->text2, "#HTML_@PPO_%.200s@#", name);
        }
    } else if (STR_equal(property, "expr-assign")) {
        if (variable) STR_copy(g_element.assignTo, name, sizeof g_element.assignTo);
    }
}

void CDS2_execute(const char *text) {
    if (!text) return;
    char command[CDS2_TEXT_SIZE];
    STR_copy(command, text, sizeof command);
    STR_trim(command);
    if (!STR_startsWithNoCase("INTERN ", command)) {
        // Any other text starts a program: the page's road to it checks the local allow-list.
        if (command[0]) writeContainer("QP_StartProcess", command);
        return;
    }
    const char *rest = command + 7;
    while (*rest == ' ') rest++;
    for (const Command &c : kCommands) {
        const size_t n = std::strlen(c.name);
        // The name must end at a blank or at the end of the text, so "LANGUAGE" does not match
        // "LANGUAGEDIALOG". "INTERN LANGUAGE German" passes "German" on. An INTERN command that is
        // not in the table adds no action.
        if (!STR_equalNNoCase(rest, c.name, int(n)) || (rest[n] && rest[n] != ' ')) continue;
        const char *argument = rest + n;
        while (*argument == ' ') argument++;
        c.run(argument);
        return;
    }
}

// ---- Emission --------------------------------------------------------------------------------------------

void CDS2_finishTexts() {
    TEQ_EmitRecord *r = record();
    if (!r) return;
    // The expression is handled before the format. An input field with a text display but no
    // format gets a single blank as its format.
    if (r->flags & TEQ_F_TEXT_DISPLAY) CDS2_textDisplayExpression();
    if (g_element.hasTextFormat) CDS_textDisplay(g_element.textFormat);
    else if ((r->flags & TEQ_F_TEXT_DISPLAY) && textInput(r) != 0) CDS_textDisplay(" ");
}

void CDS2_convertElement() {
    TEQ_EmitRecord *r = record();
    if (!r || !g_element.type) return;
    CDS2_finishTexts();
    // Taken over after the properties have been read, as each added action may have moved the
    // array.
    r->actions = g_element.actions;
    r->actionCount = g_element.actionCount;
    if (kind() == CDS2_KIND_BUTTON && g_element.actionCount > 0) r->flags |= TEQ_F_INPUT;
    // 1. Position.
    if (r->x < 0) r->x = 0;
    if (r->y < 0) r->y = 0;
    // The box must be computed in the frame's coordinates, so that mapIntoFrame scales it with the
    // rest. The angles wait until after the mapping, because they use the mapped points and size.
    if (kind() == CDS2_KIND_PIE && g_element.pointCount == 4) pieBox(r, g_element.points);
    // 2. Polygons.
    if (kind() == CDS2_KIND_POLYGON) {
        if (r->classByte == kBezier) {
            // An announced count of 2 or less leaves no curve to sample, and the points are joined
            // by straight lines.
            if (g_element.polyCount > 2) bezierToPolyline(r);
            else r->classByte = kPolyline;
        }
        // Any other shape code, including one never set by poly-shape, is treated as a closed
        // polygon.
        if (r->classByte != kPolyline) r->classByte = kPolygon;
        boundingBox(r, g_element.points, g_element.pointCount);
        if (r->classByte == kPolyline) {
            // finishElement later takes one pixel off again, and the centre calculation in step 5
            // allows for the extra one.
            if (r->width) r->width++;
            if (r->height) r->height++;
        }
    }
    // 3. The frame the element lies in.
    mapIntoFrame(r);
    if (kind() == CDS2_KIND_PIE && g_element.pointCount == 4) pieAngles(r, g_element.points);
    // Buttons and bitmaps fill with their frame colour expression.
    if (r->classByte == kPicture) {
        const int pairs[2][2] = {{TEQ_P_FRAME_COLOUR, TEQ_P_FILL_COLOUR}, {TEQ_P_FRAME_ALARM_COLOUR, TEQ_P_FILL_ALARM_COLOUR}};
        const char *containers[2] = {"$BS12_outColRes.%d", "$BS12_outAlmColRes.%d"};
        for (int i = 0; i < 2; i++) {
            const CDS2_TokenList &from = r->props[pairs[i][0]];
            CDS2_TokenList &to = r->props[pairs[i][1]];
            // One token is copied as it is, and a longer expression is read from a container
            // numbered by objectIndex2. An empty list leaves the fill expression alone.
            if (from.count == 1) {
                CDS2_copyList(&to, &from);
            } else if (from.count > 1) {
                char name[40];
                std::snprintf(name, sizeof name, containers[i], r->objectIndex2);
                to = CDS2_TokenList{};
                CDS2_addToken(CDS2_TOK_CONTAINER, name, &to);
            }
        }
    }
    // 4. Dynamic properties.
    CDS2_emitDynamicProperties();
    // 5. The centre, relative to the middle (an element without one turns about its middle).
    if (r->centreX == -1 && r->centreY == -1) {
        r->centreX = r->centreY = 0;
    } else {
        // Must happen before finishElement changes the box. With x 10, width 100 and centre 80, w
        // is 101, the middle 10 + 50 = 60, and the centre is stored as 20.
        const int w = r->classByte == kPolyline && r->width ? r->width - 1 : r->width + 1;
        const int h = r->classByte == kPolyline && r->height ? r->height - 1 : r->height + 1;
        r->centreX = int16_t(r->centreX - (r->x + w / 2));
        r->centreY = int16_t(r->centreY - (r->y + h / 2));
    }
    // 6. Finishing.
    finishElement(r);
    // 7. Bars and movement.
    if (r->props[TEQ_P_TOP].count == 14) r->flags = (r->flags & ~uint32_t(TEQ_F_BAR_MARKS)) | (1u << 27);
    // Tested after the top list, so when both lists have this length the bottom one decides.
    if ((r->flags & TEQ_F_BAR_MARKS) && r->props[TEQ_P_BOTTOM].count == 14)
        r->flags = (r->flags & ~uint32_t(TEQ_F_BAR_MARKS)) | (1u << 28);
    // A bar gets no movement block, even inside a moving frame.
    if (!(r->flags & TEQ_F_BAR_MARKS) && (hasPositionExpression(r) || inMovingFrame())) moveBlock(r);
    // 8. The page objects.
    emitObjects(r);
}

// ---- Operand names of converted pages ------------------------------------------------------------------

int CDS2_operandName(char *text, int size, int *kind) {
    // Rewrites the name in place and may change the kind; the result is 1 on every path. Other
    // kinds, and names of the run time, come back unchanged.
    if (!text || !kind || (*kind != 1 && *kind != 9)) return 1;
    if (CDS_isRunTimeName(text)) return 1;
    char name[CDS_WORK_NAME];
    CDS_variableName(name, sizeof name, text);
    STR_copy(text, name, size);
    // These names cannot be looked up in the symbol table here, so they are accepted without the
    // check and keep their kind.
    if (isOpcXmlTarget() || std::strstr(text, "$rowconst$")) return 1;
    bool known = false;
    {
        ENG_Guard lock;
        // The lock is held for the lookup alone and is released before the log line is written.
        known = TCR_findBySymbol(text) != nullptr;
    }
    if (!known) {
        // The name stays converted, but its kind becomes 3, so it no longer counts as one of the
        // two kinds this function takes.
        LOG_printStr(0, "Variable not found [%s]\n", text);
        *kind = 3;
    }
    return 1;
}
