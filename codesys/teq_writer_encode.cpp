// TEQ writer: output, encoders, page header, drawing state, layers, texts, groups, the
// view check and the object header.
#include "codesys/teq_writer_internal.h"

#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/platform_files.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

namespace {

// Builds a TEQ page as a byte stream and sends it to one open output, a local file or a RAM-disk
// file. The calls share the state below: an emit call opens an element, the encoders append to the
// current sink, and ending the element either commits its bytes or drops them all if an encoder
// refused a value. Bytes put outside an element gather in a loose buffer that is written when the
// outermost call returns. A page must be opened before elements are emitted, and closing it adds
// the end marker and reports write errors.
TEQW_State g_w;

// Element codes the writer uses.
constexpr int kElOutlineOff = 1, kElOutlineOn = 2, kElLineColour = 3, kElInteriorOff = 4, kElInteriorOn = 5,
              kElFillColour = 6, kElDimension = 16, kElText = 18, kElGroupStart = 20, kElGroupEnd = 21,
              kElBackground = 22, kElPainter = 23, kElLayer = 27, kElLineStyle = 30, kElLineWidth = 31,
              kElFont = 32, kElEnd = 35;
constexpr int kEditorVersion = 105;
constexpr int kMaxCoordinate = 32767; // the reader limits a coordinate to 15 bits

// Formatted texts are cut to a fixed size: names to 511 bytes, log lines to 599.
constexpr size_t kNameTextSize = 512, kLogLineSize = 600;
// The 0 in the attribute tells the compiler that the arguments arrive as a va_list, so it checks
// the format string alone.
std::string formatList(size_t size, const char *fmt, va_list ap) __attribute__((format(printf, 2, 0)));
std::string formatList(size_t size, const char *fmt, va_list ap) {
    char text[kLogLineSize];
    // The smaller of the two sizes counts, so a caller's size cannot run past the local array;
    // longer text is cut and still ends in a zero.
    std::vsnprintf(text, std::min(size, sizeof text), fmt, ap);
    return text;
}

// Keeps the low 8 bits without a range check, so a value that may not fit has to go through
// CODESYSTEQWRITER_putByte instead.
void putRaw(int byte) {
    TEQW_sink()->bytes.push_back((uint8_t)byte);
}

// The lowest `bytes` bytes of a value, highest first.
void putBigEndian(uint64_t value, int bytes) {
    // For 0x8123 in 2 bytes, shift 8 gives 0x81 and shift 0 gives 0x23. Bits above the requested
    // bytes are lost, so callers check the range first.
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        putRaw((int)((value >> shift) & 0xFF));
}

// Handle 0 counts as an open RAM-disk file, so "closed" has to be stored as a negative handle.
bool outputOpen() {
    return g_w.file != nullptr || g_w.raHandle >= 0;
}

// The output: a RAM-disk file ("RA://" names) or a local file, written element by element.
void commit(const std::vector<uint8_t> &bytes) {
    if (bytes.empty() || !outputOpen()) return;
    size_t written = 0;
    if (g_w.file != nullptr) {
        written = std::fwrite(bytes.data(), 1, bytes.size(), g_w.file);
    } else {
        // A zero or negative result counts as nothing written, which makes the comparison below
        // report a failure.
        int n = RA_write(bytes.data(), 1, (int)bytes.size(), g_w.raHandle);
        written = n > 0 ? (size_t)n : 0;
    }
    if (written != bytes.size()) {
        // Only the first failure of a page is logged. The flag stays set until the next open, and
        // closeTeq turns it into its return value.
        if (!g_w.writeFailed) TEQW_error("TEQ writer: writing the page failed\n");
        g_w.writeFailed = true;
    }
}

void flushLoose() {
    // Loose bytes are held back while an element is open and go out at a later flush.
    if (g_w.elementOpen || g_w.loose.bytes.empty()) return;
    commit(g_w.loose.bytes);
    g_w.loose.clear();
}

// Ends an event object that its caller left open, so that its count is written.
void finishOpenEvent() {
    if (g_w.eventOpen) CODESYSTEQWRITER_endActions();
}

// The name may fill its field without a closing zero, so the search stops at the limit.
size_t fontNameLength(const char *name, size_t limit) {
    return strnlen(name, limit);
}

bool sameColour(const uint8_t a[3], const uint8_t b[3]) {
    return std::memcmp(a, b, 3) == 0;
}

} // namespace

// ---- Shared state ----------------------------------------------------------------------

TEQW_State &TEQW_state() {
    return g_w;
}

// A null sink stands for the loose buffer, so the encoders also work outside an element.
TEQW_Buffer *TEQW_sink() {
    return g_w.sink ? g_w.sink : &g_w.loose;
}

// Returns the previous sink so that a caller can collect a section in its own buffer, put the old
// sink back and then append the section with TEQW_putSection.
TEQW_Buffer *TEQW_setSink(TEQW_Buffer *buffer) {
    TEQW_Buffer *previous = g_w.sink;
    g_w.sink = buffer;
    return previous;
}

// Loose bytes are flushed when the depth returns to 0. An encoder called from another writer call
// therefore does not flush a half-built item.
TEQW_Call::~TEQW_Call() {
    if (--g_w.depth == 0) flushLoose();
}

std::string TEQW_format(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = formatList(kNameTextSize, fmt, ap);
    va_end(ap);
    return text;
}

void TEQW_log(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string line = formatList(kLogLineSize, fmt, ap);
    va_end(ap);
    LOG_printStr(0, "%s", line.c_str());
}

void TEQW_error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string line = formatList(kLogLineSize, fmt, ap);
    va_end(ap);
    LOG_error(0, "%s", line.c_str());
}

// Tests a single bit of the OEM debug flags; it switches on the log lines of the open, close and
// header calls.
int TEQW_trace() {
    return (OEM_debugFlags() & 0x20000u) != 0;
}

// Marks the current sink and returns normally: later bytes are still appended, but TEQW_endElement
// then drops the element. The format must take exactly one long long.
void TEQW_refuse(const char *fmt, long long value) {
    TEQW_sink()->refused = true;
    char what[200];
    std::snprintf(what, sizeof what, fmt, value);
    TEQW_error("TEQ writer: %s cannot be written in a page\n", what);
}

// Elements do not nest: clearing the buffer loses the bytes of an element that is still open.
// Returns 0 when there is no output.
int TEQW_beginElement() {
    finishOpenEvent();
    if (!outputOpen()) return 0;
    g_w.element.clear();
    g_w.elementOpen = true;
    g_w.sink = &g_w.element;
    // These copies let TEQW_discardElement undo state changes. If a dropped element had changed
    // the font, for example, the next emitStyle would otherwise believe that the page already has
    // it and leave it out.
    g_w.savedHeader = g_w.header;
    g_w.savedNesting = g_w.groupNesting;
    return 1;
}

void TEQW_discardElement() {
    g_w.element.clear();
    g_w.elementOpen = false;
    g_w.sink = nullptr;
    g_w.header = g_w.savedHeader;
    g_w.groupNesting = g_w.savedNesting;
}

int TEQW_endElement() {
    if (!g_w.elementOpen) return 0;
    if (g_w.element.refused) {
        TEQW_error("TEQ writer: element left out of the page\n");
        TEQW_discardElement();
        return 0;
    }
    // A failed write does not change the result of 1; it shows up when the page is closed.
    commit(g_w.element.bytes);
    g_w.element.clear();
    g_w.elementOpen = false;
    g_w.sink = nullptr;
    return 1;
}

// Writes the record count and then the bytes. A refusal inside the section is passed on to the
// receiving sink, so one bad value in a nested section drops the whole element.
int TEQW_putSection(const TEQW_Buffer &section) {
    TEQW_Buffer *sink = TEQW_sink();
    if (section.refused) sink->refused = true;
    if (!CODESYSTEQWRITER_putVarint(section.records)) return 0;
    sink->bytes.insert(sink->bytes.end(), section.bytes.begin(), section.bytes.end());
    return 1;
}

// ---- Options and output ----------------------------------------------------------------

void CODESYSTEQWRITER_setPageMode(int mode) {
    g_w.pageMode = mode;
}

void CODESYSTEQWRITER_setNameRule(TEQ_NameRule rule) {
    g_w.nameRule = rule;
}

int CODESYSTEQWRITER_openTeq(const char *path) {
    if (TEQW_trace()) TEQW_log("  CODESYSTEQWRITER_openTeq()\n");
    // The earlier page is closed before the reset below, because closing still writes its end
    // marker through the same buffers.
    if (outputOpen()) CODESYSTEQWRITER_closeTeq();
    g_w.groupNesting = 0;
    g_w.writeFailed = false;
    g_w.element.clear();
    g_w.eventActions.clear();
    g_w.loose.clear();
    g_w.elementOpen = g_w.eventOpen = false;
    g_w.sink = nullptr;
    // The check comes after the reset, so an empty path still closes the earlier page. The stored
    // header, with its view size, is kept across opens.
    if (path == nullptr || *path == 0) return 0;
    if (strncasecmp(path, "RA://", 5) == 0) {
        g_w.raHandle = RA_open(path, "wb");
        if (g_w.raHandle < 0) {
            g_w.raHandle = -1;
            TEQW_error("TEQ writer: cannot create %s\n", path);
            return 0;
        }
        return 1;
    }
    g_w.file = SYS_fopenAbs(path, "wb");
    if (g_w.file == nullptr) {
        TEQW_error("TEQ writer: cannot create %s\n", path);
        return 0;
    }
    return 1;
}

int CODESYSTEQWRITER_closeTeq(void) {
    if (TEQW_trace()) TEQW_log("  CODESYSTEQWRITER_closeTeq()\n");
    if (!outputOpen()) return 0;
    finishOpenEvent();
    if (TEQW_beginElement()) {
        putRaw(kElEnd);
        // Put raw because putVarint refuses -1, which is what the reader takes 0xFF for.
        putRaw(0xFF);
        TEQW_endElement();
    }
    flushLoose();
    bool ok = !g_w.writeFailed;
    // fclose writes out what stdio still buffers, so its failure counts as a failed page too.
    if (g_w.file != nullptr && std::fclose(g_w.file) != 0) ok = false;
    if (g_w.raHandle >= 0) RA_close(g_w.raHandle);
    g_w.file = nullptr;
    g_w.raHandle = -1;
    return ok ? 1 : 0;
}

// ---- Encoders --------------------------------------------------------------------------

int CODESYSTEQWRITER_putByte(int value) {
    TEQW_Call call;
    if (value < 0 || value > 255) {
        TEQW_refuse("the byte %lld", value);
        return 0;
    }
    putRaw(value);
    return 1;
}

int CODESYSTEQWRITER_putVarint(int64_t value) {
    TEQW_Call call;
    // The reader would take 0xFF as -1 and has no form for other negative numbers; values
    // above 28 bits need the five-byte form that version 105 pages do not use.
    if (value < 0 || value > 0x0FFFFFFF) {
        TEQW_refuse("the number %lld", (long long)value);
        return 0;
    }
    // Examples: 5 becomes 05, 300 (0x12C) becomes 81 2C, and 0x4000 becomes C0 40 00.
    uint32_t v = (uint32_t)value;
    // The high bits of the first byte say how many bytes follow it.
    if (v < 0x80)
        putRaw(v);
    else if (v <= 0x3FFF)
        putBigEndian(0x8000u | v, 2);
    else if (v <= 0x1FFFFF)
        putBigEndian(0xC00000u | v, 3);
    else
        putBigEndian(0xE0000000u | v, 4);
    return 1;
}

int CODESYSTEQWRITER_putInt32(uint32_t value) {
    TEQW_Call call;
    // The reader takes fixed 32-bit fields highest byte first.
    putBigEndian(value, 4);
    return 1;
}

// Picks the shortest of three forms, told apart by the top two bits of the first byte. (100, 50)
// gives 204850, or 03 20 32. (3000, 10) needs four bytes, 45 DC 00 0A. With a negative part there
// are five: the low 11 bits of both sizes, then a byte for each with its sign in bit 7 and its
// high bits below, so (-5, 3000) becomes 80 2B B8 80 01.
int CODESYSTEQWRITER_putPoint(int32_t x, int32_t y) {
    TEQW_Call call;
    // The limit is symmetric, so -32768 is refused; its size would need a 16th bit.
    if (x > kMaxCoordinate || x < -kMaxCoordinate) {
        TEQW_refuse("the coordinate %lld", x);
        return 0;
    }
    if (y > kMaxCoordinate || y < -kMaxCoordinate) {
        TEQW_refuse("the coordinate %lld", y);
        return 0;
    }
    if (x >= 0 && y >= 0 && x <= 2047 && y <= 2047) {
        putBigEndian((uint32_t)x * 2048 + (uint32_t)y, 3);
    } else if (x >= 0 && y >= 0) {
        putBigEndian(0x40000000u + (uint32_t)x * 32768 + (uint32_t)y, 4);
    } else {
        uint32_t ax = (uint32_t)(x < 0 ? -x : x), ay = (uint32_t)(y < 0 ? -y : y);
        putBigEndian(0x800000u + (ax % 2048) * 2048 + (ay % 2048), 3);
        putRaw((x < 0 ? 0x80 : 0) | (ax / 2048));
        putRaw((y < 0 ? 0x80 : 0) | (ay / 2048));
    }
    return 1;
}

namespace {

// A text behind its length in lengthBytes bytes (highest first); refused when the length
// does not fit them.
int putCountedText(const char *text, int lengthBytes, const char *refusal) {
    TEQW_Call call;
    size_t n = text ? std::strlen(text) : 0;
    // Anything left after the shift means the length is too long: 300 >> 8 is 1, so a one-byte
    // length refuses it. The limits are 255 and 65535 bytes, and nothing is written on refusal. A
    // null text counts as empty.
    if (n >> (8 * lengthBytes) != 0) {
        TEQW_refuse(refusal, (long long)n);
        return 0;
    }
    putBigEndian(n, lengthBytes);
    TEQW_Buffer *sink = TEQW_sink();
    sink->bytes.insert(sink->bytes.end(), text, text + n);
    return 1;
}

} // namespace

int CODESYSTEQWRITER_putString16(const char *text) {
    return putCountedText(text, 2, "a text of %lld bytes");
}

int CODESYSTEQWRITER_putString8(const char *text) {
    return putCountedText(text, 1, "a short text of %lld bytes");
}

int CODESYSTEQWRITER_putColour(const uint8_t rgb[3]) {
    TEQW_Call call;
    putRaw(rgb[0]);
    putRaw(rgb[1]);
    putRaw(rgb[2]);
    return 1;
}

// ---- Header and drawing state ----------------------------------------------------------

void CODESYSTEQWRITER_clearHeader(TEQ_HeaderRecord *header) {
    if (header == nullptr) return;
    std::memset(header, 0, sizeof *header);
    // The cap keeps the cast to 16 bits from wrapping and the size within what putPoint accepts. A
    // setting of 0 or less leaves the size at 0.
    if (QP_Settings.set_width > 0)
        header->viewWidth = (int16_t)std::min(QP_Settings.set_width, kMaxCoordinate);
    if (QP_Settings.set_height > 0)
        header->viewHeight = (int16_t)std::min(QP_Settings.set_height, kMaxCoordinate);
}

void CODESYSTEQWRITER_getViewSize(int16_t *width, int16_t *height) {
    if (width) *width = g_w.header.viewWidth;
    if (height) *height = g_w.header.viewHeight;
}

// Changes the size that checkInView uses but writes nothing to the page; the next emitTeqHeader
// replaces it.
void CODESYSTEQWRITER_setViewSize(int16_t width, int16_t height) {
    g_w.header.viewWidth = width;
    g_w.header.viewHeight = height;
}

int CODESYSTEQWRITER_emitTeqHeader(const TEQ_HeaderRecord *header) {
    TEQW_Call call;
    if (TEQW_trace()) TEQW_log("  CODESYSTEQWRITER_emitTeqHeader()\n");
    if (header == nullptr) return 0;
    // Stored before beginElement takes its copy, so the new header stays in force even if the
    // element is dropped or no output is open. It is the baseline that emitStyle compares with.
    g_w.header = *header;
    // putString16 measures the name with strlen, so the field must end in a zero.
    g_w.header.fontName[sizeof g_w.header.fontName - 1] = 0;
    if (!TEQW_beginElement()) return 0;
    const TEQ_HeaderRecord &h = g_w.header;
    CODESYSTEQWRITER_putVarint(kEditorVersion);
    putRaw(kElDimension);
    CODESYSTEQWRITER_putPoint(h.viewWidth, h.viewHeight);
    putRaw(kElFont);
    // Bit 0x10 is added in the output alone; the stored style stays without it, so emitStyle can
    // compare it with a record's style directly.
    CODESYSTEQWRITER_putVarint(h.fontStyle | 0x10);
    CODESYSTEQWRITER_putVarint(h.fontSize);
    CODESYSTEQWRITER_putString16(h.fontName);
    putRaw(kElBackground);
    CODESYSTEQWRITER_putColour(h.background);
    putRaw(h.interior ? kElInteriorOn : kElInteriorOff);
    putRaw(h.outline ? kElOutlineOn : kElOutlineOff);
    putRaw(kElFillColour);
    CODESYSTEQWRITER_putColour(h.fill);
    putRaw(kElLineColour);
    CODESYSTEQWRITER_putColour(h.line);
    putRaw(kElLineStyle);
    putRaw(h.lineStyle);
    putRaw(kElLineWidth);
    putRaw(h.lineWidth);
    return TEQW_endElement();
}

// Writes only what differs from the stored drawing state and updates that state alongside. It
// opens no element, so the bytes join the caller's current sink, and the caller's discard also
// undoes the state.
int CODESYSTEQWRITER_emitStyle(const TEQ_EmitRecord *rec) {
    TEQW_Call call;
    if (rec == nullptr) return 0;
    TEQ_HeaderRecord &s = g_w.header;
    if (rec->textKind1 != 0) {
        char name[32];
        // Cut to 31 bytes before the comparison; otherwise a longer name would differ from its
        // stored copy each time and be written again.
        size_t n = fontNameLength(rec->fontName, 31);
        std::memcpy(name, rec->fontName, n);
        name[n] = 0;
        if (std::strcmp(name, s.fontName) != 0 || rec->fontSize != s.fontSize ||
            rec->fontStyle != s.fontStyle) {
            std::memcpy(s.fontName, name, n + 1);
            s.fontSize = rec->fontSize;
            s.fontStyle = rec->fontStyle;
            putRaw(kElFont);
            CODESYSTEQWRITER_putVarint(s.fontStyle | 0x10);
            CODESYSTEQWRITER_putVarint(s.fontSize);
            CODESYSTEQWRITER_putString16(s.fontName);
        }
    }
    int interiorMode = (int)(rec->flags & TEQ_F_INTERIOR_MASK);
    // Mode 2 counts as off, just like mode 0.
    uint8_t interior = (interiorMode != 0 && interiorMode != 2) ? 1 : 0;
    if (interior != (s.interior ? 1 : 0)) {
        s.interior = interior;
        putRaw(interior ? kElInteriorOn : kElInteriorOff);
    }
    uint8_t outline = (rec->flags & TEQ_F_OUTLINE_MASK) ? 1 : 0;
    if (outline != (s.outline ? 1 : 0)) {
        s.outline = outline;
        putRaw(outline ? kElOutlineOn : kElOutlineOff);
    }
    if (!sameColour(rec->fill, s.fill)) {
        std::memcpy(s.fill, rec->fill, 3);
        putRaw(kElFillColour);
        CODESYSTEQWRITER_putColour(s.fill);
    }
    if (!sameColour(rec->frameColour, s.line)) {
        std::memcpy(s.line, rec->frameColour, 3);
        putRaw(kElLineColour);
        CODESYSTEQWRITER_putColour(s.line);
    }
    if (rec->lineStyle != s.lineStyle) {
        s.lineStyle = rec->lineStyle;
        putRaw(kElLineStyle);
        putRaw(s.lineStyle);
    }
    if (rec->lineWidth != s.lineWidth) {
        // Checked before it is stored, so a width of 300 leaves the old width in the state and
        // marks the sink as refused.
        if (rec->lineWidth < 0 || rec->lineWidth > 255) {
            TEQW_refuse("the line width %lld", rec->lineWidth);
            return 0;
        }
        s.lineWidth = (uint8_t)rec->lineWidth;
        putRaw(kElLineWidth);
        putRaw(s.lineWidth);
    }
    return TEQW_sink()->refused ? 0 : 1;
}

// ---- Page elements ---------------------------------------------------------------------

int CODESYSTEQWRITER_emitLayer(const char *name, int kind) {
    TEQW_Call call;
    if (!TEQW_beginElement()) return 0;
    putRaw(kElLayer);
    // The encoder results can be ignored here: a kind above 255 marks the element as refused, and
    // endElement drops it and returns 0.
    CODESYSTEQWRITER_putByte(kind);
    CODESYSTEQWRITER_putString16(name ? name : "");
    return TEQW_endElement();
}

int CODESYSTEQWRITER_emitText(uint32_t position, uint32_t size, const char *text) {
    TEQW_Call call;
    if (!TEQW_beginElement()) return 0;
    putRaw(kElText);
    // Each argument packs two signed 16-bit numbers, the first in the low half: 0x0014000A gives
    // (10, 20).
    CODESYSTEQWRITER_putPoint((int16_t)(position & 0xFFFF), (int16_t)(position >> 16));
    CODESYSTEQWRITER_putPoint((int16_t)(size & 0xFFFF), (int16_t)(size >> 16));
    CODESYSTEQWRITER_putString8(text ? text : "");
    return TEQW_endElement();
}

int CODESYSTEQWRITER_emitGroupStart(int forced) {
    TEQW_Call call;
    if (!outputOpen()) return 0;
    bool write = forced != 0;
    // Unforced starts are counted, and only the outermost is written: of two nested starts the
    // first makes the count 1 and goes out, the second makes it 2 and does not. With export_en off
    // nothing is written, yet the call succeeds. Forced starts leave the count alone.
    if (!forced && QP_Settings.export_en) write = ++g_w.groupNesting == 1;
    if (!write) return 1;
    if (!TEQW_beginElement()) return 0;
    putRaw(kElGroupStart);
    // With all fields zero the element has a fixed 21 bytes: the code, four points of three bytes
    // and two integers of four.
    CODESYSTEQWRITER_putPoint(0, 0);
    CODESYSTEQWRITER_putPoint(0, 0);
    CODESYSTEQWRITER_putInt32(0);
    CODESYSTEQWRITER_putInt32(0);
    CODESYSTEQWRITER_putPoint(0, 0);
    CODESYSTEQWRITER_putPoint(0, 0);
    return TEQW_endElement();
}

int CODESYSTEQWRITER_emitGroupEnd(int forced) {
    TEQW_Call call;
    if (!outputOpen()) return 0;
    bool write = forced != 0;
    if (!forced && QP_Settings.export_en) {
        // Tested before counting down, so the end that matches the outermost start is the one
        // written. Unforced ends must pair with unforced starts under the same export_en setting,
        // or the count drifts.
        write = g_w.groupNesting == 1;
        --g_w.groupNesting;
    }
    if (!write) return 1;
    if (!TEQW_beginElement()) return 0;
    putRaw(kElGroupEnd);
    return TEQW_endElement();
}

// ---- View check and object header ------------------------------------------------------

int CODESYSTEQWRITER_checkInView(TEQ_EmitRecord *rec) {
    if (rec == nullptr) return 0;
    if (rec->flags & TEQ_F_NOT_CLIPPED) return 1;
    int x = rec->x, y = rec->y, w = rec->width, h = rec->height;
    const TEQ_Frame *f = rec->frame;
    if (f != nullptr && f->clips) {
        // Only the right and bottom edges of the frame cut the object: with a frame at 100 of
        // width 200, an object at 250 of width 100 keeps 50.
        int right = f->x + f->width, bottom = f->y + f->height;
        if (x > right || y > bottom) return 0; // outside its frame: skipped without a log line
        if (x + w > right) w = right - x;
        if (y + h > bottom) h = bottom - y;
    }
    const int vw = g_w.header.viewWidth, vh = g_w.header.viewHeight;
    // An object that just touches an edge still counts as inside. At x = -20 with width 10 the sum
    // is -10, so it is skipped.
    if (x > vw || y > vh || x + w < 0 || y + h < 0) {
        char what[80];
        std::snprintf(what, sizeof what, "%hu (%hd, %hd, %hd, %hd)", (unsigned short)rec->classByte, (short)x,
                      (short)y, (short)w, (short)h);
        TEQW_log("CDS Emitter: object is out of the view: %s\n", what);
        return 0;
    }
    // Class 13 may keep a size of 0; other classes are raised to at least 1. The cut to the view
    // comes afterwards, so an object at x equal to the view width still ends with width 0.
    const int least = rec->classByte == 13 ? 0 : 1;
    if (w < 1) w = least;
    if (h < 1) h = least;
    if (x + w > vw) w = vw - x;
    if (y + h > vh) h = vh - y;
    rec->width = (int16_t)w;
    rec->height = (int16_t)h;
    return 1;
}

// Appends to the current sink, so the caller must have begun the element and must end it. The
// result is 0 if anything in that sink was refused, even before this call.
int CODESYSTEQWRITER_putObjectHeader(int classId, int plcId, int x, int y, int width, int height, int extra) {
    TEQW_Call call;
    putRaw(kElPainter);
    // Header flags of the reader: 1 points, 4 PLC-ID, 0x10 painter flag value.
    CODESYSTEQWRITER_putVarint(extra != 0 ? 21 : 5);
    CODESYSTEQWRITER_putPoint(x, y);
    CODESYSTEQWRITER_putPoint(width, height);
    // Must agree with the flags above: 21 is 1 + 4 + 0x10 and announces this value, 5 does not. A
    // mismatch would make the reader take the class number for it, or the reverse.
    if (extra != 0) CODESYSTEQWRITER_putVarint(extra);
    CODESYSTEQWRITER_putVarint(classId);
    CODESYSTEQWRITER_putVarint(plcId);
    return TEQW_sink()->refused ? 0 : 1;
}
