// CODESYS V2 alarm tables: the "alarm-table" element's sub-handler, which builds the table's
// background, row headers, one cell per visible row and column, the status line and the event
// objects that map the listed alarms to rows; and the alarm message dialog of such pages.
#include "codesys/cds2_alarms.h"

#include "codesys/cds2.h"
#include "codesys/cds2_client.h"
#include "codesys/cds2_complex.h"
#include "codesys/cds2_dialogs.h"
#include "codesys/cds2_elements.h"
#include "codesys/cds2_import.h"
#include "codesys/cds2_numbers.h"
#include "codesys/cds2_table.h"
#include "codesys/cds2_text_display.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "foundation/heaps.h"
#include "foundation/strings.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kAtMost = 7; // comparison "<="
constexpr uint8_t kGrey[3] = {212, 208, 200};
constexpr int kStatusHeight = 30, kRowHeaderWidth = 40, kSliderSize = 20;
constexpr const char *kAlarmKind = "atbl"; // the alarm tables' column-scrolling containers


// The cell of a column by its alarm type: the container that holds it (with the row's alarm
// index as "@CO_$BS12_atblrow[<row>].<t>@") and its display format.
struct CellSource {
    const char *container; // "%s" takes the row's alarm index placeholder
    const char *format;
};
constexpr CellSource kCells[] = {
    {nullptr, ""},                                  // 0 picture of the class and state
    {"$BS12_alr_date[%s].%u", "%tu%d-%m-%Y"},       // 1 date
    {"$BS12_alr_time[%s].%u", "%tu%X"},             // 2 time
    {"$BS32_alr_expr[%s].%u", ""},                  // 3 expression
    {"$BS32_alr_val[%s].%u", ""},                   // 4 value
    {"$BS128_alr_msg[%s].%u", ""},                  // 5 message
    {"$BS8_alr_prio[%s].%u", ""},                   // 6 priority
    {"$BS12_alr_type[%s].%u", ""},                  // 7 type
    {nullptr, ""},                                  // 8 class name
    {nullptr, ""},                                  // 9 state text
    {"$BS32_alr_tar[%s].%u", ""},                   // 10 target value
    {"$BS32_alr_tol[%s].%u", ""},                   // 11 deadband
};

struct TableState {
    CDS2_AlarmTable *table;  // heap 3, from the element's start
    CDS2_AlarmColumn column; // the column being read
    int nested;              // elements open inside the table
    char path[8][48];        // the table's open tags below its element
    int depth;
    bool framed;             // the frame was built ("column-list")
    TEQ_EmitRecord base;     // the table element's own properties
    // Columns from the pre-parse, for scrolling them when they do not all fit.
    int widths[CDS2_TABLE_COLUMNS];
    int columnCount, columnsShown, room;
    bool scrollsColumns;
};
TableState g_t;

TEQ_EmitRecord *record() {
    CDS_Work *w = CDS_work();
    return w ? &w->record : nullptr;
}

void tagName(char *out, int size, const char *tag) {
    STR_copy(out, tag, size);
    out[std::strcspn(out, " \t\r\n/")] = 0;
}

bool inside(const char *name) {
    for (int i = 0; i < g_t.depth && i < 8; i++)
        if (STR_equal(g_t.path[i], name)) return true;
    return false;
}

bool isTrue(const char *text) {
    return STR_equalNoCase(text, "true");
}

// A fresh object of the table: the table's own font and line width, no text, no actions.
TEQ_EmitRecord &object(int x, int y, int width, int height) {
    TEQ_EmitRecord &r = *record();
    r = g_t.base;
    r.x = int16_t(x), r.y = int16_t(y), r.width = int16_t(width), r.height = int16_t(height);
    r.textKind1 = r.textKind2 = 0;
    r.text1[0] = r.text2[0] = r.format[0] = 0;
    r.actions = nullptr;
    r.actionCount = 0;
    r.specialActionCount = 0;
    r.specialActions = nullptr;
    r.specialRepaintCount = 0;
    r.specialRepaints = nullptr;
    r.flags &= ~uint32_t(TEQ_F_INTERIOR_MASK | TEQ_F_OUTLINE_MASK | TEQ_F_TEXT_INPUT_MASK | TEQ_F_TOGGLE);
    r.flags |= TEQ_F_NO_DEFAULT_ACTION;
    r.alignment = 3; // centred
    std::memcpy(r.fill, kGrey, 3);
    return r;
}

void interior(TEQ_EmitRecord &r, bool inside, bool outline) {
    r.flags &= ~uint32_t(TEQ_F_INTERIOR_MASK | TEQ_F_OUTLINE_MASK);
    if (inside) r.flags |= 1u;
    if (outline) r.flags |= 1u << 2;
}

// Token lists that live until the object is written.
CDS2_TokenList containerList(CDS2_Token *token, std::string &name) {
    *token = {CDS2_TOK_CONTAINER, name.data()};
    return CDS2_TokenList{1, token, 0};
}

// The row's alarm index as a placeholder inside a container name.
std::string rowIndex(int row, unsigned t, char marker = '@') {
    return CDS2_format("%cCO_$BS12_atblrow[%d].%u%c", marker, row, t, marker);
}

std::string selection(int row, unsigned t) {
    return CDS2_format("$BS8_alr_sel[%s].%u", rowIndex(row, t).c_str(), t);
}

TEQ_ElementAction toggleAction(const std::string &container) {
    TEQ_ElementAction a{};
    a.kind = TEQ_ACTION_TOGGLE;
    a.destinationKind = SRC_KIND_CO;
    STR_copy(a.destination, container.c_str(), sizeof a.destination);
    a.sourceKind = SRC_KIND_STRING;
    a.event = 0;
    return a;
}

int mapX(int v) {
    const CDS2_Frame *f = CDS2_currentFrame();
    return f ? int(std::lround(double(v) * f->teq.xScale / 1000.0) + f->teq.x) : v;
}
int mapY(int v) {
    const CDS2_Frame *f = CDS2_currentFrame();
    return f ? int(std::lround(double(v) * f->teq.yScale / 1000.0) + f->teq.y) : v;
}
int scaleX(int v) {
    const CDS2_Frame *f = CDS2_currentFrame();
    return f ? int(std::lround(double(v) * f->teq.xScale / 1000.0)) : v;
}
int scaleY(int v) {
    const CDS2_Frame *f = CDS2_currentFrame();
    return f ? int(std::lround(double(v) * f->teq.yScale / 1000.0)) : v;
}

int firstRowY(const CDS2_AlarmTable *t) {
    return t->y + (t->hasHeaderRow ? t->rowSize : 0);
}

int sliderSize(const CDS2_AlarmTable *t) {
    return std::max(1, scaleX(t->sliderSize > 0 ? t->sliderSize : kSliderSize));
}

// An object of column k moves and narrows with the first visible column.
int writeColumnMove(void *arg) {
    return CDS2_putColumnMove(kAlarmKind, g_t.table->number, *static_cast<const int *>(arg));
}

// A column without offsets (beyond the columns kept, or not in the pre-parse) stays in place.
// One that moves is written at its place and width even beyond the view, which its offsets
// bring it into.
void movesWithColumn(TEQ_EmitRecord &r, int k) {
    if (!g_t.scrollsColumns || k >= g_t.columnCount) return;
    static int column;
    column = k;
    r.flags |= TEQ_F_NOT_CLIPPED;
    r.specialRepaintCount = 1;
    r.specialRepaints = writeColumnMove;
    r.specialRepaintsArg = &column;
}

// ---- Frame ("column-list") ------------------------------------------------------------------------

void buildFrame() {
    CDS2_AlarmTable *t = g_t.table;
    TEQ_EmitRecord *r = record();
    if (!t || !r || g_t.framed) return;
    g_t.framed = true;
    CDS2_readAlarmConfig();
    if (r->x < 0) r->x = 0;
    if (r->y < 0) r->y = 0;
    t->x = int16_t(mapX(r->x)), t->y = int16_t(mapY(r->y));
    t->width = int16_t(scaleX(r->width)), t->height = int16_t(scaleY(r->height));
    t->rowSize = std::max(1, scaleY(t->rowSize > 0 ? t->rowSize : 20));
    t->rowHeaderWidth = scaleX(t->rowHeaderWidth);
    // Columns that do not all fit beside the row header and the vertical bar scroll. The alarms
    // the filters read so far select are at least those the table will list (filters only take
    // away), so the columns leave room for every vertical bar the table gets.
    const CDS2_TableInfo *info = CDS2_nextTableInfo(1);
    g_t.columnCount = info ? std::min<int>(info->columns, CDS2_TABLE_COLUMNS) : 0;
    for (int k = 0; k < g_t.columnCount; k++) g_t.widths[k] = scaleX(info->width[k]);
    CDS2_selectAlarms(t);
    auto framedRows = [t](int height) { return std::max(1, height / t->rowSize - (t->hasHeaderRow ? 1 : 0)); };
    auto rowsIn = [&](int height) {
        t->visibleRows = framedRows(height);
        return CDS2_alarmTableRows(t);
    };
    const CDS2_TableFit fit = CDS2_fitTable(rowsIn, t->alarmCount, t->height, t->width - t->rowHeaderWidth, g_t.widths,
                                            g_t.columnCount, sliderSize(t));
    g_t.room = fit.room;
    g_t.columnsShown = fit.columnsShown;
    g_t.scrollsColumns = fit.horizontalBar;
    t->visibleRows = framedRows(t->height - (fit.horizontalBar ? sliderSize(t) : 0));
    g_t.base = *r;
    g_t.base.x = t->x, g_t.base.y = t->y;
    const unsigned n = unsigned(t->number);

    TEQ_EmitRecord &bg = object(t->x, t->y, t->width, t->height);
    interior(bg, true, true);
    CODESYSTEQWRITER_emitRectangle(&bg);
    if (!t->rowHeaderWidth) return;
    if (t->hasHeaderRow) {
        TEQ_EmitRecord &corner = object(t->x, t->y, t->rowHeaderWidth, t->rowSize);
        interior(corner, true, true);
        corner.textKind1 = SRC_KIND_STRING;
        CODESYSTEQWRITER_emitButton(&corner);
    }
    const int rows = CDS2_alarmTableRows(t);
    for (int row = 1; row <= rows; row++) {
        static TEQ_ElementAction toggle;
        toggle = toggleAction(selection(row, n));
        TEQ_EmitRecord &h = object(t->x, firstRowY(t) + (row - 1) * t->rowSize, t->rowHeaderWidth, t->rowSize);
        interior(h, true, true);
        h.textKind1 = SRC_KIND_CO;
        std::snprintf(h.text1, sizeof h.text1, "$BS12_alm_rowno[%d].%u", row, n);
        h.actions = &toggle;
        h.actionCount = 1;
        h.flags |= TEQ_F_INPUT | TEQ_F_TOGGLE;
        // Enabled only while the row shows an alarm.
        h.inputCondition.op = 1;
        h.inputCondition.leftKind = SRC_KIND_CO;
        STR_copy(h.inputCondition.left, CDS2_format("$BS8_alr_state[%s].%u", rowIndex(row, n).c_str(), n).c_str(),
                 sizeof h.inputCondition.left);
        h.inputCondition.rightKind = SRC_KIND_STRING;
        STR_copy(h.inputCondition.right, "0", sizeof h.inputCondition.right);
        CODESYSTEQWRITER_emitButton(&h);
    }
}

// ---- Columns ("alarm-column") ----------------------------------------------------------------------

void columnText(const char *tag, const char *text) {
    CDS2_AlarmColumn &c = g_t.column;
    if (STR_equal(tag, "column-text")) STR_copy(c.text, text, sizeof c.text);
    else if (STR_equal(tag, "column-size")) CDS2_readField(CDS2_elementOwner(), tag, text, &c.size, 0, CDS2_MAX_PIXELS);
    else if (STR_equal(tag, "column-alarm-type")) CDS2_readField(CDS2_elementOwner(), tag, text, &c.alarmType);
    else if (STR_equal(tag, "use-column-alignment")) c.useAlignment = isTrue(text);
    else if (STR_equal(tag, "text-align-horz")) c.alignment = uint8_t((c.alignment & ~6u) | (STR_equalNoCase(text, "center") ? 2 : STR_equalNoCase(text, "right") ? 4 : 0));
    else if (STR_equal(tag, "text-align-vert")) c.alignment = uint8_t((c.alignment & ~9u) | (STR_equalNoCase(text, "center") ? 1 : STR_equalNoCase(text, "bottom") ? 8 : 0));
}

// The cell of row `row`: a text field on its container, or the class picture for type 0.
void emitCell(const CDS2_AlarmColumn &c, int k, int x, int width, int row) {
    CDS2_AlarmTable *t = g_t.table;
    const unsigned n = unsigned(t->number);
    const std::string index = rowIndex(row, n), inner = rowIndex(row, n, '#');
    TEQ_EmitRecord &r = object(x, firstRowY(t) + (row - 1) * t->rowSize, width, t->rowSize);
    interior(r, true, true);
    movesWithColumn(r, k);
    r.alignment = c.useAlignment ? c.alignment : 1;
    // Rows take the colours of their alarm's class and state. The texts are kept (the tokens point
    // into them) and never destroyed: a conversion may still run while the process exits.
    static std::string &textColour = *new std::string, &fillColour = *new std::string;
    static CDS2_Token tokens[2];
    const std::string cls = CDS2_format("@CO_$BS32_alr_cla[%s].%u@", inner.c_str(), n);
    const std::string state = CDS2_format("@CO_$BS8_alr_state[%s].%u@", inner.c_str(), n);
    textColour = CDS2_format("$BS12_aclass[%s]fcolor[%s]", cls.c_str(), state.c_str());
    fillColour = CDS2_format("$BS12_aclass[%s]bcolor[%s]", cls.c_str(), state.c_str());
    r.props[TEQ_P_TEXT_COLOUR] = containerList(&tokens[0], textColour);
    r.props[TEQ_P_FILL_COLOUR] = containerList(&tokens[1], fillColour);
    static TEQ_ElementAction toggle;
    toggle = toggleAction(selection(row, n));
    r.actions = &toggle;
    r.actionCount = 1;
    const CDS_Session *s = CDS_session();
    const int type = c.alarmType;
    if (type == 0) {
        r.textKind1 = SRC_KIND_FILE;
        std::snprintf(r.text2, sizeof r.text2, "@CO_$BS128_aclass[%s]bitmap[%s]@", cls.c_str(), state.c_str());
        r.flags = (r.flags & ~uint32_t(TEQ_F_FRAME_MODE_MASK)) | (1u << TEQ_F_FRAME_MODE_SHIFT); // stretched
        r.flags |= TEQ_F_INPUT;
        CODESYSTEQWRITER_emitButton(&r);
        return;
    }
    if (type == 5 && s && (s->flags & (CDS_F_LANGUAGE_FILE | CDS_F_DYNAMIC_TEXTS))) {
        r.textKind1 = SRC_KIND_LANG;
        std::snprintf(r.text1, sizeof r.text1, "@CO_$BS128_alr_msg[%s].%u@", inner.c_str(), n);
    } else if (type == 8) {
        r.textKind1 = SRC_KIND_CO;
        std::snprintf(r.text1, sizeof r.text1, "$BS128_aclass[%s]name", cls.c_str());
    } else if (type == 9) {
        r.textKind1 = SRC_KIND_CO;
        std::snprintf(r.text1, sizeof r.text1, "$BS8_alrstate[%s]", state.c_str());
    } else if (type > 0 && type < int(std::size(kCells)) && kCells[type].container) {
        r.textKind1 = SRC_KIND_CO;
        std::snprintf(r.text1, sizeof r.text1, kCells[type].container, index.c_str(), n);
        if (kCells[type].format[0]) {
            STR_copy(r.format, kCells[type].format, sizeof r.format);
            r.formatKind = SRC_KIND_STRING;
        }
    } else {
        r.textKind1 = SRC_KIND_CO;
        std::snprintf(r.text1, sizeof r.text1, "$BS12_atblrow[%d].%u", row, n);
    }
    CODESYSTEQWRITER_emitTextfield(&r);
}

void emitColumn() {
    CDS2_AlarmTable *t = g_t.table;
    if (!t || !g_t.framed) return;
    CDS2_AlarmColumn &c = g_t.column;
    if (c.x == 0) c.x = t->x + t->rowHeaderWidth;
    const int width = scaleX(c.size);
    const int right = t->x + t->width;
    const int k = t->columns++;
    const int next = width > 0 ? c.x + width - 1 : c.x;
    // Scrolled columns are all built at their place and width, moved and narrowed by the first
    // visible column; any other (beyond the kept columns too, which have no offsets) shows what
    // fits of it in place.
    const bool moves = g_t.scrollsColumns && k < g_t.columnCount;
    if (width <= 0 || (!moves && c.x >= right)) {
        c = CDS2_AlarmColumn{};
        c.x = next;
        return;
    }
    const int shown = moves ? width : std::min(width, right - c.x);
    t->visibleColumns++;
    if (t->hasHeaderRow) {
        TEQ_EmitRecord &h = object(c.x, t->y, shown, t->rowSize);
        interior(h, true, true);
        movesWithColumn(h, k);
        CDS2_cellText(c.text, k, t->textId);
        CODESYSTEQWRITER_emitButton(&h);
    }
    const int rows = CDS2_alarmTableRows(t);
    for (int row = 1; row <= rows; row++) emitCell(c, k, c.x, shown, row);
    c = CDS2_AlarmColumn{};
    c.x = next;
}

// ---- Table end ---------------------------------------------------------------------------------

// "Acknowledge": each listed alarm that is selected is acknowledged and its selection cleared.
int acknowledgeSelected(void *arg) {
    const auto *t = static_cast<const CDS2_AlarmTable *>(arg);
    const unsigned n = unsigned(t->number);
    for (int k = 0; k < t->alarmCount; k++) {
        char ack[CDS2_ALARM_TEXT + 32];
        CDS2_alarmObject(ack, sizeof ack, t->alarms[k], ".btoacknowledge");
        const std::string selected = CDS2_format("$BS8_alr_sel[%d].%u", k + 1, n);
        CODESYSTEQWRITER_emitConditionalWrite(1, "1", SRC_KIND_STRING, ack, SRC_KIND_PPO, selected.c_str(),
                                              SRC_KIND_CO, "1", SRC_KIND_STRING, MOUSE_UP);
        CODESYSTEQWRITER_emitConditionalWrite(1, "0", SRC_KIND_STRING, selected.c_str(), SRC_KIND_CO,
                                              selected.c_str(), SRC_KIND_CO, "1", SRC_KIND_STRING, MOUSE_UP);
    }
    return 2 * t->alarmCount;
}

int acknowledgeAll(void *arg) {
    const auto *t = static_cast<const CDS2_AlarmTable *>(arg);
    for (int k = 0; k < t->alarmCount; k++) {
        char ack[CDS2_ALARM_TEXT + 32];
        CDS2_alarmObject(ack, sizeof ack, t->alarms[k], ".btoacknowledge");
        CODESYSTEQWRITER_emitWriteAction("1", SRC_KIND_STRING, ack, SRC_KIND_PPO, MOUSE_UP);
    }
    return t->alarmCount;
}

void statusLine(CDS2_AlarmTable *t, int height) {
    const int top = t->y + t->height - height;
    TEQ_EmitRecord &bar = object(t->x, top, t->width, height);
    interior(bar, true, true);
    CODESYSTEQWRITER_emitRectangle(&bar);
    struct Command {
        const char *text;
        TEQ_SpecialWriter actions;
        bool wide;
    };
    static constexpr Command kCommands[] = {{"Acknowledge", acknowledgeSelected, true},
                                            {"Acknowledge All", acknowledgeAll, true},
                                            {"History", nullptr, true},
                                            {"Stop", nullptr, false},
                                            {"Start", nullptr, false}};
    const int gap = scaleX(30);
    const int narrow = std::max(t->rowHeaderWidth, scaleX(kRowHeaderWidth));
    const int wide = std::max(10, (t->width - 6 * gap - 2 * narrow) / 3);
    int x = t->x + gap;
    for (const Command &c : kCommands) {
        const int w = c.wide ? wide : narrow;
        TEQ_EmitRecord &b = object(x, top + 2, w, height - 6);
        interior(b, true, true);
        b.textKind1 = SRC_KIND_LANG;
        STR_copy(b.text1, c.text, sizeof b.text1);
        if (c.actions) {
            b.specialActions = c.actions;
            b.specialActionsArg = t;
            b.specialActionCount = 1;
            b.flags |= TEQ_F_INPUT;
        }
        CODESYSTEQWRITER_emitButton(&b);
        x += w + gap;
    }
}

// The bars of a table that scrolls: the vertical one over the first visible row (its first
// rows with the slider at the top), the horizontal one over the first visible column above the
// status line, and the corner between them.
void scrollBars(const CDS2_AlarmTable *t, int statusHeight, bool rowsScroll) {
    const unsigned n = unsigned(t->number);
    const int s = sliderSize(t);
    const int bottom = t->y + t->height - (t->hasStatusLine ? statusHeight : 0);
    TEQ_EmitRecord owner = g_t.base; // the bars' containers are named by the table's object index
    if (g_t.scrollsColumns) {
        const int columns = g_t.columnCount;
        if (CODESYSTEQWRITER_emitEventP(columns * (columns + 1) + 1, t->x, t->y, 0)) {
            CODESYSTEQWRITER_emitValueInit(CDS2_format("$BS12_%sColInd.%u", kAlarmKind, n).c_str(), "0");
            CDS2_emitColumnOffsets(kAlarmKind, int(n), g_t.widths, columns, g_t.room, 0);
            CODESYSTEQWRITER_endActions();
        }
        CDS2_buildTableBar(&owner, CDS2_format("$BS12_%sColInd.%u", kAlarmKind, n).c_str(), 0,
                           std::max(0, columns - g_t.columnsShown), t->x, bottom - s, t->width - (rowsScroll ? s : 0), s,
                           true);
    }
    if (rowsScroll) {
        // The bar is made for the alarms the table may list; it scrolls only while the alarms
        // listed now outnumber the rows.
        TEQ_RecordCondition fits{};
        fits.op = kAtMost;
        fits.leftKind = SRC_KIND_CO;
        STR_copy(fits.left, CDS2_format("$BS12_alm_alarms.%u", n).c_str(), sizeof fits.left);
        fits.rightKind = SRC_KIND_CO;
        STR_copy(fits.right, CDS2_format("$BS12_alm_maxrow.%u", n).c_str(), sizeof fits.right);
        const int top = firstRowY(t), lowest = bottom - (g_t.scrollsColumns ? s : 0);
        CDS2_buildTableBar(&owner, CDS2_format("$BS12_alm_rowind.%u", n).c_str(),
                           std::max(0, t->alarmCount - CDS2_alarmTableRows(t)), 0, t->x + t->width - s, top, s, lowest - top,
                           false, &fits);
    }
    if (rowsScroll && g_t.scrollsColumns) {
        TEQ_EmitRecord &corner = object(t->x + t->width - s, bottom - s, s, s);
        interior(corner, true, false);
        CODESYSTEQWRITER_emitRectangle(&corner);
    }
}

void buildTable() {
    CDS2_AlarmTable *t = g_t.table;
    if (!t) return;
    if (!g_t.framed) buildFrame();
    const int statusHeight = scaleY(kStatusHeight);
    CDS2_selectAlarms(t);
    const bool scrolled = t->alarmCount > CDS2_alarmTableRows(t);
    CDS2_emitClassContainers();
    CDS2_emitAlarmData(t);
    CDS2_emitAlarmRows(t, scrolled ? 1 : 0);
    CDS2_emitAcknowledge(t);
    if (t->hasStatusLine) statusLine(t, statusHeight);
    scrollBars(t, statusHeight, scrolled);
}

// ---- Sub-handler ---------------------------------------------------------------------------------

// Properties of the table element itself that the element's own handling takes.
bool elementProperty(const char *tag) {
    static constexpr const char *kPassed[] = {"rect", "font-name", "font-height", "font-height-point-size", "font-weight",
                                              "font-italic", "font-underline", "font-strike-out", "font-color",
                                              "line-width", "center", "elem-id"};
    for (const char *p : kPassed)
        if (STR_equal(tag, p)) return true;
    return false;
}

void tableText(const char *tag, const char *text) {
    CDS2_AlarmTable *t = g_t.table;
    if (STR_equal(tag, "has-first-column")) t->rowHeaderWidth = isTrue(text) ? kRowHeaderWidth : 0;
    else if (STR_equal(tag, "has-first-row")) t->hasHeaderRow = isTrue(text);
    else if (STR_equal(tag, "has-status-line")) t->hasStatusLine = isTrue(text);
    else if (STR_equal(tag, "row-size")) CDS2_readField(CDS2_elementOwner(), tag, text, &t->rowSize, 0, CDS2_MAX_PIXELS);
    else if (STR_equal(tag, "slider-size")) CDS2_readField(CDS2_elementOwner(), tag, text, &t->sliderSize, 0, CDS2_MAX_PIXELS);
    else if (STR_equal(tag, "text-id")) CDS2_readField(CDS2_elementOwner(), tag, text, &t->textId);
    else if (STR_equal(tag, "selection-color")) STR_copy(t->selectionColour, text, sizeof t->selectionColour);
    else if (STR_equal(tag, "alarm-group")) STR_copy(t->group, text, sizeof t->group);
    else if (STR_equal(tag, "alarm-class-id") && t->classCount < int(std::size(t->classIds))) {
        if (CDS2_readField(CDS2_elementOwner(), tag, text, &t->classIds[t->classCount])) t->classCount++;
    } else if (STR_equal(tag, "priority-from")) CDS2_readField(CDS2_elementOwner(), tag, text, &t->priorityFrom);
    else if (STR_equal(tag, "priority-to")) CDS2_readField(CDS2_elementOwner(), tag, text, &t->priorityTo);
    else if (STR_equal(tag, "sort-table-column")) CDS2_readField(CDS2_elementOwner(), tag, text, &t->sortColumn);
    else if (STR_equal(tag, "sort-ascending")) t->sortAscending = isTrue(text) || CDS2_isNonZero(text);
    else if (STR_equal(tag, "var") && inside("expr-commit-selection")) CDS_variableName(t->commitSelection, sizeof t->commitSelection, text);
    else if (STR_equal(tag, "var") && inside("expr-commit-all")) CDS_variableName(t->commitAll, sizeof t->commitAll, text);
}

int onStart(XR_Reader *, const char *tag) {
    char name[48];
    tagName(name, sizeof name, tag);
    if (STR_equal(name, "element")) {
        g_t.nested++;
        return 0;
    }
    if (g_t.depth < 8) STR_copy(g_t.path[g_t.depth], name, sizeof g_t.path[0]);
    g_t.depth++;
    if (!g_t.table) return 0;
    if (STR_equal(name, "column-list")) buildFrame();
    else if (STR_equal(name, "alarm-column")) {
        const int x = g_t.column.x;
        g_t.column = CDS2_AlarmColumn{};
        g_t.column.x = x;
    }
    return 0;
}

int onText(XR_Reader *, const char *text) {
    if (!g_t.table || g_t.nested > 0) return 0;
    char tag[48];
    tagName(tag, sizeof tag, CDS_scratchGet(0));
    char value[CDS_WORK_NAME];
    STR_copy(value, text, sizeof value);
    STR_trim(value);
    if (inside("alarm-column")) {
        columnText(tag, value);
        return 0;
    }
    if (elementProperty(tag) && g_t.depth == 1) return 1;
    tableText(tag, value);
    return 0;
}

int onEnd(XR_Reader *, const char *tag) {
    char name[48];
    tagName(name, sizeof name, tag);
    if (STR_equal(name, "element")) {
        if (g_t.nested > 0) {
            g_t.nested--;
            return 0;
        }
        buildTable();
        g_t = TableState{};
        return 2;
    }
    if (g_t.depth > 0) g_t.depth--;
    if (STR_equal(name, "alarm-column")) emitColumn();
    return 0;
}

constexpr CDS2_SubHandler kAlarmTable = {onStart, onText, onEnd};

} // namespace

const CDS2_SubHandler *CDS2_alarmTableHandler() {
    if (CDS2_tablesOpen() >= CDS2_TABLE_NESTING) return CDS2_leftOutTable("alarm-table");
    g_t = TableState{};
    g_t.table = static_cast<CDS2_AlarmTable *>(MU_allocHeap3(sizeof(CDS2_AlarmTable)));
    if (g_t.table) {
        std::memset(g_t.table, 0, sizeof *g_t.table);
        CDS_Session *s = CDS_session();
        g_t.table->number = s ? ++s->alarmTableCount : 1;
        STR_copy(g_t.table->group, "__ANY__", sizeof g_t.table->group);
        g_t.table->priorityTo = 255;
        g_t.table->rowSize = 20;
    }
    return &kAlarmTable;
}

// ---- Alarm message dialog -----------------------------------------------------------------------

void CDS2_appendAlarmDialog(TEQ_EmitRecord *rec) {
    constexpr int w = 260, h = 200;
    CDS2_dialogFrame(rec, w, h, "$BS12_HideAlarmDlg", 11);
    int x = 0, y = 0, dw = 0, dh = 0;
    CDS2_dialogSize(&x, &y, &dw, &dh);
    // The messages of the alarms (of classes with a message action) that have just come: the
    // container named like the state variable keeps the state seen at the last repaint, and
    // "$BS12_came[<that state>]" is the current state only while that state was "0".
    int flagged = 0;
    for (int i = 0; i < CDS2_alarmCount(); i++) {
        const CDS2_AlarmClass *c = CDS2_alarmClass(CDS2_alarmAt(i)->classId);
        if (c && c->messageFlag) flagged++;
    }
    if (CODESYSTEQWRITER_emitEventP(6 + 3 * flagged, x, y, 0)) {
        CODESYSTEQWRITER_emitValueInit("$BS512_alarmmsg", "");
        for (const char *state : {"$BS12_came[]", "$BS12_came[1]", "$BS12_came[2]", "$BS12_came[4]"})
            CODESYSTEQWRITER_emitValueInit(state, "0");
        for (int i = 0; i < CDS2_alarmCount(); i++) {
            const CDS2_Alarm *a = CDS2_alarmAt(i);
            const CDS2_AlarmClass *c = CDS2_alarmClass(a->classId);
            if (!c || !c->messageFlag) continue;
            char state[CDS2_ALARM_TEXT + 32], key[CDS2_ALARM_TEXT + 16];
            CDS2_alarmObject(state, sizeof state, a, ".btstate");
            CODESYSTEQWRITER_emitWriteAction(state, SRC_KIND_PPO, "$BS12_came[0]", SRC_KIND_CO, REPAINT);
            const std::string text = CDS2_alarmMessageKey(key, sizeof key, a) ? CDS2_format("@HTML_%s@\n", key) : CDS2_format("%s\n", a->message);
            CODESYSTEQWRITER_putActionStart(16, SRC_KIND_CO, "$BS512_alarmmsg", SRC_KIND_STRING, text.c_str(),
                                            REPAINT);
            CODESYSTEQWRITER_putExtraOperands(0, nullptr, nullptr);
            CODESYSTEQWRITER_putCondition(3, CDS2_format("$BS12_came[@CO_%s@]", state).c_str(), SRC_KIND_CO,
                                          "0", SRC_KIND_STRING, 0, 0);
            CODESYSTEQWRITER_emitWriteAction(state, SRC_KIND_PPO, state, SRC_KIND_CO, REPAINT);
        }
        CODESYSTEQWRITER_emitConditionalWrite(3, "0", SRC_KIND_STRING, "$BS12_HideAlarmDlg", SRC_KIND_CO,
                                              "$BS512_alarmmsg", SRC_KIND_CO, "", SRC_KIND_STRING, REPAINT);
        CODESYSTEQWRITER_endActions();
    }
    CDS2_dialogTitle(rec, "Alarm");
    TEQ_EmitRecord *list = CDS2_dialogObject(5, 25, w - 10, h - 60);
    list->flags = (list->flags & ~uint32_t(TEQ_F_INTERIOR_MASK | TEQ_F_OUTLINE_MASK)) | 1u | (1u << 2);
    std::memset(list->fill, 255, 3);
    list->fontSize = 14;
    list->textKind1 = SRC_KIND_CO;
    STR_copy(list->text1, "$BS512_alarmmsg", sizeof list->text1);
    CODESYSTEQWRITER_emitFileviewer(list);
    static TEQ_ElementAction ok[2];
    ok[0] = TEQ_ElementAction{};
    ok[0].kind = TEQ_ACTION_WRITE, ok[0].destinationKind = SRC_KIND_CO, ok[0].sourceKind = SRC_KIND_STRING,
    ok[0].event = MOUSE_UP;
    STR_copy(ok[0].destination, "$BS512_alarmmsg", sizeof ok[0].destination);
    ok[1] = ok[0];
    STR_copy(ok[1].destination, "$BS12_HideAlarmDlg", sizeof ok[1].destination);
    STR_copy(ok[1].source, "1", sizeof ok[1].source);
    CDS2_dialogButton((w - 70) / 2, h - 30, 70, "OK", ok, 2);
    CDS2_dialogEnd(rec);
}
