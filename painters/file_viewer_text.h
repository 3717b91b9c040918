// File viewer text format and row layout: a text shown as a table. Rows end with a line
// feed, cells are separated by tabulators, "#!" rows are comments, a "#sp;" row sets the
// column positions in percent, "#sbc;R,G,B" and "#sfc;R,G,B" colour a row's background and
// text, and backslash escapes ("\n", "\t", "\r", "\\") and the characters U+00A2 and U+00A7
// (line feed and tabulator) let one value hold a whole table. The viewer, the drop-down
// list's item file and the alarm lists all read text through here.
#pragma once

#include <cstdint>

struct FC_Font;

constexpr int FV_MAX_COLUMNS = 40;
constexpr int FV_MAX_MULTI = 31;   // rows of a multi-selection
constexpr int FV_CELL_SIZE = 256;  // a cell's text: at most 255 bytes
constexpr int FV_LINE_SIZE = 8192; // a file's line: at most 8191 bytes are drawn
constexpr int FV_NO_PENDING = -2;  // the escaped reader holds no character read ahead
constexpr int32_t FV_SELECTION_STALE = -99;

// The layout of one viewer: what its text holds, where it is scrolled and where it draws.
// Row numbers are 32-bit throughout, like the row count.
struct FV_Layout {
    int32_t rows;                      // data rows of the text
    int16_t columns;                   // most cells in a data row, at most 40
    int16_t colPos[FV_MAX_COLUMNS];    // left edge of each column in percent; -1 not set
    int32_t firstVisible;              // scroll position
    int16_t visibleRows;               // rows that fit, fewer when the text is shorter
    int16_t cursor;                    // selected row relative to firstVisible; -1 none
    uint8_t multiCount;                // rows in the multi-selection
    int32_t multi[FV_MAX_MULTI];       // their row numbers
    uint8_t rowsPerItem;               // text lines per row; 0 counts as 1
    uint8_t inset;                     // rows start at x + inset, y + inset
    int16_t textWidth;                 // width of the rows (without the scroll bar)
    uint8_t raw, wrap, multiSelect;    // no escapes; flowing text; several rows selectable
    int32_t lastSelection;             // last selection written; FV_SELECTION_STALE, -1 none
    // Where and how the rows are drawn (set by the owner before each drawing).
    int16_t x, y, width, height;       // the object's rectangle
    const FC_Font *font;
    uint32_t textColour;               // default row text colour
    uint8_t textAlpha;
    uint32_t selectedBack, selectedText; // a selected row: filled and written in these
};

// A buffered reader of a RAM-disk or local file that knows the offset it reached, so that
// rows can be found again from a kept index.
struct FV_Reader {
    int handle = -1;
    int64_t pos = 0;  // file offset of the next byte the reader takes from its buffer
    int32_t fill = 0, at = 0;
    int pending = FV_NO_PENDING; // a character read ahead by the escape decoding
    uint8_t raw = 0;             // 1: no escapes
    unsigned char buffer[4096];
};

// ---- Reading --------------------------------------------------------------------------------------
int FV_readerOpen(FV_Reader *r, const char *name, int raw); // 1, 0 when the file cannot be opened
void FV_readerClose(FV_Reader *r);
int FV_readerSeek(FV_Reader *r, int64_t offset); // 1, 0 when the file cannot seek
int FV_getcRaw(FV_Reader *r);                    // next byte, -1 at the end
// Next character with the escapes decoded ("\0" gives a NUL as well); a character read
// ahead waits in the pending slot. -1 at the end.
int FV_getcEscaped(FV_Reader *r);
int FV_getc(FV_Reader *r); // escaped unless the reader is raw
// One line without its line feed (a carriage return before it dropped) into out, cut at size - 1
// bytes (the rest of the line is skipped); its full length, or -1 at the end of the file.
int FV_readLine(FV_Reader *r, char *out, int size);

// 1 when a file name made from a value may be opened: a relative name (under the HMI folder or
// the controller's) or a RAM-disk name "RA://"; no absolute path, drive letter or ".." segment.
int FV_confinedName(const char *name);
// 1 for a row of cells; 0 for a mark-up row ("#!" comment, "#sp;" column positions).
int FV_isDataRow(const char *row, int32_t len);

// ---- The text format -------------------------------------------------------------------------------
constexpr int FV_UNESCAPE_BACKSLASH = 1, FV_UNESCAPE_LF = 2, FV_UNESCAPE_TAB = 4;
constexpr int FV_UNESCAPE_ALL = FV_UNESCAPE_BACKSLASH | FV_UNESCAPE_LF | FV_UNESCAPE_TAB;
void FV_unescape(char *text, int flags); // in place
// Applies a "#sp;" row. 0 for a data row, 1 for a comment or "#sp;" row, -1 when forty or more
// positions are given.
int FV_parseColumns(FV_Layout *l, const char *row);
void FV_initContext(FV_Layout *l); // counts and column positions cleared; scrolling and selection kept
// Reads a text (unescaped in place unless raw): row count, column count, "#sp;" positions, even
// positions when none were given. The selection becomes stale when the row count changed.
void FV_parseText(FV_Layout *l, char *text);
// The same for a file, kept open in the reader for FV_loadVisibleRows. What was found is kept with
// an index of row offsets while the file stays unchanged, so that a viewer redrawn on every cycle
// neither re-reads the file nor reads it from its start to reach the rows it shows. 0 when the
// file cannot be opened (the layout is reset).
int FV_scanFile(FV_Layout *l, FV_Reader *r, const char *name);
void FV_forgetFile(const FV_Layout *l); // drops the kept index of that layout

// ---- Drawing ---------------------------------------------------------------------------------------
int32_t FV_rowHeight(const FV_Layout *l);
int32_t FV_innerHeight(const FV_Layout *l);
void FV_drawRow(FV_Layout *l, const char *row, int32_t length, int32_t r);
void FV_drawRows(FV_Layout *l, const char *text);
void FV_loadVisibleRows(FV_Layout *l, FV_Reader *r); // from the reader FV_scanFile opened
void FV_wrapDraw(FV_Layout *l, const char *text);     // flowing text, broken at spaces, '+', '-', '/'
void FV_wrapDrawFile(FV_Layout *l, const char *name);
// One cell of a text (column -1: the whole row) into out (FV_CELL_SIZE bytes); row counts data rows.
// 1, or 0 (out empty) when the row or column does not exist.
int FV_getCellText(const FV_Layout *l, const char *text, char *out, int32_t row, int32_t column);
int FV_getFileCellText(const FV_Layout *l, const char *name, char *out, int32_t row, int32_t column);
