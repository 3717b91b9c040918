// CODESYS V2 trend elements: the "trend" element becomes the viewer's own trend graph object,
// driven by the trend macros of its view ("@MACRO...<n>"), with the grid, axis labels, and
// picture buttons that scroll and zoom through those macros.
#include "codesys/cds2.h"
#include "codesys/cds2_client.h"
#include "codesys/cds2_complex.h"
#include "codesys/cds2_elements.h"
#include "codesys/cds2_export.h"
#include "codesys/cds2_import.h"
#include "codesys/cds2_numbers.h"
#include "codesys/cds2_scrollbar.h"
#include "codesys/teq_writer.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "foundation/strings.h"
#include "values/containers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Collects the settings of a trend element while its XML is read and emits the objects that draw
// it at the closing "element" tag. CDS2_trendHandler clears the shared g_trend and hands out three
// callbacks; trendStart and trendEnd keep a stack of open sections, by which trendText decides
// whether a value belongs to an axis, a curve or the element. buildTrend then lays out frame,
// grid, graph, labels and buttons. The parts are tied together by macro names that end in the
// trend's number, a counter in the session. One trend is collected at a time, since the state is
// global.
constexpr int kButton = 34;      // picture buttons are square
// buildTrend takes 45 off each side of this width, so 91 still leaves a graph 1 wide.
constexpr int kMinGraphWidth = 91;
// trendEnd drops further curves once this many are stored.
constexpr int kMaxCurves = 16;
constexpr const char *kListHeader = "#sp;120,0,30,50,70\n";
// Begins each row of the curve list. Counted from 0, the name is then field 1, the start field 2
// and the end field 3, the positions that the "[row][2]" and "[row][3]" macros address.
constexpr const char *kCurvePrefix = "#sfc;0,0,0#\t";

enum Section { kGeneral = 1, kHorizontal = 2, kVertical = 3, kVariable = 5, kSlider = 6, kInfo = 7 };

// The defaults stand for tags that are absent or whose value is refused. Both axes use the same
// fields, though buildTrend reads some of them for one axis only.
struct Axis {
    double start = 0, end = 100;
    int length = 0, divisions = 0, subdivisions = 0, labelDivisions = 0, lineDivisions = 0, accuracy = 0;
    int lineType = 0;
    uint8_t colour[3] = {0, 0, 0};
    char fontName[32] = "Arial";
    int fontSize = 8;
    int visible = 1, symbolBar = 1, timeFormat = 0, dateFormat = 0, direction = 0;
};

struct Curve {
    char name[96];
    char description[64];
    double start, end;
    // Set once a valid bound was read; a curve without it takes over the vertical axis' scale in
    // buildTrend.
    bool ownScale;
};

struct Trend {
    // Stack of open sections with depth entries in use; the top decides where a text goes.
    int sections[8];
    int depth;
    // Kept by CDS2_nestedStart and CDS2_nestedEnd; while it is above 0, trendText ignores texts.
    int nested;
    int input;      // mouse actions on
    int fileSystem; // records to the file system
    Axis axis[2];   // horizontal, vertical
    Curve curves[kMaxCurves];
    int curveCount;
    Curve reading; // the "variable-info" being read
};
Trend g_trend;

bool isTrue(const char *text) {
    return STR_equalNoCase(text, "true");
}

int section() {
    // An empty stack means that the reader is directly inside the element.
    return g_trend.depth > 0 ? g_trend.sections[g_trend.depth - 1] : kGeneral;
}

std::string fmt(const char *format, int a, int b = 0) {
    char out[128];
    // Formats with a single "%d" work too, because printf ignores surplus arguments.
    std::snprintf(out, sizeof out, format, a, b);
    return out;
}

std::string number(const char *format, double v) {
    // The format must take exactly one double.
    char out[64];
    std::snprintf(out, sizeof out, format, v);
    return out;
}

struct SectionTag {
    const char *tag;
    int section;
};
// trendStart and trendEnd both use this table, so what is opened is also closed. The trend and
// slider variables are listed although trendText has no case for them: their texts then fall to
// its default branch and are not taken for settings of the element.
constexpr SectionTag kSections[] = {{"horizontal-axis", kHorizontal}, {"vertical-axis", kVertical},
                                    {"trend-variable", kVariable},    {"slider-variable", kSlider},
                                    {"variable-info", kInfo}};

int trendStart(XR_Reader *, const char *tag) {
    // Answers 0 for tags dealt with here or lying inside a section, and 1 for other tags directly
    // in the element.
    Trend &t = g_trend;
    if (CDS2_nestedStart(&t.nested, tag)) return 0;
    for (const SectionTag &s : kSections)
        if (CDS2_isTag(tag, s.tag)) {
            if (t.depth < int(sizeof t.sections / sizeof t.sections[0])) t.sections[t.depth++] = s.section;
            // Starts from an empty curve, so that name, description and scale of the previous one
            // do not carry over.
            if (s.section == kInfo) t.reading = Curve{};
            return 0;
        }
    if (CDS2_isTag(tag, "database")) {
        char type[32];
        CDS_attributeValue(tag, 0, type, sizeof type);
        if (STR_equalNoCase(type, "filesystem")) t.fileSystem = 1;
        return 0;
    }
    return section() == kGeneral ? 1 : 0;
}

void refused(const char *tag, const char *value) {
    CDS2_logBadNumber(CDS2_elementOwner(), tag, value);
}

// A scale's start or end; a text that is no finite number leaves it (false).
bool takeReal(double *field, const char *tag, const char *value) {
    if (CDS2_readReal(value, field)) return true;
    refused(tag, value);
    return false;
}

void takeAxis(Axis &a, const char *tag, const char *value) {
    struct Int {
        const char *tag;
        int *field;
    } const ints[] = {{"scale-length", &a.length},
                      {"scale-divisions", &a.divisions},
                      {"scale-subdivisions", &a.subdivisions},
                      {"label-divisions", &a.labelDivisions},
                      {"line-divisions", &a.lineDivisions},
                      {"accuracy", &a.accuracy},
                      {"line-type", &a.lineType}};
    // The pointers lead into the axis passed in, so one table serves both axes. A refused value is
    // logged and the field keeps what it had.
    for (const Int &i : ints)
        if (STR_equal(tag, i.tag)) {
            int64_t v = 0;
            // The upper limit fits into an int, so the cast below loses nothing.
            if (CDS2_readInteger(value, 0, 100000000, &v) == CDS2_NUM_NONE) return refused(tag, value);
            *i.field = int(v);
            return;
        }
    struct Flag {
        const char *tag;
        int *field;
    } const flags[] = {{"has-time-format", &a.timeFormat}, {"has-date-format", &a.dateFormat},
                       {"direction", &a.direction},        {"visible", &a.visible},
                       {"has-symbol-bar", &a.symbolBar}};
    for (const Flag &f : flags)
        if (STR_equal(tag, f.tag)) {
            *f.field = isTrue(value) ? 1 : 0;
            return;
        }
    int rgb[3];
    if (STR_equal(tag, "scale-start")) takeReal(&a.start, tag, value);
    else if (STR_equal(tag, "scale-end")) takeReal(&a.end, tag, value);
    else if (STR_equal(tag, "color") || STR_equal(tag, "font-color")) {
        // Both tags set the same colour, so the later one in the XML wins. It colours the labels
        // and grid lines of its axis, and the horizontal one also the graph's border.
        if (!CDS2_readIntegers(value, 3, 0, 255, rgb)) return refused(tag, value);
        a.colour[0] = uint8_t(rgb[0]), a.colour[1] = uint8_t(rgb[1]), a.colour[2] = uint8_t(rgb[2]);
    } else if (STR_equal(tag, "font-name")) STR_copy(a.fontName, value[0] == '@' ? value + 1 : value, sizeof a.fontName);
    else if (STR_equal(tag, "font-height")) {
        // Sizes are clamped to 200 points: a taller height, however tall, gives 200.
        int64_t h = 0;
        if (CDS2_readInteger(value, -1000, 1000, &h) == CDS2_NUM_NONE) return refused(tag, value);
        // The sign of the height does not matter, and multiplying before dividing limits the
        // rounding loss: a height of -13 gives 3 + 39 / 4 = 12, while 1000 gives 753 and is cut to
        // 200.
        a.fontSize = std::clamp(3 + 3 * int(h < 0 ? -h : h) / 4, 1, 200);
    }
}

int trendText(XR_Reader *, const char *text) {
    Trend &t = g_trend;
    // Texts of elements nested in the trend must not overwrite its own settings.
    if (t.nested > 0) return 0;
    char tag[32], value[96];
    // The text arrives without its tag, which is fetched from the scratch store.
    CDS2_tagName(tag, sizeof tag, CDS_scratchGet(0));
    STR_copy(value, text, sizeof value);
    STR_trim(value);
    switch (section()) {
    case kGeneral:
        if (STR_equal(tag, "enable-text-input")) {
            t.input = isTrue(value);
            return 0;
        }
        // These two are answered with 0 although nothing is stored; any other tag directly in the
        // element gives 1.
        return STR_equal(tag, "record-type") || STR_equal(tag, "adjustment-type") ? 0 : 1;
    case kHorizontal:
        takeAxis(t.axis[0], tag, value);
        return 0;
    case kVertical:
        takeAxis(t.axis[1], tag, value);
        return 0;
    case kInfo:
        if (STR_equal(tag, "var") || STR_equal(tag, "placeholder")) {
            // The name goes into the curve list and to CDS2_addTrendLine, so it is brought into
            // its final form here.
            STR_copy(t.reading.name, value, sizeof t.reading.name);
            CDS_normalizeName(t.reading.name);
            CDS_stripLeadingDot(t.reading.name);
        } else if (STR_equal(tag, "description") || STR_equal(tag, "text")) {
            STR_copy(t.reading.description, value, sizeof t.reading.description);
            // Tabs separate the fields of a list row and line feeds end it, so either would break
            // the curve list.
            STR_replaceChar(t.reading.description, '\t', ' ');
            STR_replaceChar(t.reading.description, '\n', ' ');
        } else if (STR_equal(tag, "scale-start")) {
            // One valid bound is enough to mark an own scale; a refused one leaves the flag alone.
            if (takeReal(&t.reading.start, tag, value)) t.reading.ownScale = true;
        } else if (STR_equal(tag, "scale-end")) {
            if (takeReal(&t.reading.end, tag, value)) t.reading.ownScale = true;
        }
        return 0;
    default:
        return 0;
    }
}

// ---- Building ----

struct Layout {
    int n;                  // the trend's number
    int x, y, width, height; // the element
    int gx, gy, gw, gh;      // the graph
    int labelRow;            // height of one label row
};

void emitPart(TEQ_EmitRecord *p, int x, int y, int w, int h, int (*emit)(TEQ_EmitRecord *)) {
    // Clamped before the cast, since a larger value would wrap in 16 bits and could turn negative.
    // A width or height of 0 is allowed and used for grid lines.
    p->x = int16_t(std::clamp(x, 0, 32767)), p->y = int16_t(std::clamp(y, 0, 32767));
    p->width = int16_t(std::clamp(w, 0, 32767)), p->height = int16_t(std::clamp(h, 0, 32767));
    emit(p);
}

void setLook(TEQ_EmitRecord *p, bool interior, bool outline) {
    // Clears both fields first, so whatever look the part took over from the element is replaced.
    p->flags = (p->flags & ~uint32_t(TEQ_F_INTERIOR_MASK | TEQ_F_OUTLINE_MASK)) | (interior ? 1u : 0u) |
               (outline ? 1u << 2 : 0u);
}

// The macros of the view, as (name, value) pairs.
std::vector<std::pair<std::string, std::string>> macros(const Trend &t, int n, const std::string &list,
                                                        const std::string &available) {
    const Axis &h = t.axis[0];
    // Length and accuracy are divided by 1000, and the update time is at least 1: length 60000
    // with accuracy 500 gives 60 displayed and an update time of 1.
    const int displayed = h.length / 1000, update = std::max(1, h.accuracy / 1000);
    int store = displayed;
    // Recording to the file system stores at least 600, so the 60 of the example above becomes
    // 600.
    if (t.fileSystem) store = std::max(store, 600);
    std::vector<std::pair<std::string, std::string>> m = {
        {fmt("@MACROActiveTrends.%d", n), list},
        {fmt("@MACROAvailableTrends.%d", n), available},
        {fmt("@MACRODisplayedTime.%d", n), std::to_string(displayed)},
        {fmt("@MACROMaxStoreTime.%d", n), std::to_string(store)},
        {fmt("@MACROUpdateTime.%d", n), std::to_string(update)},
        {fmt("@MACROActiveTrendsMouseDownAction.%d", n), t.input ? "0" : "DISABLE"},
    };
    if (t.input) m.push_back({fmt("@MACROActiveTrendsMouseDownVal.%d", n), ""});
    m.push_back({fmt("@MACROXAutoUpdate.%d", n), "1"});
    // Written only when the axis' direction flag is off; otherwise the macro is left out
    // altogether.
    if (!h.direction) m.push_back({fmt("@MACROReverseDirection.%d", n), "1"});
    // Stays last, so the update is requested after the list and the times have been set.
    m.push_back({fmt("@MACROActiveTrends[][]Update.%d", n), "UPDATE"});
    return m;
}

// A vertical line has width 0 and a horizontal one height 0; the axis supplies colour and style.
void line(const TEQ_EmitRecord *from, const Axis &a, int x, int y, int w, int h) {
    TEQ_EmitRecord *p = CDS2_partRecord(from);
    setLook(p, false, true);
    std::memcpy(p->frameColour, a.colour, 3);
    // A line type outside 0 to 4 is moved to the nearer end of that range.
    p->lineStyle = uint8_t(std::clamp(a.lineType, 0, 4));
    p->lineWidth = 1;
    emitPart(p, x, y, w, h, CODESYSTEQWRITER_emitLine);
}

// With kind SRC_KIND_CO the text names a macro or container whose value is shown; with
// SRC_KIND_STRING it is shown as it stands.
void label(const TEQ_EmitRecord *from, const Axis &a, int x, int y, int w, int h, int kind, const std::string &text,
           uint8_t alignment) {
    TEQ_EmitRecord *p = CDS2_partRecord(from);
    setLook(p, false, false);
    p->textKind1 = kind;
    STR_copy(p->text1, text.c_str(), sizeof p->text1);
    // The first three font bytes are the colour, and the flag set next marks them as given.
    std::memcpy(p->font, a.colour, 3);
    p->flags |= TEQ_F_FONT_COLOUR;
    STR_copy(p->fontName, a.fontName, sizeof p->fontName);
    p->fontSize = uint16_t(a.fontSize);
    p->alignment = alignment;
    p->flags |= TEQ_F_NO_DEFAULT_ACTION;
    emitPart(p, x, y, w, h, CODESYSTEQWRITER_emitTextfield);
}

// A picture button whose press runs the actions given.
struct Press {
    std::vector<TEQ_ElementAction> actions;
};

// The destination is a container in each case, while the kind of the source is left to the caller.
// The action runs on MOUSE_UP.
TEQ_ElementAction action(int kind, const std::string &destination, const std::string &source, int sourceKind) {
    TEQ_ElementAction a{};
    a.kind = kind;
    STR_copy(a.destination, destination.c_str(), sizeof a.destination);
    a.destinationKind = SRC_KIND_CO;
    STR_copy(a.source, source.c_str(), sizeof a.source);
    a.sourceKind = sourceKind;
    a.event = MOUSE_UP;
    return a;
}

void pictureButton(const TEQ_EmitRecord *from, int x, int y, const char *picture, const char *text,
                   const std::vector<TEQ_ElementAction> &actions) {
    TEQ_EmitRecord *p = CDS2_partRecord(from);
    setLook(p, true, true);
    static constexpr uint8_t kGrey[3] = {200, 200, 200};
    std::memcpy(p->fill, kGrey, 3);
    // Without a picture the text is shown instead, so a caller passing a null picture must supply
    // a text.
    if (picture) {
        p->textKind1 = 4;
        STR_copy(p->text2, picture, sizeof p->text2);
    } else {
        p->textKind1 = SRC_KIND_STRING;
        STR_copy(p->text1, text, sizeof p->text1);
        p->alignment = 3;
    }
    // The record points into the caller's vector and does not own it. The button is emitted before
    // this function returns, while a vector passed as a temporary still exists.
    p->actions = actions.data();
    p->actionCount = int32_t(actions.size());
    p->flags |= TEQ_F_INPUT;
    emitPart(p, x, y, kButton, kButton, CODESYSTEQWRITER_emitButton);
}

// The scale macros of every curve moved by a step each (or set to their configured scale).
std::vector<TEQ_ElementAction> scaleActions(const Trend &t, int n, double factor, bool home) {
    std::vector<TEQ_ElementAction> out;
    for (int i = 0; i < t.curveCount; i++) {
        const Curve &c = t.curves[i];
        // Rows of the curve list count from 1, the array from 0, hence i + 1.
        const std::string lo = fmt("@MACROActiveTrends[%d][2].%d", i + 1, n), hi = fmt("@MACROActiveTrends[%d][3].%d", i + 1, n);
        if (home) {
            // Writes the bounds that buildTrend settled, which undoes earlier moves and zooms.
            out.push_back(action(TEQ_ACTION_WRITE, lo, number("%lG", c.start), SRC_KIND_STRING));
            out.push_back(action(TEQ_ACTION_WRITE, hi, number("%lG", c.end), SRC_KIND_STRING));
        } else {
            // Both bounds move by the same step, so the visible span stays the same. The step
            // comes from the configured scale: for 0 to 100 and factor 0.2 it is 20, which gives
            // 20 to 120.
            const std::string step = number("%lG", (c.end - c.start) * factor);
            out.push_back(action(TEQ_ACTION_INCREMENT, lo, step, SRC_KIND_STRING));
            out.push_back(action(TEQ_ACTION_INCREMENT, hi, step, SRC_KIND_STRING));
        }
    }
    // Comes after the bounds, so one update covers the changes to all curves.
    out.push_back(action(TEQ_ACTION_WRITE, fmt("@MACROActiveTrends[][]Update.%d", n), "UPDATE", SRC_KIND_STRING));
    return out;
}

// The zoom of the value axis: every curve's scale moves by the first curve's bounds times f.
int writeValueZoom(void *arg) {
    // The argument carries only the factor. The trend itself comes from g_trend and its number
    // from the session counter, so this has to run while that trend is still being built.
    const double f = *static_cast<const double *>(arg);
    const Trend &t = g_trend;
    const int n = CDS_session() ? CDS_session()->trends : 0;
    const std::string factor = number("%lG", f);
    int count = 0;
    // Both products are computed before any bound changes. The loop below begins with curve 1, so
    // reading its bounds later would use altered values.
    CODESYSTEQWRITER_emitOperation("*", "$BS24_tmp0", SRC_KIND_CO,
                                   fmt("@MACROActiveTrends[1][2].%d", n).c_str(), SRC_KIND_CO, factor.c_str(),
                                   SRC_KIND_STRING, MOUSE_UP);
    CODESYSTEQWRITER_emitOperation("*", "$BS24_tmp1", SRC_KIND_CO,
                                   fmt("@MACROActiveTrends[1][3].%d", n).c_str(), SRC_KIND_CO, factor.c_str(),
                                   SRC_KIND_STRING, MOUSE_UP);
    count += 2;
    // With curve 1 at 0 to 100 and a factor of -0.1 the amounts are 0 and -10, which gives 0 to
    // 90. A second curve at 200 to 300 gets the same amounts and ends at 200 to 290.
    for (int i = 0; i < t.curveCount; i++) {
        CODESYSTEQWRITER_emitIncrement("$BS24_tmp0", SRC_KIND_CO,
                                       fmt("@MACROActiveTrends[%d][2].%d", i + 1, n).c_str(), SRC_KIND_CO,
                                       MOUSE_UP);
        CODESYSTEQWRITER_emitIncrement("$BS24_tmp1", SRC_KIND_CO,
                                       fmt("@MACROActiveTrends[%d][3].%d", i + 1, n).c_str(), SRC_KIND_CO,
                                       MOUSE_UP);
        count += 2;
    }
    CODESYSTEQWRITER_emitWriteAction(
        "UPDATE", SRC_KIND_STRING, fmt("@MACROActiveTrends[][]Update.%d", n).c_str(), SRC_KIND_CO, MOUSE_UP);
    // Number of actions written: two products, two increments per curve and the update. Three
    // curves give 9.
    return count + 1;
}

// Uses a finished g_trend and must run once per trend, because each run takes a new number.
void buildTrend(TEQ_EmitRecord &r) {
    CDS_Session *s = CDS_session();
    Trend &t = g_trend;
    if (!s) return;
    int16_t x = r.x, y = r.y, w = r.width, h = r.height;
    // Maps copies of the position and size, so the element's record keeps its own values for the
    // parts derived from it.
    CDS2_mapRect(&x, &y, &w, &h);
    const Axis &ha = t.axis[0], &va = t.axis[1];
    const bool vertical = t.input != 0;
    const int labelRow = ha.fontSize + 2;
    const int labelRows = ha.dateFormat ? 2 : 1;
    // With input on, the right edge is kept free for the column of scale buttons.
    const int graphWidth = w - (vertical ? kButton : 0);
    // Leaves room for the button row, the label rows and margins: height 300 with the default font
    // and no date row gives 300 - 34 - 10 - 40 = 216.
    const int graphHeight = h - kButton - labelRows * labelRow - 40;
    // An element too small for a graph emits nothing, and it leaves before a trend number is
    // taken.
    if (graphWidth < kMinGraphWidth || graphHeight <= 0) return;
    const int n = ++s->trends;
    // Width 400 without input gives a graph 310 wide, starting 45 from the left; with input it is
    // 276.
    Layout L{n, x, y, w, h, x + 45, y + 20, graphWidth - 90, graphHeight, labelRow};

    // The curve list and the trend configuration export.
    std::string list = kListHeader, available;
    for (int i = 0; i < t.curveCount; i++) {
        Curve &c = t.curves[i];
        // Stored back into the curve and not just printed, because the home and scroll buttons
        // read the same bounds later.
        if (!c.ownScale) c.start = va.start, c.end = va.end;
        char text[256];
        // Name and description are at most 95 and 63 characters, so a row fits into the buffer
        // along with its numbers.
        std::snprintf(text, sizeof text, "%s\t%lG\t%lG\t%s\n", c.name, c.start, c.end, c.description);
        list += std::string(kCurvePrefix) + text;
        available += text;
    }

    // The frame, then the macros (also written at once, so that the first draw finds them).
    TEQ_EmitRecord *frame = CDS2_partRecord(&r);
    emitPart(frame, x, y, w, h, CODESYSTEQWRITER_emitRectangle);
    const auto m = macros(t, n, list, available);
    // Announces the number of values that the loop writes; both come from the same vector and so
    // agree.
    CODESYSTEQWRITER_emitEventP(int(m.size()), x, y, 0);
    for (const auto &[name, value] : m) CODESYSTEQWRITER_emitValueInit(name.c_str(), value.c_str());
    CODESYSTEQWRITER_endActions();
    for (const auto &[name, value] : m) CO_writeValue(name.c_str(), value.c_str());

    // Grid.
    if (ha.length > 0 && ha.lineDivisions > 0)
        for (int j = 1; j < ha.lineDivisions; j++) {
            // Multiplies before dividing, so rounding does not add up: 310 in 4 divisions gives
            // lines at 77, 155 and 232. The outer edges are left to the border.
            const int gx = L.gx + j * L.gw / ha.lineDivisions;
            line(&r, ha, gx, L.gy, 0, L.gh);
        }
    // The test for more than 0 is in the loop's condition and is made before the division inside.
    for (int j = 1; va.lineDivisions > 0 && j < va.lineDivisions; j++) {
        const int gy = L.gy + j * L.gh / va.lineDivisions;
        line(&r, va, L.gx, gy, L.gw, 0);
    }

    // The graph and its border.
    TEQ_EmitRecord *graph = CDS2_partRecord(&r);
    setLook(graph, false, false);
    graph->lineWidth = 1;
    graph->textKind1 = SRC_KIND_CO;
    // The graph is tied to its data by this macro, which holds the curve list written above.
    STR_copy(graph->text1, fmt("@MACROActiveTrends.%d", n).c_str(), sizeof graph->text1);
    emitPart(graph, L.gx, L.gy, L.gw, L.gh, CODESYSTEQWRITER_emitIGraphic);
    TEQ_EmitRecord *border = CDS2_partRecord(&r);
    setLook(border, false, true);
    std::memcpy(border->frameColour, ha.colour, 3);
    // One unit larger on each side, so the border encloses the graph and does not cover its edge.
    emitPart(border, L.gx - 1, L.gy - 1, L.gw + 2, L.gh + 2, CODESYSTEQWRITER_emitRectangle);

    // Time labels under the graph, value labels left of it.
    const int timeLabels = std::max(1, ha.labelDivisions);
    for (int i = 0; i <= timeLabels && ha.visible; i++) {
        // Each label is 80 wide, so the offset of 40 centres it on its position.
        const int cx = L.gx + i * L.gw / timeLabels;
        label(&r, ha, cx - 40, L.gy + L.gh + 2, 80, labelRow, SRC_KIND_CO, fmt("@MACROONTXTime[%d].%d", i, n),
              2);
        // The date goes one label row below the time; graphHeight has already made room for that
        // second row.
        if (ha.dateFormat)
            label(&r, ha, cx - 40, L.gy + L.gh + 2 + labelRow, 80, labelRow, SRC_KIND_CO,
                  fmt("@MACROONTXDate[%d].%d", i, n), 2);
    }
    const int valueLabels = std::max(1, va.labelDivisions);
    if (va.visible && t.input) {
        // Labels from the first curve's current scale, divided by the number of labels.
        CODESYSTEQWRITER_emitEventP(3 * valueLabels, x, y, 0);
        const std::string lo = fmt("@MACROActiveTrends[1][2].%d", n), hi = fmt("@MACROActiveTrends[1][3].%d", n);
        // Computes (end - start) * i / labels + start at each repaint. A scale of 20 to 120 with 4
        // labels gives 45 for i = 1. Label 0 is left out, as it shows the start macro directly.
        for (int i = 1; i <= valueLabels; i++) {
            CODESYSTEQWRITER_emitOperation("-", "$BS24_tmp0", SRC_KIND_CO, hi.c_str(), SRC_KIND_CO,
                                           lo.c_str(), SRC_KIND_CO, REPAINT);
            CODESYSTEQWRITER_emitOperation("*", "$BS24_tmp0", SRC_KIND_CO, "$BS24_tmp0", SRC_KIND_CO,
                                           number("%lG", double(i) / valueLabels).c_str(), SRC_KIND_STRING,
                                           REPAINT);
            CODESYSTEQWRITER_emitOperation("+", fmt("$BS12_trend_ylabel[%d].%d", i, n).c_str(), SRC_KIND_CO,
                                           "$BS24_tmp0", SRC_KIND_CO, lo.c_str(), SRC_KIND_CO, REPAINT);
        }
        CODESYSTEQWRITER_endActions();
    }
    for (int i = 0; i <= valueLabels && va.visible; i++) {
        // Counts upwards from the lower edge, so label 0 stands at the start of the scale.
        const int cy = L.gy + L.gh - i * L.gh / valueLabels;
        // With input on, the buttons can move the scale, so the labels show live containers.
        // Otherwise the scale is fixed and the values are written as plain text.
        if (t.input)
            label(&r, va, x + 1, cy - labelRow / 2, 42, labelRow, SRC_KIND_CO,
                  i == 0 ? fmt("@MACROActiveTrends[1][2].%d", n) : fmt("$BS12_trend_ylabel[%d].%d", i, n), 4);
        else
            label(&r, va, x + 1, cy - labelRow / 2, 42, labelRow, SRC_KIND_STRING,
                  number("%G", va.start + i * (va.end - va.start) / valueLabels), 4);
    }

    // The buttons: save, then the row at the bottom, then the column at the right edge.
    const int rowY = y + h - kButton - 1;
    if (t.fileSystem && ha.symbolBar)
        pictureButton(
            &r, x + 1, rowY, nullptr, "S",
            {action(TEQ_ACTION_WRITE, fmt("@MACROAvailableTrendsAction.%d", n), "SAVELOGSTOFILE", SRC_KIND_STRING)});
    struct Row {
        const char *picture;
        const char *macro;
        const char *value;
    };
    // Each button writes one value into one macro, with the trend's number filled in for "%d". The
    // axis direction changes only the picture of the fifth button, not its action.
    const Row row[7] = {{"leftleft.bmp", "@MACROScroll.%d", "-80"},
                        {"left.bmp", "@MACROScroll.%d", "-10"},
                        {"right.bmp", "@MACROScroll.%d", "10"},
                        {"rightrig.bmp", "@MACROScroll.%d", "80"},
                        {ha.direction ? "leftest.bmp" : "rightest.bmp", "@MACROXAutoUpdate.%d", "SETAUTO"},
                        {"loupe_b.bmp", "@MACROZoom.%d", "-100"},
                        {"loupe__b.bmp", "@MACROZoom.%d", "50"}};
    // Centred below the part without the button column: at width 400 and no input the row starts
    // (400 - 238) / 2 = 81 from the left.
    const int rowX = x + (graphWidth - 7 * kButton) / 2;
    for (int i = 0; i < 7; i++)
        pictureButton(&r, rowX + i * kButton, rowY, row[i].picture, nullptr,
                      {action(TEQ_ACTION_WRITE, fmt(row[i].macro, n), row[i].value, SRC_KIND_STRING)});
    // The column changes the value scale, so it appears only when the element accepts input.
    if (vertical) {
        const int colX = x + w - kButton - 1;
        // Static because the record receives only their addresses, which then stay valid whenever
        // writeValueZoom reads them.
        static double zoomIn = -0.1, zoomOut = 0.1;
        // A row with zoom set goes through writeValueZoom; the others use scaleActions with home
        // or the factor. The 0 factors in the zoom and home rows are not used.
        struct Column {
            const char *picture;
            double factor;
            bool home;
            double *zoom;
        };
        const Column column[7] = {{"loupe__b.bmp", 0, false, &zoomIn}, {"loupe_b.bmp", 0, false, &zoomOut},
                                  {"upup.bmp", 1, false, nullptr},     {"up.bmp", 0.2, false, nullptr},
                                  {"down.bmp", -0.2, false, nullptr},  {"downdown.bmp", -1, false, nullptr},
                                  {"home.bmp", 0, true, nullptr}};
        for (int i = 0; i < 7; i++) {
            const int by = y + 1 + i * kButton;
            // The zoom amounts depend on the scale at the moment of the press, while scaleActions
            // can only supply fixed texts. That is why these buttons write their actions through a
            // callback.
            if (column[i].zoom) {
                TEQ_EmitRecord *p = CDS2_partRecord(&r);
                setLook(p, true, true);
                p->textKind1 = 4;
                STR_copy(p->text2, column[i].picture, sizeof p->text2);
                p->specialActionCount = 1;
                p->specialActions = writeValueZoom;
                p->specialActionsArg = column[i].zoom;
                p->flags |= TEQ_F_INPUT;
                emitPart(p, colX, by, kButton, kButton, CODESYSTEQWRITER_emitButton);
            } else {
                pictureButton(&r, colX, by, column[i].picture, nullptr,
                              scaleActions(t, n, column[i].factor, column[i].home));
            }
        }
    }
}

int trendEnd(XR_Reader *, const char *tag) {
    Trend &t = g_trend;
    if (CDS2_nestedEnd(&t.nested, tag)) return 0;
    if (CDS2_isTag(tag, "element")) {
        CDS_Work *w = CDS_work();
        // By now all sections are closed and their values stored, so the whole trend can be built
        // from the element's record.
        if (w) buildTrend(w->record);
        return 2;
    }
    for (const SectionTag &s : kSections)
        if (CDS2_isTag(tag, s.tag)) {
            // A curve is kept only when its tag closes, because its values arrive one by one. One
            // without a name is dropped and is not announced to CDS2_addTrendLine either.
            if (s.section == kInfo && t.reading.name[0] && t.curveCount < kMaxCurves) {
                t.curves[t.curveCount++] = t.reading;
                CDS2_addTrendLine(t.reading.name);
            }
            // A closing tag with nothing open must not push the depth below 0.
            if (t.depth > 0) t.depth--;
            return 0;
        }
    return section() == kGeneral ? 1 : 0;
}

constexpr CDS2_SubHandler kTrend = {trendStart, trendText, trendEnd};

} // namespace

const CDS2_SubHandler *CDS2_trendHandler() {
    // Clears what the previous trend left behind; without it, its curves and flags would show up
    // in the next one.
    g_trend = Trend{};
    g_trend.axis[1].labelDivisions = 0;
    return &kTrend;
}
