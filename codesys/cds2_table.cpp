// CODESYS V2 array tables: the column pre-parser (array and alarm tables) and the conversion of
// an "array-table" into a background, row and column headers, one text field per visible cell,
// scroll bars and an event object that keeps the horizontal scroll offsets.
//
// A cell names its array element through the first visible row: "arr[3+@COFF_$BS12_tblRowInd.1@]"
// is element 3 of the rows shown, and the value client resolves the name at every poll.
#include "codesys/cds2_table.h"

#include "codesys/cds2.h"
#include "codesys/cds2_client.h"
#include "codesys/cds2_complex.h"
#include "codesys/cds2_elements.h"
#include "codesys/cds2_import.h"
#include "codesys/cds2_numbers.h"
#include "codesys/cds2_properties.h"
#include "codesys/cds2_scrollbar.h"
#include "codesys/cds2_text_display.h"
#include "codesys/teq_writer.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "engine/repaint_types.h"
#include "foundation/engine_lock.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/symbols.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kTraceProgress = 0x10000; // "debug.flags"
constexpr int kRowHeader = 40;
constexpr int kMaxRowsShown = 256; // text fields per column
constexpr uint8_t kHeaderGrey[3] = {212, 208, 200};
constexpr const char *kArrayKind = "tbl"; // the array tables' scrolling containers

bool isTag(const char *tag, const char *name) {
    return CDS2_isTag(tag, name) != 0;
}

bool isTrue(const char *text) {
    return STR_equalNoCase(text, "true");
}

// The tag name of the newest tag text.
void currentTag(char *out, int size) {
    CDS2_tagName(out, size, CDS_scratchGet(0));
}

uint8_t alignmentOf(const char *text) {
    if (STR_equalNoCase(text, "center")) return 1;
    if (STR_equalNoCase(text, "right")) return 2;
    return 0;
}

std::string fmt(const char *format, int a, int b = 0, int c = 0) {
    char out[160];
    std::snprintf(out, sizeof out, format, a, b, c);
    return out;
}

// ---- Column information (pre-parse) ------------------------------------------------------------------

// Where a column's content ends in the pre-parse: the frames and tables made so far and the last
// column number used (columns of tables inside it among them). The conversion goes on from there
// at the column's end, whatever the column took (its copies take the same frames and tables
// again, or none when no row is shown), and counts the table's next column from there.
struct ColumnSpan {
    int frameEnd, columnEnd;
    const CDS2_TableInfo *last[2]; // the last table of each kind so far, null none
};

// A table being pre-parsed. Tables nested in an array table's column are pre-parsed in page
// order inside the enclosing one's, as the conversion takes their information.
struct Preparse {
    CDS2_TableInfo *current; // from its column list's start to its end
    int alarm;               // an alarm table (its columns keep no elements)
    int nested;              // elements open inside it
    int inColumn;
    int column;              // page-wide number of the column being read
    int references;          // CDS2_referenceDepth() where it began
};

struct Infos {
    CDS2_TableInfo *head, *tail;
    const CDS2_TableInfo *lastOfKind[2];
    int count;
    const CDS2_TableInfo *taken[2]; // the last one the conversion took, by kind
    int takenAny[2];
    Preparse open[CDS2_TABLE_NESTING];
    int depth;          // tables open
    int leftOut;        // elements open inside a table nested too deeply, 0 none
    int leftOutRefs;    // CDS2_referenceDepth() where it began
    int columnNumber;   // columns of the page so far
    std::vector<ColumnSpan> spans; // by column number - 1
};
Infos g_infos;

void logInfos() {
    if (QP_Settings.debug_level <= 0 && !(OEM_debugFlags() & kTraceProgress)) return;
    LOG_printInt(0, "\nTable list size: %d\n", g_infos.count);
    for (const CDS2_TableInfo *t = g_infos.head; t; t = t->next) {
        LOG_printInt(0, " Table ID: %hd", t->number);
        LOG_printInt(0, ", m_nrOfColumns: %hd\n", t->columns);
        for (int i = 0; i < t->columns && i < CDS2_TABLE_COLUMNS; i++) {
            static constexpr const char *kForms[3] = {"|%hd  ", "| %hd ", "|  %hd"};
            LOG_printInt(0, kForms[t->alignment[i] % 3], t->width[i]);
        }
        LOG_printStr(0, "|\n", nullptr);
    }
}

// The innermost table; a table whose file ended before it did (a cut-off reference) ends with it.
Preparse &preparsed() {
    const int references = CDS2_referenceDepth();
    while (g_infos.depth > 1 && g_infos.open[g_infos.depth - 1].references > references) g_infos.depth--;
    if (g_infos.leftOut > 0 && g_infos.leftOutRefs > references) g_infos.leftOut = 0;
    return g_infos.open[std::max(0, g_infos.depth - 1)];
}

void openPreparse(int alarm) {
    Preparse &p = g_infos.open[g_infos.depth++];
    p = Preparse{};
    p.alarm = alarm;
    p.references = CDS2_referenceDepth();
}

// The element type a tag opens, or null.
const CDS2_ElementType *elementOf(const char *tag) {
    if (!isTag(tag, "element")) return nullptr;
    char name[32];
    CDS_attributeValue(tag, 0, name, sizeof name);
    return CDS2_elementType(name);
}

bool isAlarmTable(const char *type) {
    return STR_equalNoCase(type, "alarm-table");
}

// Elements nested in an array table's column reach the import's pre-parse, so that the groups
// and references among them get their frames in page order, as the conversion takes them.
int passNested(const Preparse &p) {
    return p.inColumn && p.current && !p.alarm ? 1 : 0;
}

int preStart(XR_Reader *, const char *tag) {
    Preparse &p = preparsed();
    if (g_infos.leftOut > 0) {
        if (isTag(tag, "element")) g_infos.leftOut++;
        return 0;
    }
    if (CDS2_nestedStart(&p.nested, tag)) {
        if (!passNested(p)) return 0;
        const CDS2_ElementType *type = elementOf(tag);
        if (type && type->preparse) { // a table in the column
            if (g_infos.depth >= CDS2_TABLE_NESTING) {
                g_infos.leftOut = 1;
                g_infos.leftOutRefs = CDS2_referenceDepth();
                return 0;
            }
            openPreparse(isAlarmTable(type->name));
        }
        return 1;
    }
    if (isTag(tag, "column-list")) {
        auto *t = static_cast<CDS2_TableInfo *>(MU_allocHeap3(sizeof(CDS2_TableInfo)));
        if (t) {
            std::memset(t, 0, sizeof *t);
            t->number = int16_t(std::min(++g_infos.count, int(INT16_MAX)));
            t->alarm = uint8_t(p.alarm);
            t->firstColumn = g_infos.columnNumber + 1;
            if (g_infos.tail) g_infos.tail->next = t;
            else g_infos.head = t;
            g_infos.tail = t;
            g_infos.lastOfKind[t->alarm ? 1 : 0] = t;
        }
        p.current = t;
        return 0;
    }
    if (isTag(tag, "column") || isTag(tag, "alarm-column")) {
        p.inColumn = 1;
        p.column = ++g_infos.columnNumber;
        if (p.current && p.current->columns < INT16_MAX) p.current->columns++;
        return 0;
    }
    return p.current ? 0 : 1;
}

int preText(XR_Reader *, const char *text) {
    Preparse &p = preparsed();
    if (g_infos.leftOut > 0) return 0;
    if (p.nested > 0) return passNested(p);
    CDS2_TableInfo *t = p.current;
    if (!t) return 1;
    const int k = t->columns - 1;
    if (!p.inColumn || k < 0 || k >= CDS2_TABLE_COLUMNS) return 0;
    char tag[32];
    currentTag(tag, sizeof tag);
    if (STR_equal(tag, "column-size")) {
        // Clamped into a page's sizes; the conversion pass logs a text that is no number.
        int64_t width = 0;
        if (CDS2_readInteger(text, 0, CDS2_MAX_PIXELS, &width) != CDS2_NUM_NONE) t->width[k] = int16_t(width);
    }
    else if (STR_equal(tag, "text-align-horz")) {
        char value[16];
        STR_copy(value, text, sizeof value);
        t->alignment[k] = alignmentOf(STR_trim(value));
    }
    return 0;
}

int preEnd(XR_Reader *, const char *tag) {
    Preparse &p = preparsed();
    if (g_infos.leftOut > 0) {
        if (isTag(tag, "element") && --g_infos.leftOut == 0) CDS2_nestedEnd(&p.nested, tag);
        return 0;
    }
    if (CDS2_nestedEnd(&p.nested, tag)) return passNested(p);
    if (isTag(tag, "element")) { // the table's own end
        p.current = nullptr;
        if (g_infos.depth > 1) { // a nested table: the import saw it start in the enclosing column
            g_infos.depth--;
            CDS2_nestedEnd(&g_infos.open[g_infos.depth - 1].nested, tag);
            return 1;
        }
        g_infos.depth = 0;
        logInfos();
        return 2;
    }
    if ((isTag(tag, "column") || isTag(tag, "alarm-column")) && p.inColumn) {
        p.inColumn = 0;
        if (p.column > 0) {
            if (int(g_infos.spans.size()) < p.column) g_infos.spans.resize(size_t(p.column));
            g_infos.spans[size_t(p.column - 1)] = {CDS2_frameCount(), g_infos.columnNumber,
                                                   {g_infos.lastOfKind[0], g_infos.lastOfKind[1]}};
        }
    }
    if (isTag(tag, "column-list")) p.current = nullptr;
    return p.current ? 0 : 1;
}

constexpr CDS2_SubHandler kPreparser = {preStart, preText, preEnd};

// The conversion's place among the tables' information, by kind.
struct InfoCursor {
    const CDS2_TableInfo *taken[2];
    int takenAny[2];
};

InfoCursor infoCursor() {
    return {{g_infos.taken[0], g_infos.taken[1]}, {g_infos.takenAny[0], g_infos.takenAny[1]}};
}

void setInfoCursor(const InfoCursor &c) {
    for (int k = 0; k < 2; k++) g_infos.taken[k] = c.taken[k], g_infos.takenAny[k] = c.takenAny[k];
}

// The conversion goes on after the column's content: frames, tables and columns.
int passColumn(int column) {
    if (column <= 0 || column > int(g_infos.spans.size())) return 0;
    const ColumnSpan &span = g_infos.spans[size_t(column - 1)];
    CDS2_passFrames(span.frameEnd);
    setInfoCursor({{span.last[0], span.last[1]}, {span.last[0] != nullptr, span.last[1] != nullptr}});
    return span.columnEnd + 1;
}

// A table nested deeper than the tables' bound: its element is read to its end and left out.
int g_leftOutNested;

int leftOutStart(XR_Reader *, const char *tag) {
    CDS2_nestedStart(&g_leftOutNested, tag);
    return 0;
}

int leftOutText(XR_Reader *, const char *) {
    return 0;
}

int leftOutEnd(XR_Reader *, const char *tag) {
    if (CDS2_nestedEnd(&g_leftOutNested, tag)) return 0;
    return isTag(tag, "element") ? 2 : 0;
}

constexpr CDS2_SubHandler kLeftOut = {leftOutStart, leftOutText, leftOutEnd};

// ---- Array table (conversion) --------------------------------------------------------------------------

enum : uint32_t {
    kFirstColumn = 1u << 0,
    kFirstRow = 1u << 1,
    kForceRow = 1u << 2,
    kForceColumn = 1u << 3,
};

struct Column {
    char text[64];
    int width;
    char expression[96]; // "INDEX" stands for the array index
    int useAlignment;
    int alignment;       // its own "text-align-horz", -1 none
};

struct Table {
    int16_t x, y, width, height;
    uint32_t flags;
    int rowSize, rowCount, lowerBound, lowerColumnBound, sliderSize;
    int visibleRows, visibleColumns, rowHeader, cellsWidth;
    bool verticalBar, horizontalBar;
    int textId;
    uint8_t selection[3];
    bool hasSelection;
    char array[96], xSelection[96], ySelection[96];
    int number; // t
    const CDS2_TableInfo *info;
    int columns; // from the information, or counted
    int column;  // columns emitted
    int columnNumber; // page-wide number of the column being read (from the pre-parse's count)
    int nextX;
    // Reading state.
    int nested;
    int inColumnList, inColumn;
    char property[64];
    Column current;
    int built;
    int rawRowSize;                      // before the frame's scaling: the rows' step in page units
    std::vector<CDS2_KeptEvent> kept;    // the elements nested in the current column
};
// The array tables being converted, innermost last: a table nested in a column is converted while
// the enclosing one builds that column's rows.
Table g_tables[CDS2_TABLE_NESTING];
int g_open; // tables open

Table &table() {
    return g_tables[std::max(0, g_open - 1)];
}

double scaleX() {
    const CDS2_Frame *f = CDS2_currentFrame();
    return f ? f->teq.xScale / 1000.0 : 1.0;
}
double scaleY() {
    const CDS2_Frame *f = CDS2_currentFrame();
    return f ? f->teq.yScale / 1000.0 : 1.0;
}

int columnWidth(int k) {
    if (!table().info || k < 0 || k >= table().info->columns || k >= CDS2_TABLE_COLUMNS) return 0;
    return int(std::lround(table().info->width[k] * scaleX()));
}

// Replaces the whole word "index" (the expression is lower case) by text.
std::string withIndex(const char *expression, const std::string &text) {
    std::string s = expression;
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t at = s.find("index"); at != std::string::npos; at = s.find("index", at)) {
        const bool alone = (at == 0 || !word(s[at - 1])) && (at + 5 >= s.size() || !word(s[at + 5]));
        if (!alone) {
            at += 5;
            continue;
        }
        s.replace(at, 5, text);
        at += text.size();
    }
    return s;
}

std::string rowText(int row) {
    return fmt("%d+@COFF_$BS12_tblRowInd.%d@", row, table().number);
}

// The symbol entries of the array's elements beyond the first two, by the first two's stride.
void addElementSymbols(const char *expression) {
    const int lb = table().lowerBound;
    const std::string first = withIndex(expression, std::to_string(lb));
    const std::string second = withIndex(expression, std::to_string(lb + 1));
    if (first == expression) return;
    ENG_Guard lock;
    const TcrEntry *a = TCR_findBySymbol(first.c_str()), *b = TCR_findBySymbol(second.c_str());
    int p[4], q[4];
    if (!a || !b || !CDS2_readIntegers(a->address, 4, INT32_MIN, INT32_MAX, p) ||
        !CDS2_readIntegers(b->address, 4, INT32_MIN, INT32_MAX, q))
        return;
    const long long stride = (long long)q[1] - p[1];
    const int last = std::min(lb + table().rowCount - 1, lb + 65535);
    for (int index = lb + 2; index <= last; index++) {
        const std::string name = withIndex(expression, std::to_string(index));
        if (TCR_findBySymbol(name.c_str())) continue;
        const long long offset = p[1] + (index - lb) * stride;
        if (offset < INT32_MIN || offset > INT32_MAX) break;
        char address[64];
        std::snprintf(address, sizeof address, "%d,%lld,%d,%d", p[0], offset, p[2], p[3]);
        CDS_addVariable(name.c_str(), address);
    }
}

// The same for a name with the row constant in place of the index.
void addRowSymbols(const std::string &name) {
    std::string s = name;
    for (size_t at = s.find("$rowconst$"); at != std::string::npos; at = s.find("$rowconst$", at)) s.replace(at, 10, "index");
    addElementSymbols(s.c_str());
}

void replaceAll(std::string &s, const char *what, const std::string &by) {
    const size_t n = std::strlen(what);
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + by.size())) s.replace(at, n, by);
}

// The row constant of a placeholder entry's replacement names array elements for every row.
void addReplacementRowSymbols(const std::string &tag) {
    const size_t at = tag.find("replacement=\"");
    if (at == std::string::npos) return;
    const size_t from = at + 13, to = tag.find('"', from);
    const std::string value = tag.substr(from, to == std::string::npos ? std::string::npos : to - from);
    if (value.find("$rowconst$") == std::string::npos) return;
    char name[96];
    CDS_variableName(name, sizeof name, value.c_str());
    addRowSymbols(name);
}

// Where each kept event of a column lies: its own (not inside an element nested in a table of the
// column, whose rows and columns that table puts in itself) and outside any group or reference of
// the column (what lies in one moves with its frame, the rest is moved a row down per copy).
struct KeptPlace {
    bool own, moves;
};

std::vector<KeptPlace> keptPlaces(const std::vector<CDS2_KeptEvent> &kept) {
    struct Open {
        bool frame, table;
    };
    std::vector<Open> open;
    std::vector<KeptPlace> places(kept.size());
    for (size_t i = 0; i < kept.size(); i++) {
        const CDS2_KeptEvent &e = kept[i];
        const bool element = isTag(e.text.c_str(), "element");
        if (e.kind == 0 && element) {
            const CDS2_ElementType *type = elementOf(e.text.c_str());
            open.push_back({type && (type->kind == CDS2_KIND_GROUP || type->kind == CDS2_KIND_REFERENCE),
                            type && type->preparse});
        }
        bool inTable = false, inFrame = false; // among the elements around the innermost one
        for (size_t k = 0; k + 1 < open.size(); k++) {
            inTable = inTable || open[k].table;
            inFrame = inFrame || open[k].frame;
        }
        places[i] = {!inTable, !inFrame};
        if (e.kind == 2 && element && !open.empty()) open.pop_back();
    }
    return places;
}

// The elements nested in a column, once for each row shown: the row constant stands for the
// row, the column constant for the column, and each copy lies a row further down. A table among
// them is converted with each copy and builds its own columns' copies meanwhile.
void buildNested(XR_Reader *reader, int k) {
    Table &t = table();
    std::vector<CDS2_KeptEvent> kept;
    kept.swap(t.kept);
    const std::vector<KeptPlace> places = keptPlaces(kept);
    for (size_t n = 0; n < kept.size(); n++) {
        CDS2_KeptEvent &e = kept[n];
        if (e.kind == 2 || !places[n].own) continue;
        replaceAll(e.text, "$colconst$", std::to_string(k + t.lowerColumnBound));
        if (e.text.find("$rowconst$") == std::string::npos) continue;
        if (e.kind == 0) {
            addReplacementRowSymbols(e.text);
            continue;
        }
        char name[96];
        CDS_variableName(name, sizeof name, e.text.c_str());
        addRowSymbols(name);
    }
    const int shift = t.rawRowSize;
    const int open = g_open;
    const InfoCursor cursor = infoCursor();
    CDS2_KeptFrames frames;
    for (int i = 0; i < t.visibleRows; i++) {
        std::vector<CDS2_KeptEvent> row = kept;
        std::string tag;
        for (size_t n = 0; n < row.size(); n++) {
            CDS2_KeptEvent &e = row[n];
            if (e.kind == 0) tag = e.text;
            if (e.kind == 2) continue;
            if (places[n].own) replaceAll(e.text, "$rowconst$", rowText(i));
            if (e.kind != 1 || !places[n].moves) continue;
            // Moved in 64 bits: the element's own reading refuses a place beyond the page.
            int v[4];
            const int64_t by = int64_t(i) * shift;
            if (isTag(tag.c_str(), "rect") && CDS2_readIntegers(e.text.c_str(), 4, INT32_MIN, INT32_MAX, v))
                e.text = std::to_string(v[0]) + "," + std::to_string(v[1] + by) + "," + std::to_string(v[2]) + "," +
                         std::to_string(v[3] + by);
            else if ((isTag(tag.c_str(), "point") || isTag(tag.c_str(), "center")) &&
                     CDS2_readIntegers(e.text.c_str(), 2, INT32_MIN, INT32_MAX, v))
                e.text = std::to_string(v[0]) + "," + std::to_string(v[1] + by);
        }
        // Every copy takes the same tables' information; a table a cut-off reference left open
        // ends with the copy.
        setInfoCursor(cursor);
        CDS2_convertKept(reader, row, i, i * shift, &frames);
        g_open = open;
    }
}

// ---- Writers of the cells' actions and looks ----

struct Cell {
    int row, column;
};

Cell g_cells[2]; // the cell being written (its record is written at once)

int writeSelect(void *arg) {
    const Cell &c = *static_cast<const Cell *>(arg);
    const Table &t = table();
    const bool both = !(t.flags & (kForceRow | kForceColumn)) || ((t.flags & kForceRow) && (t.flags & kForceColumn));
    int n = 0;
    if (both || (t.flags & kForceRow)) {
        const std::string y = t.ySelection[0] ? t.ySelection : fmt("$BS12_tblSelY.%d", t.number);
        CODESYSTEQWRITER_emitOperation("+", y.c_str(), t.ySelection[0] ? SRC_KIND_PPO : SRC_KIND_CO,
                                       std::to_string(c.row).c_str(), SRC_KIND_STRING,
                                       fmt("$BS12_tblRowInd.%d", t.number).c_str(), SRC_KIND_CO, MOUSE_DOWN);
        n++;
    }
    if (both || (t.flags & kForceColumn)) {
        const std::string x = t.xSelection[0] ? t.xSelection : fmt("$BS12_tblSelX.%d", t.number);
        CODESYSTEQWRITER_emitWriteAction(std::to_string(c.column + t.lowerColumnBound).c_str(),
                                         SRC_KIND_STRING, x.c_str(),
                                         t.xSelection[0] ? SRC_KIND_PPO : SRC_KIND_CO, MOUSE_DOWN);
        n++;
    }
    return n;
}

// The selected cell (or row, or column) in the selection colour.
void selectedCondition(const Cell &c) {
    const Table &t = table();
    const std::string y = t.ySelection[0] ? t.ySelection : fmt("$BS12_tblSelY.%d", t.number);
    const std::string x = t.xSelection[0] ? t.xSelection : fmt("$BS12_tblSelX.%d", t.number);
    const int yKind = t.ySelection[0] ? SRC_KIND_PPO : SRC_KIND_CO,
              xKind = t.xSelection[0] ? SRC_KIND_PPO : SRC_KIND_CO;
    const std::string row = rowText(c.row), column = std::to_string(c.column + t.lowerColumnBound);
    const bool rowOnly = (t.flags & kForceRow) && !(t.flags & kForceColumn);
    const bool columnOnly = (t.flags & kForceColumn) && !(t.flags & kForceRow);
    if (rowOnly) {
        CODESYSTEQWRITER_putCondition(1, y.c_str(), yKind, row.c_str(), SRC_KIND_LANG, 0, 0);
    } else if (columnOnly) {
        CODESYSTEQWRITER_putCondition(1, x.c_str(), xKind, column.c_str(), SRC_KIND_STRING, 0, 0);
    } else {
        CODESYSTEQWRITER_putActionHeader(1);
        CODESYSTEQWRITER_putComparisonLeaf(1, yKind, y.c_str(), SRC_KIND_LANG, row.c_str());
        CODESYSTEQWRITER_putComparisonLeaf(1, xKind, x.c_str(), SRC_KIND_STRING, column.c_str());
    }
}

int writeCellLook(void *arg) {
    const Cell &c = *static_cast<const Cell *>(arg);
    const Table &t = table();
    int n = 0;
    if (t.hasSelection) {
        CODESYSTEQWRITER_putRepaint(RP_INTERIOR, SRC_KIND_STRING, "");
        selectedCondition(c);
        char colour[16];
        std::snprintf(colour, sizeof colour, "#%.2x%.2x%.2x", t.selection[0], t.selection[1], t.selection[2]);
        CODESYSTEQWRITER_putRepaint(RP_INTERIOR_COLOUR, SRC_KIND_STRING, colour);
        selectedCondition(c);
        n += 2;
    }
    if (t.horizontalBar && c.column < t.columns) n += CDS2_putColumnMove(kArrayKind, t.number, c.column);
    return n;
}

// A header moves with its column.
int writeHeaderMove(void *arg) {
    const bool keep = table().hasSelection;
    table().hasSelection = false;
    const int n = writeCellLook(arg);
    table().hasSelection = keep;
    return n;
}

// ---- Building ----

// At the start of "column-list": the layout, background, offsets and row headers.
void buildFrame(TEQ_EmitRecord &r) {
    CDS_Session *s = CDS_session();
    Table &t = table();
    if (!s) return;
    t.built = 1;
    CDS2_emitDynamicProperties();
    t.rowHeader = (t.flags & kFirstColumn) ? kRowHeader : 0;
    t.info = CDS2_nextTableInfo(0);
    t.columnNumber = t.info ? t.info->firstColumn : 0;
    t.columns = t.info ? std::min<int>(t.info->columns, CDS2_TABLE_COLUMNS) : 0;
    t.x = r.x, t.y = r.y, t.width = r.width, t.height = r.height;
    CDS2_mapRect(&t.x, &t.y, &t.width, &t.height);
    const double sx = scaleX(), sy = scaleY();
    t.rawRowSize = t.rowSize;
    t.rowSize = std::max(1, int(std::lround(t.rowSize * sy)));
    t.sliderSize = std::max(0, int(std::lround(t.sliderSize * sx)));
    t.number = ++s->tables;

    // Rows first (without the header row), then the columns beside the row header and a bar.
    auto rowsIn = [&](int height) {
        int rows = height / t.rowSize - ((t.flags & kFirstRow) ? 1 : 0);
        return std::clamp(rows, 0, std::min(std::max(0, t.rowCount), kMaxRowsShown));
    };
    int widths[CDS2_TABLE_COLUMNS];
    for (int k = 0; k < t.columns; k++) widths[k] = columnWidth(k);
    const CDS2_TableFit fit =
        CDS2_fitTable(rowsIn, t.rowCount, t.height, t.width - t.rowHeader, widths, t.columns, t.sliderSize);
    t.visibleRows = fit.rows;
    t.cellsWidth = fit.room;
    t.visibleColumns = fit.columnsShown;
    t.verticalBar = fit.verticalBar;
    t.horizontalBar = fit.horizontalBar;

    TEQ_EmitRecord *bg = CDS2_partRecord(&r);
    bg->x = t.x, bg->y = t.y, bg->width = t.width, bg->height = t.height;
    CODESYSTEQWRITER_emitRectangle(bg);

    // The columns' offsets and widths for every first visible column c, then the first row and
    // column shown.
    const int n = t.columns;
    const int actions = 2 + (t.horizontalBar ? n * (n + 1) : 0);
    CODESYSTEQWRITER_emitEventP(actions, t.x, t.y, 0);
    if (t.horizontalBar) CDS2_emitColumnOffsets(kArrayKind, t.number, widths, n, t.cellsWidth, 1);
    CODESYSTEQWRITER_emitValueInit(fmt("$BS12_tblColInd.%d", t.number).c_str(), "0");
    CODESYSTEQWRITER_emitValueInit(fmt("$BS12_tblRowInd.%d", t.number).c_str(), std::to_string(t.lowerBound).c_str());
    CODESYSTEQWRITER_endActions();

    const int top = t.y + ((t.flags & kFirstRow) ? t.rowSize : 0);
    if (t.flags & kFirstColumn) {
        if (t.flags & kFirstRow) {
            TEQ_EmitRecord *corner = CDS2_partRecord(&r);
            corner->x = t.x, corner->y = t.y, corner->width = int16_t(t.rowHeader), corner->height = int16_t(t.rowSize);
            std::memcpy(corner->fill, kHeaderGrey, 3);
            corner->textKind1 = SRC_KIND_STRING;
            corner->flags |= TEQ_F_NO_DEFAULT_ACTION;
            CODESYSTEQWRITER_emitButton(corner);
        }
        for (int i = 0; i < t.visibleRows; i++) {
            TEQ_EmitRecord *h = CDS2_partRecord(&r);
            h->x = t.x, h->y = int16_t(top + i * t.rowSize);
            h->width = int16_t(t.rowHeader), h->height = int16_t(t.rowSize);
            std::memcpy(h->fill, kHeaderGrey, 3);
            h->textKind1 = SRC_KIND_LANG; // resolves its placeholder to the row's index
            STR_copy(h->text1, rowText(i).c_str(), sizeof h->text1);
            h->alignment = 3;
            h->flags |= TEQ_F_NO_DEFAULT_ACTION;
            CODESYSTEQWRITER_emitButton(h);
        }
    }
    t.nextX = t.x + t.rowHeader;
}

// At the end of each "column": its symbols, cells and header.
void buildColumn(TEQ_EmitRecord &r) {
    Table &t = table();
    const Column &c = t.current;
    const int k = t.column++;
    int width = t.info && k < t.columns ? columnWidth(k) : int(std::lround(c.width * scaleX()));
    const int advance = width;
    // A column beyond the kept ones has no offsets to move by: it shows what fits of it in place.
    const bool moves = t.horizontalBar && k < t.columns;
    if (!moves) width = std::min(width, t.x + t.rowHeader + t.cellsWidth - t.nextX);
    if (width <= 0) {
        t.nextX += advance - 1;
        return;
    }
    if (c.expression[0]) addElementSymbols(c.expression);
    const int top = t.y + ((t.flags & kFirstRow) ? t.rowSize : 0);
    int alignment = r.alignment;
    if (c.useAlignment && c.alignment >= 0) alignment = c.alignment == 1 ? 2 : c.alignment == 2 ? 4 : 0;
    else if (t.info && k < CDS2_TABLE_COLUMNS && c.useAlignment)
        alignment = t.info->alignment[k] == 1 ? 2 : t.info->alignment[k] == 2 ? 4 : 0;
    for (int i = 0; i < t.visibleRows && c.expression[0]; i++) {
        TEQ_EmitRecord *cell = CDS2_partRecord(&r);
        cell->x = int16_t(t.nextX), cell->y = int16_t(top + i * t.rowSize);
        cell->width = int16_t(width + 1), cell->height = int16_t(t.rowSize + 1);
        cell->textKind1 = SRC_KIND_PPO;
        STR_copy(cell->text1, withIndex(c.expression, rowText(i)).c_str(), sizeof cell->text1);
        cell->alignment = uint8_t(alignment | 1);
        if (cell->fontSize == 3) cell->fontSize = 12;
        g_cells[0] = {i, k};
        cell->specialActionCount = 1;
        cell->specialActions = writeSelect;
        cell->specialActionsArg = &g_cells[0];
        cell->specialRepaintCount = t.hasSelection || t.horizontalBar ? 1 : 0;
        cell->specialRepaints = writeCellLook;
        cell->specialRepaintsArg = &g_cells[0];
        if (moves) cell->flags |= TEQ_F_NOT_CLIPPED; // its offsets bring it into sight
        CODESYSTEQWRITER_emitTextfield(cell);
    }
    if (t.flags & kFirstRow) {
        // The header's text as the cell texts are made, borrowed from the element's record.
        const int kind1 = r.textKind1, kind2 = r.textKind2, formatKind = r.formatKind;
        std::string text1 = r.text1, format = r.format;
        r.textKind1 = r.textKind2 = 0;
        r.text1[0] = r.format[0] = 0;
        CDS2_cellText(c.text, k, t.textId);
        TEQ_EmitRecord *h = CDS2_partRecord(&r);
        h->textKind1 = r.textKind1;
        STR_copy(h->text1, r.text1, sizeof h->text1);
        STR_copy(h->format, r.format, sizeof h->format);
        h->formatKind = r.formatKind;
        r.textKind1 = kind1, r.textKind2 = kind2, r.formatKind = formatKind;
        STR_copy(r.text1, text1.c_str(), sizeof r.text1);
        STR_copy(r.format, format.c_str(), sizeof r.format);
        h->x = int16_t(t.nextX), h->y = t.y, h->width = int16_t(width + 1), h->height = int16_t(t.rowSize);
        std::memcpy(h->fill, kHeaderGrey, 3);
        h->alignment = 3;
        h->flags |= TEQ_F_NO_DEFAULT_ACTION;
        if (moves) h->flags |= TEQ_F_NOT_CLIPPED;
        if (t.horizontalBar) {
            g_cells[1] = {0, k};
            h->specialRepaintCount = 1;
            h->specialRepaints = writeHeaderMove;
            h->specialRepaintsArg = &g_cells[1];
        }
        CODESYSTEQWRITER_emitButton(h);
    }
    t.nextX += advance - 1;
}

// At the end of "column-list": the scroll bars and the corner between them.
void buildBars(TEQ_EmitRecord &r) {
    Table &t = table();
    const int s = t.sliderSize;
    if (t.verticalBar && s > 0)
        CDS2_buildTableBar(&r, fmt("$BS12_tblRowInd.%d", t.number).c_str(), t.rowCount + t.lowerBound - t.visibleRows,
                           t.lowerBound, t.x + t.width - s, t.y, s, t.height - (t.horizontalBar ? s : 0), false);
    if (t.horizontalBar && s > 0)
        CDS2_buildTableBar(&r, fmt("$BS12_tblColInd.%d", t.number).c_str(), 0, std::max(0, t.columns - t.visibleColumns),
                           t.x, t.y + t.height - s, t.width - (t.verticalBar ? s : 0), s, true);
    if (t.verticalBar && t.horizontalBar && s > 0) {
        TEQ_EmitRecord *corner = CDS2_partRecord(&r);
        corner->x = int16_t(t.x + t.width - s), corner->y = int16_t(t.y + t.height - s);
        corner->width = corner->height = int16_t(s);
        corner->flags = (corner->flags & ~uint32_t(TEQ_F_OUTLINE_MASK | TEQ_F_INTERIOR_MASK)) | 1u;
        std::memcpy(corner->fill, kHeaderGrey, 3);
        CODESYSTEQWRITER_emitRectangle(corner);
    }
}

int tableStart(XR_Reader *, const char *tag) {
    Table &t = table();
    if (t.inColumn && (t.nested > 0 || isTag(tag, "element"))) t.kept.push_back({0, tag});
    if (CDS2_nestedStart(&t.nested, tag)) return 0;
    if (isTag(tag, "column-list")) {
        t.inColumnList = 1;
        if (!t.built) {
            CDS_Work *w = CDS_work();
            if (w) buildFrame(w->record);
        }
        return 0;
    }
    if (t.inColumnList) {
        if (isTag(tag, "column")) {
            t.inColumn = 1;
            t.current = Column{};
            t.kept.clear();
            t.current.alignment = -1;
        }
        if (!isTag(tag, "expr") && !isTag(tag, "placeholder") && !isTag(tag, "var"))
            CDS2_tagName(t.property, sizeof t.property, tag);
        return 0;
    }
    if (!isTag(tag, "expr") && !isTag(tag, "var") && !isTag(tag, "const") && !isTag(tag, "op") &&
        !isTag(tag, "placeholder"))
        CDS2_tagName(t.property, sizeof t.property, tag);
    return 1;
}

// A number clamped into [lo, hi]; a text that is no number leaves the field and is logged.
void readClamped(const char *tag, const char *text, int lo, int hi, int *field) {
    int64_t v = 0;
    if (CDS2_readInteger(text, lo, hi, &v) == CDS2_NUM_NONE) return CDS2_logBadNumber(CDS2_elementOwner(), tag, text);
    *field = int(v);
}

int tableText(XR_Reader *, const char *text) {
    Table &t = table();
    if (t.nested > 0) {
        if (t.inColumn) t.kept.push_back({1, text});
        return 0;
    }
    char tag[32], value[96];
    currentTag(tag, sizeof tag);
    STR_copy(value, text, sizeof value);
    STR_trim(value);
    if (t.inColumnList) {
        if (!t.inColumn) return 0;
        Column &c = t.current;
        if (STR_equal(tag, "column-text")) STR_copy(c.text, text, sizeof c.text);
        else if (STR_equal(tag, "column-size")) readClamped(tag, value, 0, CDS2_MAX_PIXELS, &c.width);
        else if (STR_equal(tag, "use-column-alignment")) c.useAlignment = isTrue(value);
        else if (STR_equal(tag, "text-align-horz")) c.alignment = alignmentOf(value);
        else if ((STR_equal(tag, "placeholder") || STR_equal(tag, "var")) && STR_equal(t.property, "expr-column-var"))
            CDS_variableName(c.expression, sizeof c.expression, text);
        return 0;
    }
    // Counts and bounds are clamped into what the table can build; sizes are a page's.
    struct Number {
        const char *tag;
        int *field;
        int lo, hi;
    } const numbers[] = {{"row-size", &t.rowSize, 0, CDS2_MAX_PIXELS},
                         {"row-count", &t.rowCount, 0, 65535},
                         {"lower-bound", &t.lowerBound, -1000000, 1000000},
                         {"lower-column-bound", &t.lowerColumnBound, -1000000, 1000000},
                         {"slider-size", &t.sliderSize, 0, CDS2_MAX_PIXELS},
                         {"text-id", &t.textId, INT32_MIN, INT32_MAX}};
    for (const Number &n : numbers)
        if (STR_equal(tag, n.tag)) {
            readClamped(tag, value, n.lo, n.hi, n.field);
            return 0;
        }
    struct Flag {
        const char *tag;
        uint32_t bit;
    } const flags[] = {{"has-first-column", kFirstColumn},
                       {"has-first-row", kFirstRow},
                       {"has-force-select-row", kForceRow},
                       {"has-force-select-column", kForceColumn}};
    for (const Flag &f : flags)
        if (STR_equal(tag, f.tag)) {
            if (isTrue(value)) t.flags |= f.bit;
            else t.flags &= ~f.bit;
            return 0;
        }
    if (STR_equal(tag, "selection-color")) {
        int rgb[3];
        if (CDS2_readIntegers(value, 3, 0, 255, rgb)) {
            t.selection[0] = uint8_t(rgb[0]), t.selection[1] = uint8_t(rgb[1]), t.selection[2] = uint8_t(rgb[2]);
            t.hasSelection = true;
        } else {
            CDS2_logBadNumber(CDS2_elementOwner(), tag, value);
        }
        return 0;
    }
    if (STR_equal(tag, "var") || STR_equal(tag, "placeholder")) {
        if (STR_equal(t.property, "expr-table-var")) return CDS_variableName(t.array, sizeof t.array, text), 0;
        if (STR_equal(t.property, "expr-x-selection")) return CDS_variableName(t.xSelection, sizeof t.xSelection, text), 0;
        if (STR_equal(t.property, "expr-y-selection")) return CDS_variableName(t.ySelection, sizeof t.ySelection, text), 0;
    }
    return 1;
}

int tableEnd(XR_Reader *reader, const char *tag) {
    Table &t = table();
    if (t.inColumn && t.nested > 0) t.kept.push_back({2, tag});
    if (CDS2_nestedEnd(&t.nested, tag)) return 0;
    if (isTag(tag, "element")) {
        if (g_open > 0) g_open--;
        return 2;
    }
    CDS_Work *w = CDS_work();
    if (isTag(tag, "column") && t.inColumn) {
        t.inColumn = 0;
        if (w && t.built) {
            buildColumn(w->record);
            buildNested(reader, t.column - 1);
        }
        // Whatever was not converted (no rows shown, a table nested too deeply) gives its frames
        // and tables up.
        if (t.info) t.columnNumber = passColumn(t.columnNumber);
        t.kept.clear();
        return 0;
    }
    if (isTag(tag, "column-list")) {
        t.inColumnList = 0;
        if (w && t.built) buildBars(w->record);
        return 0;
    }
    return t.inColumnList ? 0 : 1;
}

constexpr CDS2_SubHandler kArrayTable = {tableStart, tableText, tableEnd};

} // namespace

int CDS2_columnsShown(const int *widths, int columns, int room) {
    int used = 0, n = 0;
    while (n < columns && used + widths[n] <= room) used += widths[n++];
    return n;
}

CDS2_TableFit CDS2_fitTable(const std::function<int(int)> &rowsIn, int rowCount, int height, int width,
                            const int *widths, int columns, int bar) {
    CDS2_TableFit f{};
    f.rows = rowsIn(height);
    f.verticalBar = f.rows < rowCount;
    auto fitColumns = [&]() {
        f.room = width - (f.verticalBar ? bar : 0);
        f.columnsShown = CDS2_columnsShown(widths, columns, f.room);
        f.horizontalBar = f.columnsShown < columns;
    };
    fitColumns();
    if (f.horizontalBar) {
        f.rows = rowsIn(height - bar);
        if (!f.verticalBar && f.rows < rowCount) {
            f.verticalBar = true;
            fitColumns();
        }
    }
    return f;
}

// Columns lie a width - 1 apart (their outlines overlap). A column out of sight narrows to
// nothing, the cells' overlap too, so that no outline of it is drawn beside the table.
void CDS2_emitColumnOffsets(const char *kind, int table, const int *widths, int columns, int room, int overlap) {
    char name[96];
    for (int c = 0; c < columns; c++) {
        int before = 0;
        for (int k = 0; k < c; k++) before += widths[k] - 1;
        std::snprintf(name, sizeof name, "$BS12_%sHSxOff[%d].%d", kind, c, table);
        CODESYSTEQWRITER_emitValueInit(name, std::to_string(-before).c_str());
        int left = room;
        for (int k = 0; k < columns; k++) {
            int shown = 0;
            if (k >= c && left > 0) {
                shown = std::min(widths[k], left);
                left -= widths[k] - 1;
            }
            std::snprintf(name, sizeof name, "$BS12_%sHSwOff[%d][%d].%d", kind, c, k, table);
            CODESYSTEQWRITER_emitValueInit(name, std::to_string(shown - widths[k] - (shown ? 0 : overlap)).c_str());
        }
    }
}

int CDS2_putColumnMove(const char *kind, int table, int column) {
    char x[128], w[128];
    std::snprintf(x, sizeof x, "$BS12_%sHSxOff[@COFF_$BS12_%sColInd.%d@].%d", kind, kind, table, table);
    std::snprintf(w, sizeof w, "$BS12_%sHSwOff[@COFF_$BS12_%sColInd.%d@][%d].%d", kind, kind, table, column, table);
    CODESYSTEQWRITER_putRepaint(RP_MOVE_X, SRC_KIND_CO, x);
    CODESYSTEQWRITER_putActionHeader(4);
    CODESYSTEQWRITER_putRepaint(RP_MOVE_WIDTH, SRC_KIND_CO, w);
    CODESYSTEQWRITER_putActionHeader(4);
    return 2;
}

void CDS2_buildTableBar(TEQ_EmitRecord *record, const char *value, int lower, int upper, int x, int y, int width,
                        int height, bool horizontal, const TEQ_RecordCondition *blocked) {
    CDS2_ScrollBar bar{};
    STR_copy(bar.value, value, sizeof bar.value);
    bar.valueKind = SRC_KIND_CO;
    std::snprintf(bar.lower, sizeof bar.lower, "%d", lower);
    std::snprintf(bar.upper, sizeof bar.upper, "%d", upper);
    bar.lowerKind = bar.upperKind = SRC_KIND_STRING;
    bar.x = int16_t(x), bar.y = int16_t(y), bar.width = int16_t(width), bar.height = int16_t(height);
    bar.flags = CDS2_SB_INTEGER | CDS2_SB_TABLE | (horizontal ? CDS2_SB_HORIZONTAL : 0u);
    bar.blocked = blocked;
    CDS2_buildScrollBar(record, &bar);
}

const CDS2_SubHandler *CDS2_tableColumnPreparser() {
    g_infos.depth = 0;
    g_infos.leftOut = 0;
    const CDS_Work *w = CDS_work();
    openPreparse(w && isAlarmTable(w->elementType) ? 1 : 0);
    return &kPreparser;
}

const CDS2_SubHandler *CDS2_arrayTableHandler() {
    if (g_open >= CDS2_TABLE_NESTING) return CDS2_leftOutTable("array-table");
    Table &t = g_tables[g_open++];
    t = Table{};
    t.rowSize = 20;
    return &kArrayTable;
}

int CDS2_tablesOpen() {
    return g_open;
}

const CDS2_SubHandler *CDS2_leftOutTable(const char *type) {
    LOG_error(0, "CDS: an %s element in a column of a table that lies in a table's column is left out\n", type);
    g_leftOutNested = 0;
    return &kLeftOut;
}

void CDS2_resetTables() {
    g_infos = Infos{};
    for (Table &t : g_tables) t = Table{};
    g_open = 0;
}

const CDS2_TableInfo *CDS2_nextTableInfo(int alarm) {
    const int k = alarm ? 1 : 0;
    const CDS2_TableInfo *next = g_infos.takenAny[k] ? (g_infos.taken[k] ? g_infos.taken[k]->next : nullptr) : g_infos.head;
    while (next && next->alarm != k) next = next->next;
    g_infos.takenAny[k] = 1;
    g_infos.taken[k] = next;
    if (!next) LOG_error(0, "CoDeSys: Critical Error in TableInfo\n", nullptr);
    return next;
}
