// File viewer text format and row layout.
#include "painters/file_viewer_text.h"

#include "foundation/log.h"
#include "foundation/ramdisk.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "graphics/fonts.h"
#include "graphics/primitives.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- Rows of a text in memory --------------------------------------------------------------------

struct Row {
    // Points into the caller's text and is not terminated at len, so a use that needs a C string
    // has to copy the row first, as countRow and FV_wrapDraw do.
    const char *p;
    int32_t len;
    bool hasLF;
};

// Row numbers count ROW_DATA rows alone. A ROW_COMMENT can still carry column positions ("#sp;"),
// while ROW_NONE goes into no count at all.
enum RowKind { ROW_DATA, ROW_COMMENT, ROW_NONE };

bool startsWith(const char *s, int32_t len, const char *prefix) {
    const int32_t n = static_cast<int32_t>(std::strlen(prefix));
    return len >= n && std::memcmp(s, prefix, static_cast<size_t>(n)) == 0;
}

// The next row of text from *pos (a carriage return before the line feed dropped); false at the end.
bool nextRow(const char *text, size_t *pos, Row *row) {
    const char *s = text + *pos;
    if (!*s) return false;
    // The text ends at its first NUL. *pos moves behind the line feed, so the value it held before
    // the call is the offset of this row's start; FV_parseText keeps such offsets as marks.
    const char *e = std::strchr(s, '\n');
    const size_t len = e ? static_cast<size_t>(e - s) : std::strlen(s);
    *pos += len + (e ? 1 : 0);
    row->p = s;
    row->len = static_cast<int32_t>(std::min<size_t>(len, INT32_MAX));
    row->hasLF = e != nullptr;
    if (row->len > 0 && s[row->len - 1] == '\r') --row->len;
    return true;
}

} // namespace

int FV_isDataRow(const char *row, int32_t len) {
    return startsWith(row, len, "#!") || startsWith(row, len, "#sp;") ? 0 : 1;
}

namespace {

// A last row without line feed counts only when it is not empty and is no mark-up.
RowKind kindOf(const char *s, int32_t len, bool hasLF) {
    // An empty row that ends in a line feed is still a data row. A last row that starts with '#'
    // needs its line feed, even when it is a coloured row with cells.
    if (!hasLF && (len == 0 || s[0] == '#')) return ROW_NONE;
    return FV_isDataRow(s, len) ? ROW_DATA : ROW_COMMENT;
}

int32_t cellsOf(const char *s, int32_t len) {
    // One more cell than tabulators: "a\tb\tc" gives 3 and an empty row gives 1.
    int32_t n = 1;
    for (int32_t i = 0; i < len; ++i) n += s[i] == '\t';
    return std::min(n, FV_MAX_COLUMNS);
}

void evenPositions(FV_Layout *l) {
    // colPos[0] is still -1 when no "#sp;" row set a position. Even positions need the final
    // column count, so this runs after the last row is counted.
    if (l->colPos[0] != -1) return;
    const int n = std::max<int>(l->columns, 1);
    // The division is done first and rounds down: 3 columns start at 0, 33 and 66 percent, and the
    // last one takes what is left. A text without rows still gets one column at 0.
    for (int k = 0; k < n && k < FV_MAX_COLUMNS; ++k) l->colPos[k] = static_cast<int16_t>(k * (100 / n));
}

// before must be read ahead of FV_initContext, which sets the row count to 0.
void noteRowCount(FV_Layout *l, int32_t before) {
    if (l->rows != before) l->lastSelection = FV_SELECTION_STALE;
}

// One data row or mark-up row of a text or file goes into the counts.
void countRow(FV_Layout *l, const char *s, int32_t len, RowKind kind) {
    if (kind == ROW_DATA) {
        ++l->rows;
        l->columns = static_cast<int16_t>(std::max<int32_t>(l->columns, cellsOf(s, len)));
    } else if (kind == ROW_COMMENT && startsWith(s, len, "#sp;")) {
        // FV_parseColumns needs a terminated row of its own: strtol skips white space, line feeds
        // included, so behind a trailing separator it would read on into the next row of the text.
        char row[FV_CELL_SIZE];
        const int32_t n = std::min<int32_t>(len, FV_CELL_SIZE - 1);
        std::memcpy(row, s, static_cast<size_t>(n));
        row[n] = 0;
        FV_parseColumns(l, row);
    }
}

// ---- Colour mark-up ----------------------------------------------------------------------------------

// Three numbers "R,G,B" from s (bounded by end), each clamped into 0..255; *after is behind them.
bool readRgb(const char *s, const char *end, uint32_t *colour, const char **after) {
    // Blanks are skipped before a number but not before a comma. *colour is written only after all
    // three numbers were read, so a failure leaves it as it was.
    int32_t v[3];
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            if (s >= end || *s != ',') return false;
            ++s;
        }
        while (s < end && *s == ' ') ++s;
        bool negative = false;
        if (s < end && (*s == '-' || *s == '+')) negative = *s++ == '-';
        if (s >= end || *s < '0' || *s > '9') return false;
        int64_t n = 0;
        while (s < end && *s >= '0' && *s <= '9') n = std::min<int64_t>(n * 10 + (*s++ - '0'), 100000);
        // "300,-5,16" becomes 255, 0 and 16, which packs to 255 + 0 + 16 * 65536 = 1048831, red in
        // the lowest byte.
        v[k] = negative ? 0 : static_cast<int32_t>(std::min<int64_t>(n, 255));
    }
    *colour = static_cast<uint32_t>(v[0]) + 256u * static_cast<uint32_t>(v[1]) + 65536u * static_cast<uint32_t>(v[2]);
    *after = s;
    return true;
}

struct Markup {
    bool back = false, fore = false;
    uint32_t backColour = 0, foreColour = 0;
    // Offset of the first byte that FV_drawRow splits into cells; 0 when the mark-up stays part of
    // the row.
    int32_t textStart = 0;
};

Markup markupOf(const char *s, int32_t len) {
    Markup m;
    const char *end = s + len, *at = s;
    const char *after;
    // Either form needs its numbers: if readRgb fails, nothing is stripped and the mark-up is
    // drawn as ordinary text.
    if (startsWith(s, len, "#sbc;") && readRgb(s + 5, end, &m.backColour, &after)) {
        m.back = true;
        // A '#' directly behind the background colour selects the form that keeps its mark-up, so
        // textStart stays 0 here.
        if (after < end && *after == '#') {
            // The row keeps its mark-up (a hidden first column holds it); "#sfc;" may follow anywhere.
            for (const char *f = after; f + 5 <= end; ++f) {
                if (std::memcmp(f, "#sfc;", 5) == 0 && readRgb(f + 5, end, &m.foreColour, &after)) {
                    m.fore = true;
                    break;
                }
            }
            return m;
        }
        // Mark-up closed by ';' is cut off. In "#sbc;255,0,0;#sfc;0,0,255;A" the background part
        // ends at offset 13 and the text colour part at 26, so the first cell is "A".
        at = after < end && *after == ';' ? after + 1 : after;
        m.textStart = static_cast<int32_t>(at - s);
    }
    // at is still the row's start when no background was read, so "#sfc;" also works alone. Behind
    // a background it has to follow directly in this form.
    if (startsWith(at, static_cast<int32_t>(end - at), "#sfc;") && readRgb(at + 5, end, &m.foreColour, &after)) {
        m.fore = true;
        if (after < end && (*after == ';' || *after == '#')) ++after;
        m.textStart = static_cast<int32_t>(after - s);
    }
    return m;
}

// ---- Cells ----------------------------------------------------------------------------------------------

bool selectedRow(const FV_Layout *l, int32_t r) {
    // r and the cursor both count from the first visible row, whereas multi holds absolute row
    // numbers. With firstVisible 10, r = 3 is looked up there as row 13.
    if (l->cursor >= 0 && l->cursor == r) return true;
    if (!l->multiSelect) return false;
    const int32_t row = l->firstVisible + r;
    for (int i = 0; i < l->multiCount && i < FV_MAX_MULTI; ++i)
        if (l->multi[i] == row) return true;
    return false;
}

int32_t left(const FV_Layout *l) { return l->x + l->inset; }
int32_t top(const FV_Layout *l) { return l->y + l->inset; }

// Text of a cell wrapped inside it: broken at "\l", else at spaces, at most rowsPerItem lines.
void drawWrappedCell(const FV_Layout *l, char *text, int32_t x, int32_t y, int32_t w, uint32_t colour) {
    const int32_t lineH = FC_lineHeight(l->font);
    const int32_t bottom = top(l) + FV_innerHeight(l);
    const int lines = std::max<int>(l->rowsPerItem, 1);
    // A single "\l" anywhere in the cell switches off breaking by width for the whole cell; a part
    // that is too wide is not broken further.
    const bool forced = std::strstr(text, "\\l") != nullptr;
    char *s = text;
    // Lines that would pass the lower inner edge are left out, even if rowsPerItem allows them.
    for (int k = 0; k < lines && *s && y + (k + 1) * lineH <= bottom; ++k) {
        char piece[FV_CELL_SIZE];
        int32_t n;
        char *next;
        if (forced) {
            char *brk = std::strstr(s, "\\l");
            n = brk ? static_cast<int32_t>(brk - s) : static_cast<int32_t>(std::strlen(s));
            next = brk ? brk + 2 : s + n;
        } else {
            // count is in characters, so the loop below walks over whole UTF-8 sequences to turn
            // it into the byte length n.
            int count = 0;
            GW_measureText(s, std::max(w - 2, 1), &count);
            const char *fit = s;
            for (int c = 0; c < count && *fit; ++c) fit += STR_utf8NextEnd(fit, 0);
            n = static_cast<int32_t>(fit - s);
            // Text is left over, so the line goes back to its last space. A word without one is
            // split where the width ends, and if not even one character fits, one is taken anyway
            // so that s moves on.
            if (s[n]) {
                int32_t space = n;
                while (space > 0 && s[space] != ' ') --space;
                if (space > 0) n = space;
                else if (n == 0) n = STR_utf8NextEnd(s, 0);
            }
            next = s + n;
        }
        // Fits because drawCell has limited the text to FV_CELL_SIZE - 1 bytes before it calls
        // here.
        std::memcpy(piece, s, static_cast<size_t>(n));
        piece[n] = 0;
        DR_drawTextAlpha(piece, x + 1, y + k * lineH, w - 2, lineH, 0, colour, l->textAlpha);
        s = next;
        while (*s == ' ') ++s;
    }
}

void drawCell(const FV_Layout *l, int col, char *text, int32_t y, uint32_t colour) {
    const int32_t p = l->colPos[col];
    if (p < 0 || p > 100) return; // a position outside 0..100 hides the column
    // The right edge is the nearest larger position of any visible column, not that of the next
    // index, so positions may be out of order. With 0, 60, 30 and a textWidth of 200, column 0 is
    // 60 pixels wide and column 2 runs from 60 to 120.
    int32_t q = 100;
    for (int k = 0; k < FV_MAX_COLUMNS; ++k) {
        const int32_t o = l->colPos[k];
        if (k != col && o > p && o <= 100 && o < q) q = o;
    }
    const int32_t w = l->textWidth * (q - p) / 100;
    // A column at position 100 has no width left and is not drawn.
    if (w <= 0) return;
    const int32_t x = left(l) + l->textWidth * p / 100;
    text[STR_utf8FitLength(text, static_cast<int>(std::strlen(text)), FV_CELL_SIZE - 1)] = 0;
    if (l->rowsPerItem > 1) drawWrappedCell(l, text, x, y, w, colour);
    else DR_drawTextAlpha(text, x + 1, y, w - 2, FV_rowHeight(l), 0, colour, l->textAlpha);
}

// The cell text of column `column` (-1: the whole row) of one row into out.
int cellOf(const char *s, int32_t len, char *out, int32_t column) {
    out[0] = 0;
    int32_t from = 0, to = len;
    if (column >= 0) {
        int32_t c = 0;
        // The loop stops behind the tabulator that precedes the column: in "a\tb\tc" column 2
        // starts at offset 4. A row "a\t" does have a column 1, which is empty and returns 1.
        for (from = 0; c < column && from < len; ++from)
            if (s[from] == '\t') ++c;
        // The row has fewer cells than asked for; out stays empty.
        if (c < column) return 0;
        to = from;
        while (to < len && s[to] != '\t') ++to;
    }
    int32_t n = std::min(to - from, FV_CELL_SIZE - 1);
    n = STR_utf8FitLength(s + from, n, n);
    std::memcpy(out, s + from, static_cast<size_t>(n));
    out[n] = 0;
    return 1;
}

bool rowFits(const FV_Layout *l, int32_t drawn) {
    const int32_t h = FV_rowHeight(l), inner = FV_innerHeight(l);
    // drawn is the number of rows already on screen. The first row may be up to 2 pixels higher
    // than the inner area: a height of 20 passes with 18 available, but a second row would need
    // the full 40.
    return (drawn + 1) * h <= inner || (drawn == 0 && h - 2 <= inner);
}

void finishRows(FV_Layout *l, int32_t drawn) {
    const int32_t h = FV_rowHeight(l);
    // Only rows that fit completely count as visible, so a first row let in by the 2 pixels of
    // rowFits leaves visibleRows at 0.
    const int32_t fit = h > 0 ? FV_innerHeight(l) / h : 0;
    l->visibleRows = static_cast<int16_t>(std::clamp<int32_t>(std::min(fit, drawn), 0, INT16_MAX));
    // l->rows must be final before this call. The limit is applied after the rows were drawn, so a
    // scroll position past the end is corrected for the next drawing.
    l->firstVisible = std::clamp<int32_t>(l->firstVisible, 0, std::max<int32_t>(l->rows - 1, 0));
}

// ---- Kept file indexes -----------------------------------------------------------------------------------

constexpr int32_t kMarkEvery = 64; // data rows between two kept offsets

// What one layout's last parse or scan found, kept so that a drawing can start near its first
// visible row. A non-null text marks an entry for a text in memory, a null one an entry for a
// file.
struct FileIndex {
    // The layout's address serves as the key and is only compared. Null makes the entry
    // unfindable.
    const FV_Layout *owner;
    const char *text; // the parsed text the marks belong to (null for a file)
    size_t textLength;
    std::string name;
    int64_t stamp, size;
    // Decoding can add line feeds and tabulators, so counts and offsets found in one mode do not
    // hold for the other.
    uint8_t raw;
    int32_t rows;
    int16_t columns;
    int16_t colPos[FV_MAX_COLUMNS];
    std::vector<int64_t> marks; // marks[k]: offset of a line start before data row k * kMarkEvery
};

// indexOf and indexFor return pointers into this vector. They become invalid when an entry is
// added, erased or the vector is cleared, so don't keep them across such calls.
std::vector<FileIndex> s_indexes;

FileIndex *indexOf(const FV_Layout *l) {
    for (FileIndex &f : s_indexes)
        if (f.owner == l) return &f;
    return nullptr;
}

// The layout's entry, made when it has none.
FileIndex *indexFor(const FV_Layout *l) {
    if (FileIndex *f = indexOf(l)) return f;
    // Losing entries costs time, not correctness: without an index the drawing functions read from
    // the start, and the next parse or scan builds a new one.
    if (s_indexes.size() >= 64) s_indexes.clear(); // viewers of pages long gone
    s_indexes.push_back(FileIndex{});
    s_indexes.back().owner = l;
    return &s_indexes.back();
}

// A line of the reader: its length (cut into out) and whether a line feed ended it; -1 at the end.
int readLineEx(FV_Reader *r, char *out, int size, bool *hasLF) {
    // One byte of out is reserved for the terminator. Escapes are already decoded by FV_getc, so
    // an escaped "\n" ends a line just as a real line feed does.
    const RES_Line line = RES_readLineFrom(
        out, {size - 1, false, false}, [](void *source) -> int32_t { return FV_getc(static_cast<FV_Reader *>(source)); }, r);
    *hasLF = line.lineFeed;
    return line.none ? -1 : line.chars;
}

char s_line[FV_LINE_SIZE]; // the scratch line of file drawing (engine thread only)

} // namespace

// ---- Reading ---------------------------------------------------------------------------------------------------

int FV_readerOpen(FV_Reader *r, const char *name, int raw) {
    // A reader can be reused without closing it, but its handle must have been initialised (-1 in
    // FV_Reader), because an old positive handle is closed here.
    FV_readerClose(r);
    r->raw = static_cast<uint8_t>(raw != 0);
    if (!name || !*name) return 0;
    r->handle = RA_open(name, "rb");
    if (r->handle <= 0) {
        r->handle = -1;
        return 0;
    }
    return 1;
}

// May be called repeatedly or on a reader that never opened. The raw setting survives.
void FV_readerClose(FV_Reader *r) {
    if (r->handle > 0) RA_close(r->handle);
    r->handle = -1;
    r->pos = 0;
    r->fill = r->at = 0;
    r->pending = FV_NO_PENDING;
}

int FV_readerSeek(FV_Reader *r, int64_t offset) {
    if (r->handle <= 0) return 0;
    RA_seek(r->handle, offset, 0);
    // Asking for the position afterwards is how a file that cannot seek is recognised. The buffer
    // is kept in that case.
    if (RA_tell(r->handle) != offset) return 0;
    r->pos = offset;
    // The buffered bytes and the character read ahead belong to the old position and would
    // otherwise be delivered first.
    r->fill = r->at = 0;
    r->pending = FV_NO_PENDING;
    return 1;
}

int FV_getcRaw(FV_Reader *r) {
    if (r->at >= r->fill) {
        if (r->handle <= 0) return -1;
        // A read error and the end of the file both come out as -1. Bytes are unsigned, so 0xFF is
        // returned as 255 and cannot be mistaken for it.
        const int n = RA_read(r->buffer, 1, static_cast<int>(sizeof r->buffer), r->handle);
        if (n <= 0) return -1;
        r->fill = n;
        r->at = 0;
    }
    // Counts bytes handed out, not bytes loaded into the buffer; FV_scanFile relies on this to
    // record line starts.
    ++r->pos;
    return r->buffer[r->at++];
}

int FV_getcEscaped(FV_Reader *r) {
    // The waiting character is returned without being decoded. No path that returns a line feed
    // leaves one waiting, so after a complete line pos is exactly the start of the next one.
    if (r->pending != FV_NO_PENDING) {
        const int c = r->pending;
        r->pending = FV_NO_PENDING;
        return c;
    }
    const int c = FV_getcRaw(r);
    if (c == '\\') {
        const int d = FV_getcRaw(r);
        switch (d) {
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case '\\': return '\\';
        case '0': return 0;
        default:
            // An unknown pair such as "\q" is delivered unchanged in two calls, first the
            // backslash and then the 'q'.
            r->pending = d == -1 ? FV_NO_PENDING : d; // kept with the backslash; a NUL ends the pair
            return c;
        }
    }
    // 0xC2 is the first byte of both special characters, so the second byte decides. For another
    // character, such as C2 B0, C2 is returned now and B0 on the next call.
    if (c == 0xC2) {
        const int d = FV_getcRaw(r);
        if (d == 0xA2) return '\n';
        if (d == 0xA7) return '\t';
        r->pending = d == -1 ? FV_NO_PENDING : d;
    }
    return c;
}

int FV_getc(FV_Reader *r) { return r->raw ? FV_getcRaw(r) : FV_getcEscaped(r); }

int FV_readLine(FV_Reader *r, char *out, int size) {
    bool lf;
    return readLineEx(r, out, size, &lf);
}

int FV_confinedName(const char *name) {
    if (!name || !*name) return 0;
    if (STR_startsWithNoCase("RA://", name)) name += 5;
    return RA_confinedName(name);
}

// ---- The text format ----------------------------------------------------------------------------------------

void FV_unescape(char *text, int flags) {
    if (!text) return;
    // U+00A2 and U+00A7 stand for a line feed and a tabulator as whole characters; a lone byte
    // A2 or A7 only in a text that is not UTF-8 (Latin-1), never inside another character.
    const bool latin1 = !STR_isUtf8(text, int(std::strlen(text)));
    // Writing in place works because a decoded character is never longer than its source, so w
    // cannot overtake s.
    char *w = text;
    for (const char *s = text; *s;) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c == '\\' && (flags & FV_UNESCAPE_BACKSLASH)) {
            const char d = s[1];
            // 0 means no known escape: both characters are then copied. "\0" is among these,
            // unlike in FV_getcEscaped, since a NUL would end the text here. A backslash at the
            // very end is copied as well.
            const char out = d == 'n' ? '\n' : d == 'r' ? '\r' : d == 't' ? '\t' : d == '\\' ? '\\' : 0;
            if (out) {
                *w++ = out;
                s += 2;
                continue;
            }
        } else if (latin1 && (c == 0xA2 || c == 0xA7) && (flags & (c == 0xA2 ? FV_UNESCAPE_LF : FV_UNESCAPE_TAB))) {
            *w++ = c == 0xA2 ? '\n' : '\t';
            s++;
            continue;
        } else if (c == 0xC2) {
            const unsigned char d = static_cast<unsigned char>(s[1]);
            if (d == 0xA2 && (flags & FV_UNESCAPE_LF)) {
                *w++ = '\n';
                s += 2;
                continue;
            }
            if (d == 0xA7 && (flags & FV_UNESCAPE_TAB)) {
                *w++ = '\t';
                s += 2;
                continue;
            }
        }
        *w++ = *s++;
    }
    *w = 0;
}

int FV_parseColumns(FV_Layout *l, const char *row) {
    if (std::strncmp(row, "#sp;", 4) != 0) return std::strncmp(row, "#!", 2) == 0 ? 1 : 0;
    // A number counts only behind a ',' or ';' that comes after "#sp;", so the first field is
    // skipped: "#sp;3;0;50;80" sets the positions 0, 50 and 80.
    int n = 0;
    for (const char *s = row + 4; *s && *s != '\n';) {
        if (*s != ',' && *s != ';') {
            ++s;
            continue;
        }
        char *end;
        const long v = std::strtol(s + 1, &end, 10);
        if (end == s + 1 || v == -1) break; // a separator without a number, or -1, ends the list
        // At most 39 positions are stored, which leaves the last slot unset. Those stored before
        // the -1 is returned remain in effect.
        if (n >= FV_MAX_COLUMNS - 1) return -1;
        // Limited to the 16-bit range before narrowing, so that a huge number cannot wrap into
        // 0..100. Values outside 0..100 are kept on purpose of drawCell, which hides such a
        // column.
        l->colPos[n++] = static_cast<int16_t>(std::clamp<long>(v, -32768, 32767));
        s = end;
    }
    return 1;
}

void FV_initContext(FV_Layout *l) {
    l->rows = 0;
    l->columns = 0;
    std::fill(std::begin(l->colPos), std::end(l->colPos), static_cast<int16_t>(-1));
}

void FV_parseText(FV_Layout *l, char *text) {
    const int32_t before = l->rows;
    FV_initContext(l);
    if (!text) text = const_cast<char *>("");
    // This changes the caller's buffer. Parsing the same buffer again decodes again: an escaped
    // backslash followed by 'n' first becomes "\n" as two characters and then a line feed.
    if (!l->raw) FV_unescape(text, FV_UNESCAPE_ALL);
    FileIndex *f = indexFor(l);
    f->text = text;
    f->name.clear();
    f->stamp = -1;
    f->marks.clear();
    size_t pos = 0;
    Row row;
    for (size_t start = 0; nextRow(text, &pos, &row); start = pos) {
        // The size check adds each mark once. At 128 rows mark 2 is added; a comment row that
        // follows still sees 128 rows, but three marks exist by then.
        if (l->rows % kMarkEvery == 0 && static_cast<int32_t>(f->marks.size()) == l->rows / kMarkEvery)
            f->marks.push_back(static_cast<int64_t>(start));
        countRow(l, row.p, row.len, kindOf(row.p, row.len, row.hasLF));
    }
    f->rows = l->rows;
    // The length up to the NUL. FV_drawRows compares it, the address and the row count before it
    // uses the marks.
    f->textLength = pos;
    evenPositions(l);
    noteRowCount(l, before);
}

int FV_scanFile(FV_Layout *l, FV_Reader *r, const char *name) {
    const int32_t before = l->rows;
    // On success the reader stays open, also when the kept result is used, and the caller has to
    // close it.
    if (!FV_readerOpen(r, name, l->raw)) {
        FV_initContext(l);
        // Without a file, visibleRows is the number of rows that would fit the area.
        l->visibleRows = static_cast<int16_t>(std::max<int32_t>(FV_innerHeight(l) / std::max(FV_rowHeight(l), 1), 0));
        FV_forgetFile(l);
        noteRowCount(l, before);
        return 0;
    }
    const int64_t stamp = RA_stamp(r->handle), size = RA_size(r->handle);
    FileIndex *f = indexOf(l);
    // Stamp, size, escape mode and name must all agree before the kept result replaces a scan. An
    // entry left by a text in memory is rejected by its non-null text.
    if (f && !f->text && stamp != -1 && f->stamp == stamp && f->size == size && f->raw == l->raw &&
        STR_equalNoCase(f->name.c_str(), name)) {
        l->rows = f->rows;
        l->columns = f->columns;
        std::copy(std::begin(f->colPos), std::end(f->colPos), l->colPos);
        noteRowCount(l, before);
        return 1;
    }
    f = indexFor(l);
    f->text = nullptr;
    f->name = name;
    f->stamp = stamp;
    f->size = size;
    f->raw = l->raw;
    f->marks.clear();
    FV_initContext(l);
    // A short buffer is enough for counting, but cells and "#sp;" positions beyond the first 255
    // bytes of a line are not seen.
    char line[FV_CELL_SIZE];
    bool lf;
    // Taken before each line is read, so a mark points at the start of the line, not behind it.
    int64_t start = r->pos;
    for (int n; (n = readLineEx(r, line, sizeof line, &lf)) >= 0; start = r->pos) {
        if (l->rows % kMarkEvery == 0 && static_cast<int32_t>(f->marks.size()) == l->rows / kMarkEvery)
            f->marks.push_back(start);
        countRow(l, line, static_cast<int32_t>(std::strlen(line)), kindOf(line, n, lf));
    }
    evenPositions(l);
    f->rows = l->rows;
    f->columns = l->columns;
    std::copy(std::begin(l->colPos), std::end(l->colPos), f->colPos);
    if (stamp == -1) f->owner = nullptr; // a file that cannot tell its changes is scanned every time
    // The scan left the reader at the end; FV_loadVisibleRows expects it at the start when there
    // is no index.
    FV_readerSeek(r, 0);
    noteRowCount(l, before);
    return 1;
}

void FV_forgetFile(const FV_Layout *l) {
    // Entries are found by address, so one left behind would be met by a later layout at the same
    // place.
    std::erase_if(s_indexes, [l](const FileIndex &f) { return f.owner == l; });
}

// ---- Drawing -------------------------------------------------------------------------------------------------

int32_t FV_rowHeight(const FV_Layout *l) { return FC_lineHeight(l->font) * std::max<int32_t>(l->rowsPerItem, 1); }

int32_t FV_innerHeight(const FV_Layout *l) { return l->height - 2 * l->inset; }

void FV_drawRow(FV_Layout *l, const char *s, int32_t len, int32_t r) {
    if (r < 0 || r > l->rows) return;
    const int32_t y = top(l) + r * FV_rowHeight(l);
    uint32_t colour = l->textColour;
    const Markup m = markupOf(s, len);
    // The order matters: the selection is painted after the row's own background and its text
    // colour replaces the marked one, so a selected row looks the same whatever its mark-up.
    if (m.back) DR_fillRectAlpha(left(l), y, l->textWidth, FV_rowHeight(l), m.backColour, 255);
    if (m.fore) colour = m.foreColour;
    if (selectedRow(l, r)) {
        DR_fillRectAlpha(left(l), y, l->textWidth, FV_rowHeight(l), l->selectedBack, 255);
        colour = l->selectedText;
    }
    if (l->colPos[0] == -1) return;
    char cell[FV_CELL_SIZE];
    int n = 0, col = 0;
    for (int32_t i = m.textStart; i < len; ++i) {
        const char c = s[i];
        if (c == '\t') {
            cell[n] = 0;
            drawCell(l, col, cell, y, colour);
            n = 0;
            // Cells beyond the last column that has a position are not drawn.
            if (++col >= FV_MAX_COLUMNS || l->colPos[col] == -1) return;
        } else if (c != '\r' && n < FV_CELL_SIZE - 1) {
            cell[n++] = c;
        }
    }
    // The last cell has no tabulator behind it, so it is drawn here.
    cell[n] = 0;
    drawCell(l, col, cell, y, colour);
}

void FV_drawRows(FV_Layout *l, const char *text) {
    int32_t data = 0, drawn = 0;
    size_t pos = 0;
    Row row;
    // The rows before the view are skipped from the nearest kept mark of this text's parse.
    const FileIndex *f = indexOf(l);
    // The same text still: at the same place, as long (strnlen stops at the first NUL) and with as many rows.
    if (f && text && f->text == text && f->rows == l->rows && !f->marks.empty() &&
        strnlen(text, f->textLength + 1) == f->textLength) {
        // With firstVisible 150 this picks mark 2, which stands before row 128; rows 128 to 149
        // are then read and skipped. The second limit covers a scroll position past the last mark.
        const size_t k = std::min<size_t>(static_cast<size_t>(std::max(l->firstVisible, 0) / kMarkEvery), f->marks.size() - 1);
        pos = static_cast<size_t>(f->marks[k]);
        data = static_cast<int32_t>(k) * kMarkEvery;
    }
    while (text && nextRow(text, &pos, &row)) {
        // data is advanced for data rows only, because the kind is tested first; mark-up rows thus
        // take up no row number.
        if (kindOf(row.p, row.len, row.hasLF) != ROW_DATA || data++ < l->firstVisible) continue;
        if (!rowFits(l, drawn)) break;
        FV_drawRow(l, row.p, row.len, drawn++);
    }
    finishRows(l, drawn);
}

void FV_loadVisibleRows(FV_Layout *l, FV_Reader *r) {
    int32_t data = 0, drawn = 0;
    const FileIndex *f = indexOf(l);
    // The offsets are valid only for the file this layout scanned last, so r must come from
    // FV_scanFile with the same layout.
    if (f && !f->text && !f->marks.empty()) {
        const size_t k = std::min<size_t>(static_cast<size_t>(std::max(l->firstVisible, 0) / kMarkEvery), f->marks.size() - 1);
        if (FV_readerSeek(r, f->marks[k])) data = static_cast<int32_t>(k) * kMarkEvery;
        else FV_readerSeek(r, 0);
    }
    bool lf;
    for (int n; (n = readLineEx(r, s_line, sizeof s_line, &lf)) >= 0;) {
        const int32_t len = static_cast<int32_t>(std::strlen(s_line));
        if (kindOf(s_line, n, lf) != ROW_DATA || data++ < l->firstVisible) continue;
        // Reading stops at the first row that does not fit, so the rest of a long file is not
        // touched.
        if (!rowFits(l, drawn)) break;
        FV_drawRow(l, s_line, len, drawn++);
    }
    finishRows(l, drawn);
}

namespace {

bool breakChar(char c) { return c == ' ' || c == '+' || c == '-' || c == '/'; }

// Breaks one line into pieces narrower than the text width - 1; piece(text, length) for each.
template <class Piece> void wrapLine(const FV_Layout *l, const char *line, Piece piece) {
    const int32_t len = static_cast<int32_t>(std::strlen(line));
    // An empty line still yields one piece, so it keeps its blank row on screen and in the count.
    if (len == 0) {
        piece(line, 0);
        return;
    }
    const int maxWidth = std::max(l->textWidth - 2, 1);
    int32_t start = 0;
    while (start < len) {
        int count = 0;
        GW_measureText(line + start, maxWidth, &count);
        int32_t fit = start;
        for (int c = 0; c < count && fit < len; ++c) fit += STR_utf8NextEnd(line + fit, 0);
        int32_t end = fit;
        if (fit < len) {
            // Goes back to just behind the last break character that fits. If 8 characters of
            // "alpha beta" fit, k stops at 6 and the pieces are "alpha " and "beta". With no break
            // character the word is cut at fit.
            int32_t k = fit;
            while (k > start && !breakChar(line[k - 1])) --k;
            if (k > start) end = k; // the break character stays on the upper line
            else if (fit == start) end = start + std::max(STR_utf8NextEnd(line + start, 0), 1);
        }
        piece(line + start, end - start);
        start = end;
        while (start < len && line[start] == ' ') ++start; // a continuation starts without blanks
    }
}

// Draws the pieces of one line that fall into view; counts every piece into *pieces.
void wrapDrawLine(FV_Layout *l, const char *line, int32_t *pieces, int32_t *drawn) {
    wrapLine(l, line, [&](const char *p, int32_t n) {
        // The count must come first in this condition: pieces above and below the view have to be
        // counted too, since their total becomes the row count.
        if ((*pieces)++ < l->firstVisible || !rowFits(l, *drawn)) return;
        char piece[FV_LINE_SIZE];
        n = std::min<int32_t>(n, FV_LINE_SIZE - 1);
        std::memcpy(piece, p, static_cast<size_t>(n));
        piece[n] = 0;
        const int32_t h = FV_rowHeight(l);
        DR_drawTextAlpha(piece, left(l) + 1, top(l) + *drawn * h, l->width - 2 * l->inset - 2, h, 0, l->textColour,
                         l->textAlpha);
        ++*drawn;
    });
}

} // namespace

void FV_wrapDraw(FV_Layout *l, const char *text) {
    int32_t pieces = 0, drawn = 0;
    size_t pos = 0;
    Row row;
    std::string line;
    // The whole text is walked, even past the visible part, to get the total. Mark-up rows are not
    // filtered out here and flow like other lines.
    while (text && nextRow(text, &pos, &row)) {
        line.assign(row.p, static_cast<size_t>(row.len));
        wrapDrawLine(l, line.c_str(), &pieces, &drawn);
    }
    // In flowing text a row is one wrapped piece, and finishRows needs this count to limit the
    // scroll position.
    l->rows = pieces;
    finishRows(l, drawn);
}

void FV_wrapDrawFile(FV_Layout *l, const char *name) {
    FV_Reader r;
    int32_t pieces = 0, drawn = 0;
    if (FV_readerOpen(&r, name, l->raw)) {
        while (FV_readLine(&r, s_line, sizeof s_line) >= 0) wrapDrawLine(l, s_line, &pieces, &drawn);
        FV_readerClose(&r);
    }
    // A file that cannot be opened ends up with 0 rows and scroll position 0.
    l->rows = pieces;
    finishRows(l, drawn);
}

int FV_getCellText(const FV_Layout *l, const char *text, char *out, int32_t row, int32_t column) {
    (void)l;
    out[0] = 0;
    int32_t data = 0;
    size_t pos = 0;
    Row r;
    while (text && row >= 0 && nextRow(text, &pos, &r)) {
        // row is an absolute data row number, independent of scrolling, so mark-up rows must not
        // advance data.
        if (kindOf(r.p, r.len, r.hasLF) != ROW_DATA) continue;
        if (data++ == row) return cellOf(r.p, r.len, out, column);
    }
    return 0;
}

int FV_getFileCellText(const FV_Layout *l, const char *name, char *out, int32_t row, int32_t column) {
    out[0] = 0;
    FV_Reader r;
    if (row < 0) return 0;
    if (!FV_readerOpen(&r, name, l->raw)) {
        LOG_fileNotFoundQuoted(name ? name : "");
        return 0;
    }
    int32_t data = 0;
    const FileIndex *f = indexOf(l);
    // The file may have changed since the last scan, and old offsets could then point into the
    // middle of a line; so the stamp is compared with that of the file just opened.
    if (f && !f->text && !f->marks.empty() && f->stamp == RA_stamp(r.handle) && STR_equalNoCase(f->name.c_str(), name)) {
        // Row 200 starts from mark 3, which stands before row 192, so at most 63 data rows are
        // skipped when the mark exists.
        const size_t k = std::min<size_t>(static_cast<size_t>(row / kMarkEvery), f->marks.size() - 1);
        if (FV_readerSeek(&r, f->marks[k])) data = static_cast<int32_t>(k) * kMarkEvery;
        else FV_readerSeek(&r, 0);
    }
    bool lf;
    int found = 0;
    for (int n; (n = readLineEx(&r, s_line, sizeof s_line, &lf)) >= 0;) {
        if (kindOf(s_line, n, lf) != ROW_DATA) continue;
        if (data++ == row) {
            // The line buffer holds at most 8191 bytes, so a column that starts behind them is
            // reported as missing.
            found = cellOf(s_line, static_cast<int32_t>(std::strlen(s_line)), out, column);
            break;
        }
    }
    FV_readerClose(&r);
    return found;
}
