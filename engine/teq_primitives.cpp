// TEQ reader primitives: bytes, numbers, strings, points, extension blocks and fonts.
#include "engine/teq_reader.h"

#include "comm/html_list.h"
#include "engine/operands.h"
#include "engine/teq_reader_internal.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/strings.h"

#include <cstring>
#include <string>

namespace {

// Innermost active read-ahead block, or null. Blocks form a stack through their outer pointers,
// and TEQ_getByte serves a handle from memory when it is the one this block was begun for.
TEQ_ReadAhead *s_ahead = nullptr;


// Reads one byte; the end of the stream marks the read as truncated.
inline int32_t need(RES_Handle h) {
    int32_t c = TEQ_getByte(h);
    if (c < 0) TEQ_fail(TEQ_ERR_EOS);
    return c;
}

} // namespace

// ---- Bytes --------------------------------------------------------------------------------------------

int32_t TEQ_getByte(RES_Handle h) {
    if (h < 0) return -1;
    TEQ_ReadAhead *r = s_ahead;
    if (!r || r->handle != h) return RES_getByte(h); // pages are read in byte mode: no text decoding
    // Also true right after TEQ_beginReadAhead, where both counters are 0, so the first byte asked
    // for triggers the first block read. A failed read leaves the counters alone and the next call
    // tries again.
    if (r->pos >= r->fill) {
        const int n = RES_read(r->bytes, 1, static_cast<int>(sizeof r->bytes), h);
        if (n <= 0) return -1;
        r->pos = 0;
        r->fill = n;
    }
    return r->bytes[r->pos++];
}

// r is linked in, not copied: the caller owns it and must keep it alive until TEQ_endReadAhead
// takes it off.
void TEQ_beginReadAhead(TEQ_ReadAhead *r, RES_Handle h) {
    r->handle = h;
    r->pos = r->fill = 0;
    r->outer = s_ahead;
    s_ahead = r;
}

void TEQ_endReadAhead(TEQ_ReadAhead *r) {
    // Blocks end in the reverse order of their start. Bytes still buffered are dropped, so the
    // stream may stand further on than the last byte handed out.
    if (s_ahead == r) s_ahead = r->outer;
}

// ---- Numbers ---------------------------------------------------------------------------------------------

int32_t TEQ_readVarIntCounted(RES_Handle h, int32_t *counter) {
    // The leading one bits of the first byte tell how many bytes follow; its remaining bits are
    // the top of the value. 0x81 0x2C gives more = 1 and value = 1, then 1 << 8 | 0x2C = 300.
    int32_t f = TEQ_getByte(h);
    if (f < 0) {
        TEQ_fail(TEQ_ERR_EOS);
        return 0;
    }
    int more;
    uint32_t value;
    // Tested before the prefixes, because 255 would otherwise land in the last branch and swallow
    // five more bytes.
    if (f == 255) {
        if (counter) *counter += 1;
        return -1;
    }
    if (f < 0x80) {
        more = 0;
        value = static_cast<uint32_t>(f);
    } else if ((f & 0xC0) == 0x80) {
        more = 1;
        value = f & 0x3F;
    } else if ((f & 0xE0) == 0xC0) {
        more = 2;
        value = f & 0x1F;
    } else if ((f & 0xF0) == 0xE0) {
        more = 3;
        value = f & 0x0F;
    } else {
        more = f < 0xF8 ? 4 : 5; // 11110xxx: the low bits are ignored; 0xF8..0xFE carry 0
        value = 0;
    }
    for (int i = 0; i < more; i++) {
        int32_t b = TEQ_getByte(h);
        if (b < 0) {
            TEQ_fail(TEQ_ERR_EOS);
            return 0;
        }
        // Four following bytes fill the 32 bits, so a top bit set there makes the result negative;
        // callers that need a count or a length have to test for that.
        value = value << 8 | static_cast<uint32_t>(b);
    }
    // Counted after the last byte has arrived, so a truncated number leaves the counter as it was.
    if (counter) *counter += 1 + more;
    if (f >= 0xF8) return 0;
    return static_cast<int32_t>(value);
}

int32_t TEQ_readVarInt(RES_Handle h) {
    return TEQ_readVarIntCounted(h, nullptr);
}

uint32_t TEQ_readU16(RES_Handle h) {
    // 0 is also a valid stored value, so a caller that must notice a truncated read compares
    // TEQ_getErrno before and after.
    int32_t b1 = need(h);
    if (b1 < 0) return 0;
    int32_t b2 = need(h);
    if (b2 < 0) return 0;
    return static_cast<uint32_t>(b1 << 8 | b2);
}

uint32_t TEQ_readU32(RES_Handle h) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        int32_t b = need(h);
        if (b < 0) return 0;
        v = v << 8 | static_cast<uint32_t>(b);
    }
    return v;
}

int32_t TEQ_skip4(RES_Handle h) {
    int32_t b = 0;
    // Stops at the first failed byte, so -1 comes back when fewer than four bytes were left.
    for (int i = 0; i < 4 && b >= 0; i++)
        b = need(h);
    return b;
}

// ---- Strings
// -----------------------------------------------------------------------------------------------

// Reads len bytes, keeping the first size-1 of them (terminated); returns the number read.
static int32_t readKept(RES_Handle h, int32_t len, char *buffer, int32_t size) {
    int32_t kept = 0, i = 0;
    // Runs over the full length even when the buffer is full: the stream must end up behind the
    // string, or the next read would start in the middle of its text.
    for (; i < len; i++) {
        int32_t c = TEQ_getByte(h);
        if (c < 0) {
            TEQ_fail(TEQ_ERR_EOS);
            break;
        }
        // One place is held back for the terminator: size 33 keeps 32 bytes.
        if (buffer && kept < size - 1) buffer[kept++] = static_cast<char>(c);
    }
    if (buffer && size > 0) buffer[kept] = '\0';
    return i;
}

int32_t TEQ_readShortString(RES_Handle h, char *buffer, int32_t size) {
    if (buffer && size > 0) buffer[0] = '\0';
    int32_t len = need(h);
    if (len < 0) return -1;
    int32_t got = readKept(h, len, buffer, size);
    if (got < len) LOG_printInt(0, "EOF in TeqIF.readString() !\n unreached size %d bytes\n", len - got);
    // The stored length is returned even when the buffer or the end of the stream cut the text;
    // the latter shows in TEQ_getErrno.
    return len;
}

int32_t TEQ_skipShortString(RES_Handle h) {
    int32_t len = need(h);
    if (len < 0) return len;
    // Starts as the length so that an empty string returns 0 and not a failure.
    int32_t last = len;
    for (int32_t i = 0; i < len; i++) {
        last = need(h);
        if (last < 0) break;
    }
    return last;
}

int32_t TEQ_readBytes(RES_Handle h, char *buffer, int32_t n) {
    int32_t i = 0;
    for (; i < n; i++) {
        int32_t c = TEQ_getByte(h);
        if (c < 0) {
            TEQ_fail(TEQ_ERR_EOS);
            // i is below n here, so the terminator fits and the partial text can be logged.
            if (buffer) buffer[i] = '\0';
            LOG_printStr(0, "Reading UTF string failed;\n \"%s\"\n", buffer ? buffer : "");
            return i;
        }
        if (buffer) buffer[i] = static_cast<char>(c);
    }
    if (buffer) buffer[i] = '\0';
    return i;
}

int32_t TEQ_readString(RES_Handle h, char *buffer, int32_t size) {
    if (buffer && size > 0) buffer[0] = '\0';
    int32_t err = TEQ_getErrno();
    int32_t len = static_cast<int32_t>(TEQ_readU16(h));
    // A length of 0 is a valid empty string, so a failed read is recognised by the changed error
    // code.
    if (TEQ_getErrno() != err) return -1;
    int32_t got = readKept(h, len, buffer, size);
    if (got < len) LOG_printStr(0, "Reading UTF string failed;\n \"%s\"\n", buffer ? buffer : "");
    return len;
}

int32_t TEQ_skipString(RES_Handle h) {
    int32_t err = TEQ_getErrno();
    int32_t len = static_cast<int32_t>(TEQ_readU16(h));
    if (TEQ_getErrno() != err) return 0;
    return readKept(h, len, nullptr, 0);
}

int TEQ_readTypedString(RES_Handle h, char **text, int32_t kind) {
    *text = nullptr;
    int32_t err = TEQ_getErrno();
    int32_t len = static_cast<int32_t>(TEQ_readU16(h));
    if (TEQ_getErrno() != err) return 0;
    // At most 65535 bytes. TEQ_readBytes puts its terminator at index len, which is the string's
    // own closing null.
    std::string bytes(static_cast<size_t>(len), '\0');
    if (TEQ_readBytes(h, bytes.data(), len) < len) return 0;
    // A file name ending in ".gif" may stand for another picture the start page names.
    if (kind == SRC_KIND_FILE && STR_endsWithNoCase(bytes.c_str(), ".gif")) {
        if (const char *entry = HL_value(bytes.c_str())) bytes = entry;
    }
    // Measured again instead of using len: the name may have been replaced above, and a zero byte
    // inside the stored text ends it.
    char *block = TEQ_copyText(bytes.c_str(), std::strlen(bytes.c_str()), kind);
    if (!block) return 0; // heap 1 exhausted: the bytes were consumed, the text is absent
    *text = block;
    return 1;
}

// ---- Points
// -------------------------------------------------------------------------------------------------------

int32_t TEQ_readPoint(RES_Handle h, int16_t *x, int16_t *y) {
    int32_t b[6];
    // The version and two bits of this byte choose the layout: 0x40 selects 15-bit coordinates,
    // 0x80 announces two more bytes. x and y are written once the whole point has been read, so a
    // failure leaves them untouched.
    int32_t f = need(h);
    if (f < 0) return 0;
    int32_t px, py, n;
    if (TEQ_getVersion() <= 104) {
        for (int i = 0; i < 2; i++)
            if ((b[i] = need(h)) < 0) return 0;
        // Two 11-bit fields, x above y. The bytes 03 20 32 form 204850 = 100 * 2048 + 50, which is
        // the point (100, 50).
        uint32_t v =
            static_cast<uint32_t>(f) << 16 | static_cast<uint32_t>(b[0]) << 8 | static_cast<uint32_t>(b[1]);
        px = (v >> 11) & 0x7FF;
        py = v & 0x7FF;
        n = 3;
    } else if (!(f & 0x40)) {
        for (int i = 0; i < 2; i++)
            if ((b[i] = need(h)) < 0) return 0;
        uint32_t v = static_cast<uint32_t>(f & 0x3F) << 16 | static_cast<uint32_t>(b[0]) << 8 |
                     static_cast<uint32_t>(b[1]);
        px = v >> 11;
        py = v & 0x7FF;
        n = 3;
        if (f & 0x80) {
            // Each extra byte holds seven higher bits and a sign in bit 7. With px = 100, ex =
            // 0x81 gives 100 + 1 * 2048 = 2148, then -2148.
            int32_t ex = need(h);
            if (ex < 0) return 0;
            int32_t ey = need(h);
            if (ey < 0) return 0;
            px = (px & 0x7FF) | (ex & 0x7F) << 11;
            py = (py & 0x7FF) | (ey & 0x7F) << 11;
            // Eighteen bits can exceed an int16_t, so the magnitude is capped before the sign is
            // applied and the cast below cannot wrap.
            if (px > 0x7FFF) px = 0x7FFF;
            if (py > 0x7FFF) py = 0x7FFF;
            if (ex & 0x80) px = -px;
            if (ey & 0x80) py = -py;
            n = 5;
        }
    } else {
        for (int i = 0; i < 3; i++)
            if ((b[i] = need(h)) < 0) return 0;
        // Both coordinates have 15 bits, and b[1] is shared: its top bit is the lowest bit of x.
        // The bytes 40 96 80 C8 give x = 150 * 2 + 1 = 301 and y = 200.
        px = (f & 0x3F) << 9 | b[0] << 1 | b[1] >> 7;
        py = (b[1] & 0x7F) << 8 | b[2];
        n = 4;
        if (f & 0x80) {
            // The two bytes are not used, but must be consumed to keep the stream in step.
            if (need(h) < 0 || need(h) < 0) return 0;
            n = 6;
        }
    }
    if (x) *x = static_cast<int16_t>(px);
    if (y) *y = static_cast<int16_t>(py);
    return n;
}

int32_t TEQ_readScaledPoint(RES_Handle h, int16_t *x, int16_t *y) {
    int16_t px = 0, py = 0;
    int32_t n = TEQ_readPoint(h, &px, &py);
    if (n == 0) return 0;
    // Read into locals first, so null outputs work for skipping and a factor of 1.0 leaves the
    // stored value exact.
    if (TEQ_isScaled(1)) TEQ_scaleCoord(&px, 1);
    if (TEQ_isScaled(2)) TEQ_scaleCoord(&py, 2);
    if (x) *x = px;
    if (y) *y = py;
    return n;
}

// ---- Extension blocks and typed texts
// ----------------------------------------------------------------------------

int32_t TEQ_skipExtension(RES_Handle h) {
    int32_t err = TEQ_getErrno();
    // A count of entries, then for each a tag, a length and that many bytes: 01 05 02 AA BB is one
    // entry with tag 5. A count byte of 255 reads as -1 and the loop does not run.
    int32_t n = TEQ_readVarInt(h);
    if (TEQ_getErrno() != err) return -1;
    // Every entry consumes at least two bytes or fails, so a hostile count ends at the stream's end.
    for (int32_t i = 0; i < n; i++) {
        int32_t tag = TEQ_readVarInt(h);
        int32_t len = TEQ_readVarInt(h);
        // A negative tag or length returns -1 without setting an error, which is why callers in
        // this file add TEQ_ERR_FORMAT. After a truncation that call changes nothing, because the
        // first error holds.
        if (TEQ_getErrno() != err || tag < 0 || len < 0) return -1;
        for (int32_t j = 0; j < len; j++)
            if (need(h) < 0) return -1;
    }
    return 0;
}

void TEQ_skipTypedText(RES_Handle h) {
    if (TEQ_getVersion() <= 104) {
        TEQ_skipShortString(h);
        need(h);
        need(h);
        return;
    }
    int32_t flags = TEQ_readVarInt(h);
    TEQ_readVarInt(h);
    if (TEQ_getErrno()) return;
    // Bit 0x10 selects the 16-bit length prefix over the one-byte one; choosing wrongly would put
    // everything after it out of step.
    if (flags & 0x10)
        TEQ_skipString(h);
    else
        TEQ_skipShortString(h);
    if ((flags & 0x40) && TEQ_skipExtension(h) < 0) TEQ_fail(TEQ_ERR_FORMAT);
}

// ---- Fonts
// --------------------------------------------------------------------------------------------------------------

FC_Font *TEQ_readFont(RES_Handle h, int32_t code) {
    char name[33] = "";
    int32_t style = 0, size = 0;
    bool trace = OEM_debugFlags() & 0x20;
    if (code == 11) {
        TEQ_readShortString(h, name, 32);
        int32_t s = TEQ_getByte(h);
        int32_t z = s < 0 ? -1 : TEQ_getByte(h);
        if (s < 0 || z < 0) {
            TEQ_fail(TEQ_ERR_FORMAT);
            return nullptr;
        }
        // Code 11 can yield styles 0 to 3 only. The bits 0xC that make teqFontFor copy a font
        // therefore come from code 32.
        style = s > 3 ? 0 : s;
        size = z;
        if (trace) {
            LOG_printStr(0, "TEQ Font (%s,", name);
            LOG_printInt(0, " %d,", style);
            LOG_printInt(0, " %d)\n", size);
        }
    } else if (code == 32) {
        int32_t flags = TEQ_readVarInt(h);
        size = TEQ_readVarInt(h);
        if (TEQ_getErrno()) return nullptr;
        if (flags & 0x10)
            TEQ_readString(h, name, sizeof name);
        else
            TEQ_readShortString(h, name, 32);
        // The style shares the number with the format bits: flags 0x14 means style 4 and a name
        // with a 16-bit length.
        style = flags & 0x0F;
        if ((flags & 0x40) && TEQ_skipExtension(h) < 0) {
            TEQ_fail(TEQ_ERR_FORMAT);
            return nullptr;
        }
        if (TEQ_getErrno()) return nullptr;
        if (trace) {
            LOG_printStr(0, "TEQ UTF Font (%s,", name);
            LOG_printInt(0, " #%x:", flags);
            LOG_printInt(0, "%d,", style);
            LOG_printInt(0, " %d)\n", size);
        }
    }
    // Font sizes follow the vertical factor, so teqFontFor is asked for the size already scaled.
    TEQ_scaleInt(&size, 2);
    return teqFontFor(name, style, size);
}
