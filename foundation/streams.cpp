// Stream layer: handles over local files, RAM-disk files, relay files, memory and network
// streams; byte, character, line and block reads; text decoding per stream.
#include "foundation/streams.h"

#include "foundation/builtin_pages.h"
#include "foundation/charsets.h"
#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/strings.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Stands in for input that cannot be decoded. It is a positive value, so a reader goes on past a
// bad sequence, while a negative result stays free to mean the end of the stream.
constexpr int32_t kReplacement = 0xFFFD;

// ---- Per-stream text state ------------------------------------------------------------------

struct TextState {
    // Set from the byte-order mark when RES_openOnce opens in a mode beginning with "rt", or by
    // RES_setDecoding. With RES_DEC_BYTES the reader hands out raw bytes.
    uint8_t decoding; // RES_DEC_*
    // Stays set over later lines until RES_clearOverflow or a reset, so a caller can read a whole
    // file and ask once at the end.
    uint8_t overflow; // a line was cut
    int32_t pending;  // UTF-16: a unit read ahead while pairing surrogates, -1 none
};

// 1..40 by handle (local, RAM disk, relay), then the memory and the network streams.
constexpr int kTextStates = RES_RELAY_LAST + 1 + 2 + 2;
// The constexpr constructor fills the table at compile time, before any dynamic initialiser can
// read a stream. Plain zero-filling would not do: a pending value of 0 counts as a unit already
// read.
struct TextTable {
    TextState at[kTextStates];
    constexpr TextTable() : at() {
        for (TextState &t : at)
            t = TextState{RES_DEC_BYTES, 0, -1};
    }
};
TextTable g_textTable;
TextState *const g_text = g_textTable.at;

// Maps a handle to its place in g_text. With the last relay handle at 40, the memory streams get
// 41 and 42 and the network streams 43 and 44. Other handles give -1, which callers must test
// before indexing.
int textIndex(RES_Handle h) {
    if (h >= RES_LOCAL_FIRST && h <= RES_RELAY_LAST) return h;
    if (h >= RES_MEM_FIRST && h <= RES_MEM_LAST) return RES_RELAY_LAST + 1 + (h - RES_MEM_FIRST);
    if (h >= RES_NET_FIRST && h <= RES_NET_LAST) return RES_RELAY_LAST + 3 + (h - RES_NET_FIRST);
    return -1;
}

// Slots are reused, so this runs when a stream is opened and when it is closed. Otherwise a new
// stream would inherit the decoding, the cut mark or a read-ahead unit of the one before it.
void resetText(RES_Handle h) {
    int i = textIndex(h);
    if (i >= 0) g_text[i] = TextState{RES_DEC_BYTES, 0, -1};
}

bool isRelay(RES_Handle h) {
    return h >= RES_RELAY_FIRST && h <= RES_RELAY_LAST;
}

std::atomic<int> g_remote{0};

// With nothing registered every remote step fails, as a controller that cannot be reached.
constexpr RES_RemoteFiles kNoRemote = {
    [](const char *, const char *) -> RES_Handle { return -1; },
    [](RES_Handle, int, int) { return 0; },
    [](RES_Handle) { return -1; },
    [](RES_Handle) { return 0; },
    [] { return 0; },
    [](const char *) { return -1; },
    [] {},
    [](const char *, const char *) -> FILE * { return nullptr; },
    [](const char *, const char *) { return -1; },
    [](const char *, const char *) { return -1; },
};
// Holds a table at all times, since RES_setRemoteFiles turns null into kNoRemote. Callers
// therefore call through it without a null test.
std::atomic<const RES_RemoteFiles *> g_remoteFiles{&kNoRemote};
// Lets RES_reset run the remote side's reset on its first call and skip it afterwards.
bool g_httpReady = false;

// Slots of the local files, memory and network streams are taken and freed by any thread.
std::mutex g_slotLock;

// ---- Local file slots -------------------------------------------------------------------------

struct LocalSlot {
    FILE *fp;
    // Size found when the file was opened; it does not follow later growth.
    int64_t size;
    // buffer[pos] to buffer[fill - 1] are read from the file but not yet handed out. The C stream
    // therefore stands fill - pos bytes ahead of the position the caller sees, which seek and tell
    // must allow for.
    int32_t fill, pos;
    // Set under g_slotLock to reserve the slot, before the other fields are filled in.
    bool inUse;
    unsigned char buffer[256];
};
LocalSlot g_local[RES_LOCAL_LAST + 1]; // index 0 never used

LocalSlot *localSlot(RES_Handle slot) {
    if (slot < RES_LOCAL_FIRST || slot > RES_LOCAL_LAST || !g_local[slot].inUse) return nullptr;
    return &g_local[slot];
}

// Overwrites the buffer, so it may be called only when pos has reached fill. At the end of the
// file or on a read error both become 0 and the result is false.
bool refill(LocalSlot &s) {
    s.pos = 0;
    s.fill = int32_t(std::fread(s.buffer, 1, sizeof s.buffer, s.fp));
    return s.fill > 0;
}

// Accepts both separators, so "a/b\c.teq" gives "c.teq". A path that ends in a separator gives an
// empty string. The result points into path.
const char *lastComponent(const char *path) {
    const char *last = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') last = p + 1;
    return last;
}

// With export on, a local file read by the engine is also copied into the cache.
void exportToCache(FILE *fp, const char *path) {
    // Opened without emptying it first: an export into the folder the file comes from would
    // otherwise empty the very file it is about to copy (and read, once the export is done).
    FILE *out = RES_remoteFiles()->openCached(lastComponent(path), "ab");
    if (!out) return;
    if (!SYS_isSameFile(fp, out) && SYS_truncateStream(out)) {
        unsigned char piece[1024];
        size_t n;
        while ((n = std::fread(piece, 1, sizeof piece, fp)) > 0)
            if (std::fwrite(piece, 1, n, out) != n) break;
    }
    std::fclose(out);
    // The copy moved the file to its end; the engine's own reading must start at the first byte
    // again.
    std::rewind(fp);
}

// ---- Memory and network streams ------------------------------------------------------------

MEMS_Stream g_mems[2];
NETS_Stream g_nets[2];

// Used with defaultRelease for chunks of a stream that was given no functions of its own.
void *defaultAlloc(size_t size) {
    return std::malloc(size);
}
void defaultRelease(void *block) {
    std::free(block);
}

// Moves a chunked memory stream to its next piece; false when there is none.
bool nextPiece(MEMS_Stream &s) {
    // A stream opened on a plain string has one piece, so its end is final.
    if (!s.chunked) return false;
    // The first move goes to the head of the list. At the last chunk current stays where it is, so
    // a chunk appended later is found through its next pointer and reading can go on after an
    // earlier end.
    MEMS_Chunk *next = s.current ? s.current->next : s.head;
    if (!next) return false;
    s.current = next;
    s.piece = next->data;
    s.size = next->size;
    s.pos = 0;
    return true;
}

// Fetches the next block once the buffer is used up. The connection is asked whether it is
// complete before the read, so no read is started after the last byte. On failure fill and pos
// stay as they were and the next call tries again.
bool netRefill(NETS_Stream &s) {
    if (!s.read) return false;
    if (s.complete && s.complete(s.connection)) return false;
    int n = s.read(s.connection, s.buffer, int(sizeof s.buffer));
    if (n <= 0) return false;
    // fill bounds the index into the buffer, so a larger count from the read function must not get
    // through.
    if (n > int(sizeof s.buffer)) n = int(sizeof s.buffer);
    s.fill = n;
    s.pos = 0;
    s.total += n;
    // The copy receives the raw bytes as they arrive, before any text decoding.
    if (s.copy) std::fwrite(s.buffer, 1, size_t(n), s.copy);
    return true;
}

// ---- Decoding -------------------------------------------------------------------------------

// One UTF-8 sequence: the code point, -1 at the end of the stream, -2 when malformed.
int32_t utf8Next(RES_Handle h, int *counter) {
    int b = RES_getByte(h);
    if (b < 0) return -1;
    // Counts bytes, not characters, and includes the bytes of a malformed or unfinished sequence.
    if (counter) ++*counter;
    if (b < 0x80) return b;
    // A byte of the form 10xxxxxx cannot begin a sequence. Only this byte is used up, so the next
    // call tries again at the one after it.
    if (!(b & 0x40)) return -2;
    int more;
    int32_t cp;
    // The lead byte tells how many bytes follow and gives the top bits. For C3 A4, one byte
    // follows: 0xC3 & 0x1F is 3, and (3 << 6) | 0x24 gives 0xE4.
    if (!(b & 0x20)) {
        more = 1;
        cp = b & 0x1F;
    } else if (!(b & 0x10)) {
        more = 2;
        cp = b & 0x0F;
    } else if (!(b & 0x08)) {
        more = 3;
        cp = b & 0x07;
    } else {
        return -2;
    }
    while (more-- > 0) {
        int c = RES_getByte(h);
        // A sequence broken off by the end of the stream counts as the end, not as a malformed
        // character.
        if (c < 0) return -1;
        if (counter) ++*counter;
        cp = (cp << 6) | (c & 0x3F);
    }
    return cp;
}

// The bytes 41 00 give 0x0041 as little-endian and 0x4100 otherwise. Surrogates are returned
// unpaired; RES_getc joins them.
int32_t utf16Unit(RES_Handle h, int dec) {
    int a = RES_getByte(h);
    if (a < 0) return -1;
    int b = RES_getByte(h);
    if (b < 0) return -1; // a missing second byte ends the stream
    return dec == RES_DEC_UTF16LE ? (a | (b << 8)) : ((a << 8) | b);
}

// UTF-8 form of a code point; bytes written (0 for a negative value). Beyond Unicode it writes
// the replacement character.
int encodeUtf8(int32_t cp, char *out) {
    if (cp < 0) return 0;
    if (cp > 0x10FFFF) cp = kReplacement;
    return STR_utf8Encode(static_cast<uint32_t>(cp), out);
}

} // namespace

// ---- Text state -------------------------------------------------------------------------------

int RES_decoding(RES_Handle h) {
    int i = textIndex(h);
    return i < 0 ? RES_DEC_BYTES : g_text[i].decoding;
}

void RES_setDecoding(RES_Handle h, int dec) {
    int i = textIndex(h);
    if (i < 0 || dec < RES_DEC_BYTES || dec > RES_DEC_UTF16BE) return;
    g_text[i].decoding = uint8_t(dec);
    // A unit read ahead belongs to the old decoding and must not appear under the new one.
    g_text[i].pending = -1;
}

int RES_overflowed(RES_Handle h) {
    int i = textIndex(h);
    return i < 0 ? 0 : g_text[i].overflow;
}

void RES_clearOverflow(RES_Handle h) {
    int i = textIndex(h);
    if (i >= 0) g_text[i].overflow = 0;
}

int RES_isRemote() {
    return g_remote.load(std::memory_order_relaxed);
}

// Keeps the pointer and not a copy, so the table must stay alive as long as it is registered. Null
// goes back to the table whose steps all fail.
void RES_setRemoteFiles(const RES_RemoteFiles *files) {
    g_remoteFiles.store(files ? files : &kNoRemote);
}

const RES_RemoteFiles *RES_remoteFiles() {
    return g_remoteFiles.load();
}

void RES_setRemote(int on) {
    g_remote.store(on ? 1 : 0, std::memory_order_relaxed);
}

// ---- Opening and closing --------------------------------------------------------------------

RES_Handle RES_openOnce(const char *name, const char *mode) {
    // Remote opens go to the registered functions and return without looking for a byte-order mark
    // here. Local opens pass through RA_open and, for modes beginning with "rt", set the decoding
    // from the mark.
    if (!name || !mode) return -1;
    if (RES_isRemote()) {
        char path[260];
        STR_copy(path, name, sizeof path);
        RES_Handle h = RES_remoteFiles()->open(path, mode);
        return h > 0 ? h : -1;
    }
    RES_Handle h = RA_open(name, mode);
    // When the name does not open and BIP_write reports success for it, the open is tried a second
    // time.
    if (h < 0 && BIP_write(name)) h = RA_open(name, mode);
    // Handle 0 is a failure as well; callers see -1 for both.
    if (h <= 0) return -1;
    resetText(h);
    if (STR_startsWith("rt", mode)) {
        // When a mark is found the position stays behind it, so the text begins with its first
        // real character.
        int dec = RES_detectBom(h);
        if (dec)
            RES_setDecoding(h, dec);
        else
            RA_seek(h, 0, 0); // no mark: read from the first byte
    }
    return h;
}

RES_Handle RES_open(const char *name, const char *mode) {
    if (!name || !*name) return -1;
    RES_Handle h = RES_openOnce(name, mode);
    // One more try for a remote open, unless a purge is pending. A last status of 200 or 0 permits
    // it; any other status is taken as final.
    if (h < 0 && RES_isRemote() && !RA_purgePending()) {
        int status = RES_remoteFiles()->lastStatus();
        if (status == 200 || status == 0) h = RES_openOnce(name, mode);
    }
    return h;
}

// Reads two bytes, and a third only after EF BB, and does not put them back. A caller that gets
// RES_DEC_BYTES must return to the start itself. A stream that ends too early counts as having no
// mark.
int RES_detectBom(RES_Handle h) {
    int a = RES_getByte(h);
    int b = a < 0 ? -1 : RES_getByte(h);
    if (a == 0xFF && b == 0xFE) return RES_DEC_UTF16LE;
    if (a == 0xFE && b == 0xFF) return RES_DEC_UTF16BE;
    if (a == 0xEF && b == 0xBB && RES_getByte(h) == 0xBF) return RES_DEC_UTF8;
    return RES_DEC_BYTES;
}

int RES_closeFile(RES_Handle h, int flag, int keep) {
    // flag and keep reach relay files only. The result is 0 in every case, so it says nothing
    // about success.
    if (h < 0) return 0;
    if (isRelay(h))
        RES_remoteFiles()->close(h, flag, keep);
    else
        RA_close(h);
    resetText(h);
    return 0;
}

// Depends on the order of the handle ranges: network above memory, memory above files. Testing
// from the top down needs no upper bounds. Only a network stream passes on the result of its
// close.
int RES_close(RES_Handle h) {
    if (h < 0) return 0;
    if (h >= RES_NET_FIRST) {
        resetText(h);
        return NETS_close(h);
    }
    if (h >= RES_MEM_FIRST) {
        resetText(h);
        MEMS_close(h);
        return 0;
    }
    return RES_closeFile(h, 0, 0);
}

// Keeping applies to relay files only; any other handle is closed in the normal way.
int RES_closeKeep(RES_Handle h) {
    if (isRelay(h)) return RES_closeFile(h, 0, 1);
    return RES_close(h);
}

// The result 1 also covers the cases with nothing to fetch: local mode, or a shown page with a
// CODESYS generation. Otherwise fetch must return 0 to count as success.
int RES_fetchIfRemote(const char *path) {
    if (!RES_isRemote() || QP_Settings.codesysGeneration != 0) return 1;
    return RES_remoteFiles()->fetch(path) == 0 ? 1 : 0;
}

void RES_reset() {
    // MEMS_close takes g_slotLock itself and the mutex is not recursive, so this loop must stay
    // outside the locked block below. Closing through it also runs the onClose callback and frees
    // the chunks.
    for (RES_Handle h = RES_MEM_FIRST; h <= RES_MEM_LAST; h++) {
        if (g_mems[h - RES_MEM_FIRST].inUse) MEMS_close(h);
        resetText(h);
    }
    {
        std::lock_guard<std::mutex> lock(g_slotLock);
        for (NETS_Stream &s : g_nets) {
            // The copy file is closed here, but the stream's close function is not called, unlike
            // in NETS_close.
            if (s.inUse && s.copy) std::fclose(s.copy);
            s = NETS_Stream{};
        }
    }
    for (RES_Handle h = RES_NET_FIRST; h <= RES_NET_LAST; h++)
        resetText(h);
    if (!g_httpReady) {
        RES_remoteFiles()->reset();
        g_httpReady = true;
    }
}

// ---- Reading ------------------------------------------------------------------------------------

int RES_getByte(RES_Handle h) {
    if (h >= RES_NET_FIRST) return NETS_getc(h);
    if (h >= RES_MEM_FIRST) return MEMS_getc(h);
    if (isRelay(h)) {
        // A relay handle stands for a local one, which is looked up again on each read. While
        // there is none, the read reports the end.
        int local = RES_remoteFiles()->localHandle(h);
        return local < 0 ? -1 : RA_getc(local);
    }
    return RA_getc(h);
}

// Gives -1 for a malformed sequence as well as for the end. RES_getc is the reader that tells the
// two apart.
int32_t RES_getUtf8(RES_Handle h, int *counter) {
    int32_t cp = utf8Next(h, counter);
    return cp < 0 ? -1 : cp;
}

int32_t RES_getc(RES_Handle h) {
    int i = textIndex(h);
    int dec = i < 0 ? RES_DEC_BYTES : g_text[i].decoding;
    if (dec == RES_DEC_UTF8) {
        int32_t cp = utf8Next(h, nullptr);
        return cp == -2 ? kReplacement : cp; // a bad byte is a replacement, not the end
    }
    if (dec == RES_DEC_BYTES) return RES_getByte(h);

    int32_t unit;
    // The index is valid here, because a decoding other than bytes can only come from an entry of
    // the table.
    if (g_text[i].pending >= 0) {
        unit = g_text[i].pending;
        g_text[i].pending = -1;
    } else {
        unit = utf16Unit(h, dec);
    }
    if (unit < 0) return -1;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return kReplacement; // low half without a high one
    if (unit < 0xD800 || unit > 0xDBFF) return unit;
    int32_t low = utf16Unit(h, dec);
    // Joins the halves into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which
    // is 0x1F600.
    if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    // At the end of the stream low is -1, which also means that nothing is pending, so the next
    // call reads again and reports the end.
    g_text[i].pending = low; // not a low half: read it next time
    return kReplacement;
}

namespace {

// A character of 0x80 and above as UTF-8, a byte mapped through the code page first.
int lineCharBytes(int32_t c, bool mapBytes, char out[4]) {
    if (mapBytes && c >= 0x80 && c <= 0xFF) {
        c = CS_mapByte(c);
        // A byte without a character in the code page becomes a question mark, so the line keeps
        // its character count.
        if (c <= 0) c = '?';
    }
    return encodeUtf8(c, out);
}

// The shared line reader behind readln, RES_readLineFrom and RES_readFileLine. The buffer must
// hold capacity + 1 bytes, because the terminating zero is written behind the text.
template <class Next> RES_Line readLineWith(char *buffer, const RES_LineForm &form, Next next) {
    RES_Line line;
    int n = 0;
    for (bool first = true;; first = false) {
        const int32_t c = next();
        if (c < 0) {
            line.end = true;
            // Set only if the end came before any character. A last line without a line feed gives
            // end without none, so its text is not taken for nothing.
            line.none = first;
            break;
        }
        if (c == '\n') {
            line.lineFeed = true;
            break;
        }
        ++line.chars;
        // The rest of a cut line is still read and counted, so the next call begins at a real line
        // start and chars tells the full length.
        if (line.cut) continue;
        char bytes[4] = {static_cast<char>(c)};
        const int len = c >= 0x80 && form.utf8 ? lineCharBytes(c, form.mapBytes, bytes) : 1;
        // A character is stored whole or not at all. With a capacity of 10 and 9 bytes used, a
        // two-byte character cuts the line instead of leaving half a sequence.
        if (n + len > form.capacity) {
            line.cut = true;
            continue;
        }
        std::memcpy(buffer + n, bytes, static_cast<size_t>(len));
        n += len;
    }
    // Drops the carriage return of a CR LF line end. In a cut line the stored one is not the
    // line's last character, so it remains in the count.
    if (n > 0 && buffer[n - 1] == '\r') {
        --n;
        if (!line.cut) --line.chars;
    }
    buffer[n] = '\0';
    line.length = n;
    return line;
}

} // namespace

RES_Line RES_readLineFrom(char *buffer, const RES_LineForm &form, int32_t (*next)(void *source), void *source) {
    return readLineWith(buffer, form, [&] { return next(source); });
}

int readln(char *buffer, int size, RES_Handle h, int *end, int32_t (*reader)(RES_Handle)) {
    if (end) *end = 0;
    // Without a buffer the line is skipped and the result is its count of characters including the
    // line feed. The normal path counts stored bytes and leaves the line end out.
    if (!buffer || size <= 0) {
        int count = 0;
        for (;;) {
            int32_t c = reader(h);
            if (c < 0) {
                if (end) *end = 1;
                return count;
            }
            count++;
            if (c == '\n') return count;
        }
    }
    int dec = RES_decoding(h);
    int capacity = size - 1;
    // For a buffer of 100 bytes the capacity is 99, and 97 for a UTF-8 stream.
    if (dec == RES_DEC_UTF8 && capacity > 1) capacity -= 2;
    // The buffer receives UTF-8 whatever the stream's decoding. Without an active code page a raw
    // byte is taken as the code point of the same value, so 0xE4 is stored as C3 A4.
    const RES_Line line =
        readLineWith(buffer, {capacity, true, dec == RES_DEC_BYTES && CS_isActive()}, [&] { return reader(h); });
    if (end && line.end) *end = 1;
    // A cut line is still returned, shortened. The mark on the stream is how a caller learns of it
    // later.
    if (line.cut) {
        LOG_errorInt(0, "buffer OVF in readln(), max: %d\n", capacity);
        LOG_printStr(1, "OVF: %s\n", buffer);
        int i = textIndex(h);
        if (i >= 0) g_text[i].overflow = 1;
    }
    // 0 with end clear is an empty line; 0 with end set means there was no more text.
    return line.length;
}

int RES_readFileLine(char *buffer, int size, FILE *stream, int *end, bool *cut) {
    RES_Line line;
    // Preset so that a missing buffer or stream reports the end and a caller's loop stops.
    line.end = true;
    if (buffer && size > 0 && stream)
        line = readLineWith(buffer, {size - 1, false, false}, [stream]() -> int32_t { return std::fgetc(stream); });
    // end is only set here and not cleared, unlike in readln, so the caller must clear it first.
    if (end && line.end) *end = 1;
    if (cut) *cut = line.cut;
    return line.length;
}

int RES_readln(char *buffer, int size, RES_Handle h, int *end) {
    return readln(buffer, size, h, end, RES_getc);
}

// The second parameter is ignored and count is in bytes. The bytes come undecoded, and a UTF-16
// unit that RES_getc holds back is not among them.
int RES_read(void *buffer, int, int count, RES_Handle h) {
    if (count <= 0) return 0;
    if (h >= RES_NET_FIRST) return NETS_read(h, buffer, count);
    if (h >= RES_MEM_FIRST) return MEMS_read(h, buffer, count);
    if (isRelay(h)) {
        int local = RES_remoteFiles()->localHandle(h);
        return local < 0 ? 0 : RA_read(buffer, 1, count, local);
    }
    return RA_read(buffer, 1, count, h);
}

int RES_putc(int c, RES_Handle h) {
    // Only RAM-disk handles can be written to.
    if (h < RES_RAM_FIRST || h > RES_RAM_LAST) return -1;
    return RA_putc(c, h);
}

int64_t RES_size(RES_Handle h) {
    if (h >= RES_NET_FIRST) return 0;
    if (isRelay(h)) return RES_remoteFiles()->size(h);
    return RA_size(h);
}

// ---- Memory streams ---------------------------------------------------------------------------

RES_Handle MEMS_openString(const char *text) {
    std::lock_guard<std::mutex> lock(g_slotLock);
    for (int i = 0; i < 2; i++) {
        MEMS_Stream &s = g_mems[i];
        if (s.inUse) continue;
        s = MEMS_Stream{};
        s.inUse = 1;
        // The text is not copied, so it must stay valid and unchanged until the stream is closed.
        // Null reads as an empty stream.
        s.piece = text ? text : "";
        s.size = int32_t(std::strlen(s.piece));
        resetText(RES_MEM_FIRST + i);
        return RES_MEM_FIRST + i;
    }
    // With both slots taken the result is 0, not the -1 of the file opens.
    return 0;
}

MEMS_Stream *MEMS_get(RES_Handle h) {
    if (h < RES_MEM_FIRST || h > RES_MEM_LAST) return nullptr;
    MEMS_Stream &s = g_mems[h - RES_MEM_FIRST];
    return s.inUse ? &s : nullptr;
}

// Call this before the first append: MEMS_close frees all chunks with the release function set at
// that time. It also sets chunked, without which the reader does not go on to appended chunks.
void MEMS_setChunkFuncs(RES_Handle h, void *(*alloc)(size_t), void (*release)(void *)) {
    MEMS_Stream *s = MEMS_get(h);
    if (!s) return;
    s->alloc = alloc;
    s->release = release;
    s->chunked = 1;
}

MEMS_Chunk *MEMS_appendChunk(MEMS_Stream *s, const void *bytes, int count) {
    // After a failed allocation the stream refuses further chunks, so later data cannot close up
    // over a gap.
    if (!s || count <= 0 || !bytes || s->error) return nullptr;
    void *(*alloc)(size_t) = s->alloc ? s->alloc : defaultAlloc;
    void (*release)(void *) = s->release ? s->release : defaultRelease;
    auto *node = static_cast<MEMS_Chunk *>(alloc(sizeof(MEMS_Chunk)));
    // The extra byte holds a terminating zero, which size does not count.
    char *data = node ? static_cast<char *>(alloc(size_t(count) + 1)) : nullptr;
    if (!data) {
        if (node) release(node);
        s->error = -2;
        return nullptr;
    }
    std::memcpy(data, bytes, size_t(count));
    data[count] = '\0';
    node->size = count;
    node->data = data;
    node->next = nullptr;
    if (!s->head) {
        s->head = node;
    } else {
        MEMS_Chunk *tail = s->head;
        while (tail->next)
            tail = tail->next;
        tail->next = node;
    }
    s->total += count;
    return node;
}

int MEMS_getc(RES_Handle h) {
    MEMS_Stream *s = MEMS_get(h);
    if (!s) return -1;
    // The text given at the open is read first, then the chunks in the order they were appended.
    while (s->pos >= s->size)
        if (!nextPiece(*s)) return -1;
    // Without the unsigned cast a byte of 0xFF could look like the -1 of the end.
    return static_cast<unsigned char>(s->piece[s->pos++]);
}

int MEMS_read(RES_Handle h, void *buffer, int count) {
    MEMS_Stream *s = MEMS_get(h);
    if (!s || count <= 0) return 0;
    auto *out = static_cast<char *>(buffer);
    int done = 0;
    while (done < count) {
        if (s->pos >= s->size && !nextPiece(*s)) break;
        int n = std::min(count - done, s->size - s->pos);
        // A null buffer skips the bytes but still moves the position.
        if (out) std::memcpy(out + done, s->piece + s->pos, size_t(n));
        s->pos += n;
        done += n;
    }
    return done;
}

int MEMS_close(RES_Handle h) {
    if (h < RES_MEM_FIRST || h > RES_MEM_LAST) return -1;
    MEMS_Stream &s = g_mems[h - RES_MEM_FIRST];
    if (s.inUse) {
        // The callback runs while the chunks still exist and without g_slotLock held, so it may
        // itself open a stream.
        if (s.onClose) s.onClose(s.onCloseArg);
        void (*release)(void *) = s.release ? s.release : defaultRelease;
        for (MEMS_Chunk *c = s.head; c;) {
            MEMS_Chunk *next = c->next;
            release(c->data);
            release(c);
            c = next;
        }
    }
    std::lock_guard<std::mutex> lock(g_slotLock);
    // Clearing the slot comes last, as it makes it free for another thread.
    s = MEMS_Stream{};
    return 0;
}

// ---- Network streams --------------------------------------------------------------------------

RES_Handle NETS_open(int connection) {
    if (connection == 0) return 0;
    std::lock_guard<std::mutex> lock(g_slotLock);
    for (int i = 0; i < 2; i++) {
        NETS_Stream &s = g_nets[i];
        if (s.inUse) continue;
        s = NETS_Stream{};
        s.inUse = 1;
        s.connection = connection;
        resetText(RES_NET_FIRST + i);
        return RES_NET_FIRST + i;
    }
    return 0;
}

NETS_Stream *NETS_get(RES_Handle h) {
    if (h < RES_NET_FIRST || h > RES_NET_LAST) return nullptr;
    NETS_Stream &s = g_nets[h - RES_NET_FIRST];
    return s.inUse ? &s : nullptr;
}

int NETS_getc(RES_Handle h) {
    NETS_Stream *s = NETS_get(h);
    if (!s) return -1;
    if (s->pos >= s->fill && !netRefill(*s)) return -1;
    return s->buffer[s->pos++];
}

int NETS_read(RES_Handle h, void *buffer, int count) {
    NETS_Stream *s = NETS_get(h);
    if (!s || count <= 0) return 0;
    auto *out = static_cast<unsigned char *>(buffer);
    int done = 0;
    // Goes on over several short network reads until count is reached, so a smaller result means
    // that the stream gave no more.
    while (done < count) {
        if (s->pos >= s->fill && !netRefill(*s)) break;
        int n = std::min(count - done, s->fill - s->pos);
        if (out) std::memcpy(out + done, s->buffer + s->pos, size_t(n));
        s->pos += n;
        done += n;
    }
    return done;
}

int NETS_close(RES_Handle h) {
    NETS_Stream *s = NETS_get(h);
    if (!s) return -1;
    if (s->copy) std::fclose(s->copy);
    // Taken out before the slot is cleared. The close function then runs without the lock, and a
    // slow one does not hold up other opens.
    int (*close)(int) = s->close;
    int connection = s->connection;
    {
        std::lock_guard<std::mutex> lock(g_slotLock);
        *s = NETS_Stream{};
    }
    return close ? close(connection) : -1;
}

// ---- Local file slots ----------------------------------------------------------------------------

RES_Handle LFILE_open(const char *path) {
    if (!path || !*path) return -1;
    FILE *fp = SYS_fopenLocal(path, "rb"); // "file://", full paths, else behind the HMI and relay folders
    // Only regular files: a page naming a device or pipe ("/dev/zero", "/dev/stdin") would
    // be read without end or block the engine thread. One look gives the size as well: a small
    // picture's open would otherwise cost as much as its decode.
    const int64_t size = fp ? SYS_regularSize(fp) : 0;
    if (fp && size < 0) {
        std::fclose(fp);
        LOG_printStr(0, "Not a regular file: %s\n", path);
        return -1;
    }
    if (QP_Settings.debug_level > 1) {
        LOG_printStr(QP_Settings.debug_level > 2, " Local File: %s,\t", path);
        if (fp)
            LOG_printInt(0, "%u bytes\n", int(size));
        else
            LOG_printStr(0, "Not Found!\n", nullptr);
    }
    if (!fp) return -1;
    RES_Handle slot = -1;
    {
        std::lock_guard<std::mutex> lock(g_slotLock);
        for (RES_Handle i = RES_LOCAL_FIRST; i <= RES_LOCAL_LAST; i++) {
            if (g_local[i].inUse) continue;
            // Reserving under the lock is enough: from here the slot belongs to this call, and the
            // rest is filled in without the lock.
            g_local[i].inUse = true;
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        std::fclose(fp);
        LOG_echo("Critical error: No more free file handle!\n");
        return -1;
    }
    // Must come before the first buffered read, since the copy moves the file position and then
    // rewinds it.
    if (QP_Settings.export_en) exportToCache(fp, path);
    LocalSlot &s = g_local[slot];
    s.fp = fp;
    s.size = size < 0 ? 0 : size;
    s.fill = s.pos = 0;
    resetText(slot);
    return slot;
}

int LFILE_getc(RES_Handle slot) {
    LocalSlot *s = localSlot(slot);
    if (!s) return -1;
    if (s->pos >= s->fill && !refill(*s)) return -1;
    return s->buffer[s->pos++];
}

int LFILE_read(RES_Handle slot, void *buffer, int count) {
    LocalSlot *s = localSlot(slot);
    if (!s || count <= 0) return 0;
    auto *out = static_cast<unsigned char *>(buffer);
    int done = 0;
    while (done < count) {
        if (s->pos >= s->fill) {
            // Large reads go straight to the C stream; the buffer serves the small ones.
            if (out && count - done >= int(sizeof s->buffer)) {
                // Reached only with an empty buffer, so the order of bytes holds. A read of 1000
                // with 56 bytes buffered copies those 56 first and then takes 944 directly.
                size_t n = std::fread(out + done, 1, size_t(count - done), s->fp);
                done += int(n);
                break;
            }
            if (!refill(*s)) break;
        }
        int n = std::min(count - done, s->fill - s->pos);
        if (out) std::memcpy(out + done, s->buffer + s->pos, size_t(n));
        s->pos += n;
        done += n;
    }
    return done;
}

int LFILE_seek(RES_Handle slot, int64_t offset, int origin) {
    LocalSlot *s = localSlot(slot);
    if (!s) return -1;
    // Any origin other than 1 and 2 counts from the start of the file.
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    if (s->pos < s->fill) {
        // With 256 bytes buffered and 100 handed out, a move of +10 becomes 10 - 156 = -146, and
        // the C stream goes from 256 to 110.
        if (whence == SEEK_CUR) offset -= s->fill - s->pos; // the C stream is ahead by the unread bytes
        s->pos = s->fill = 0;
    }
    return fseeko(s->fp, off_t(offset), whence) == 0 ? 0 : -1;
}

int64_t LFILE_tell(RES_Handle slot) {
    LocalSlot *s = localSlot(slot);
    if (!s) return -1;
    // Takes off the bytes not yet handed out: 256 - 156 gives 100.
    return int64_t(ftello(s->fp)) - (s->fill - s->pos);
}

int64_t LFILE_size(RES_Handle slot) {
    LocalSlot *s = localSlot(slot);
    return s ? s->size : 0;
}

int64_t LFILE_stamp(RES_Handle slot) {
    LocalSlot *s = localSlot(slot);
    return s && s->fp ? SYS_fstamp(s->fp) : -1;
}

int LFILE_close(RES_Handle slot) {
    LocalSlot *s = localSlot(slot);
    if (!s) return 0;
    std::fclose(s->fp);
    // Done while the slot is still taken. After it is freed another thread may open a file in it
    // and set its own text state.
    resetText(slot);
    std::lock_guard<std::mutex> lock(g_slotLock);
    *s = LocalSlot{};
    return 0;
}

// ---- Buffered C streams ----------------------------------------------------------------------------

int SYS_fgetln(char *buffer, int size, FILE *stream, int *end) {
    if (end) *end = 0;
    int n = 0;
    for (;;) {
        int c = stream ? std::getc(stream) : EOF;
        if (c == EOF) {
            if (end) *end = 1;
            break;
        }
        if (c == '\n') break;
        // Bytes beyond the buffer are dropped without a mark, but the line is read to its end.
        // Without a buffer the line is skipped and the result is 0.
        if (buffer && n < size - 1) buffer[n++] = char(c);
    }
    if (n > 0 && buffer[n - 1] == '\r') n--;
    if (buffer && size > 0) buffer[n] = '\0';
    return n;
}

// ---- CSV lists ------------------------------------------------------------------------------------

int SP_loadCsv(const char *fileName, RES_Handle h,
               int (*pair)(void *user, const char *name, const char *text), void *user) {
    if (!pair) return 0;
    const bool v1 = (QP_Settings.featureFlags & CFG_FEATURE_CSV_V1) != 0;
    const int lineSize = v1 ? 32768 : 4096;
    const size_t maxText = 32766;
    std::vector<char> line(static_cast<size_t>(lineSize));
    std::string name, text;
    int result = 0;
    int end = 0;
    // A mark left from earlier reading would otherwise be logged as a failure of this list.
    RES_clearOverflow(h);
    while (!end && result == 0) {
        int n = RES_readln(line.data(), lineSize, h, &end);
        // A last line without a line feed has n above 0 and is still handled.
        if (n == 0 && end) break;
        if (v1 && STR_startsWith("#!--", line.data())) continue;
        char *semi = std::strchr(line.data(), ';');
        if (!semi || semi == line.data()) continue; // no separator, or an empty name
        // Copied out because a quoted text running over several lines reuses the line buffer.
        name.assign(line.data(), size_t(semi - line.data()));
        const char *t = semi + 1;
        // In this form everything after the first semicolon is the text: "a;b;c" gives the name
        // "a" and the text "b;c". The other form ends an unquoted text at the next semicolon and
        // gives "b".
        if (!v1) {
            result = pair(user, name.c_str(), t);
            continue;
        }
        if (*t != '"') {
            const char *stop = std::strchr(t, ';');
            text.assign(t, stop ? size_t(stop - t) : std::strlen(t));
            result = pair(user, name.c_str(), text.c_str());
            continue;
        }
        text.clear();
        const char *p = t + 1;
        for (;;) {
            // Runs to a quote that is not doubled. For "x ""y"" z" in quotes the text becomes x
            // "y" z, and what follows the closing quote on that line is ignored.
            while (*p && !(*p == '"' && p[1] != '"')) {
                if (*p == '"') p++; // "" stands for one quote
                // Past the limit characters are dropped but the scan goes on, so the closing quote
                // is still found and the next entry starts in the right place.
                if (text.size() < maxText) text.push_back(*p);
                p++;
            }
            if (*p == '"' || end) break; // closed, or the file ended inside the text
            if (RES_readln(line.data(), lineSize, h, &end) == 0 && end) break;
            // The line reader removed the line end; it is put back as a single line feed inside
            // the text.
            if (text.size() < maxText) text.push_back('\n');
            p = line.data();
        }
        // A non-zero result from the callback stops the loop and becomes the function's result.
        result = pair(user, name.c_str(), text.c_str());
    }
    // Logged after the loop, so the entries of a list with cut lines have already been handed to
    // the callback.
    if (RES_overflowed(h)) LOG_printStr(0, "Failed to load CSV File [%s]\n", fileName ? fileName : "");
    return result;
}
