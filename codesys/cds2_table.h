// CODESYS V2 array tables, and the column information that the pre-parse gathers for array and
// alarm tables (a table is laid out when its column list starts, before its columns are read).
#pragma once

#include <cstdint>
#include <functional>

struct CDS2_SubHandler;
struct TEQ_EmitRecord;
struct TEQ_RecordCondition;

constexpr int CDS2_TABLE_COLUMNS = 64; // columns a table keeps information of
// Tables open inside one another at most (a table in a column of a table): each level repeats the
// one inside for every row it shows, up to 256 times, so a table inside that one is left out
// (logged) rather than multiplying a page by 256 once more.
constexpr int CDS2_TABLE_NESTING = 2;

struct CDS2_TableInfo {
    int16_t number;                        // the table's place on the page, from 1
    int16_t columns;                       // columns listed
    int16_t width[CDS2_TABLE_COLUMNS];     // "column-size"
    uint8_t alignment[CDS2_TABLE_COLUMNS]; // 0 left, 1 centre, 2 right
    uint8_t alarm;                         // an alarm table's (else an array table's)
    int32_t firstColumn;                   // page-wide number of its first column, from 1
    CDS2_TableInfo *next;
};

void CDS2_resetTables(); // a page's pre-parse begins (heap 3 was cleared)
// The next table's information in the conversion pass, in page order among the tables of its
// kind (alarm 1: alarm tables, 0: array tables), so that one kind's converter never takes the
// other's; null (logged) when the conversion meets more tables than the pre-parse did.
const CDS2_TableInfo *CDS2_nextTableInfo(int alarm);
int CDS2_tablesOpen(); // array tables being converted (a nested one inside a column's copies)
// The sub-handler of a table nested deeper than CDS2_TABLE_NESTING: reads its element to the end
// and writes nothing (logged).
const CDS2_SubHandler *CDS2_leftOutTable(const char *type);

// Horizontal scrolling of a table's columns, shared by array tables (kind "tbl") and alarm
// tables (kind "atbl"): the first visible column of table t is kept in "$BS12_<kind>ColInd.<t>",
// and for every first visible column c the containers "$BS12_<kind>HSxOff[c].<t>" (how far the
// columns move left) and "$BS12_<kind>HSwOff[c][k].<t>" (how much column k narrows: wholly
// for the columns before c and those beyond the table, partly for the last one shown) move and
// size every column's objects. widths are the columns' widths on the page.
int CDS2_columnsShown(const int *widths, int columns, int room); // the first columns that fit whole
// How a table's rows and columns fit and which bars it needs (array and alarm tables alike). A
// horizontal bar takes its height from the rows, a vertical bar its width from the columns' room.
struct CDS2_TableFit {
    int rows;         // rows shown
    int columnsShown; // the first columns that fit whole
    int room;         // the columns' width beside the row header and the vertical bar
    bool verticalBar, horizontalBar;
};
// rowsIn: the rows shown in a height; rowCount: the rows to show; width: beside the row header;
// bar: the bars' thickness.
CDS2_TableFit CDS2_fitTable(const std::function<int(int)> &rowsIn, int rowCount, int height, int width,
                            const int *widths, int columns, int bar);
// The value inits of the offsets (columns × (columns + 1) actions, inside an open event object);
// overlap: how much wider than its column a cell is written.
void CDS2_emitColumnOffsets(const char *kind, int table, const int *widths, int columns, int room, int overlap);
// An object's two repaints that move and size it with column k's containers; returns 2.
int CDS2_putColumnMove(const char *kind, int table, int column);
// A table's own integer bar (mapped rectangle) over a container between two constant bounds;
// with a blocking condition it takes no input while that holds.
void CDS2_buildTableBar(TEQ_EmitRecord *record, const char *value, int lower, int upper, int x, int y, int width,
                        int height, bool horizontal, const TEQ_RecordCondition *blocked = nullptr);
