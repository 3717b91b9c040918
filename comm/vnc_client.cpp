// The remote framebuffer protocol, client side: byte stream, handshake, initialisation,
// update requests and the server messages drawn into the view.
#include "comm/vnc_client.h"

#include "comm/http_target.h"
#include "comm/sockets.h"
#include "engine/main_loop.h"
#include "foundation/digests.h"
#include "foundation/log.h"
#include "foundation/platform_sound.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "port/raster/raster.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kConnectMs = 4000; // while connecting, and per read of the handshake: a loaded
                                 // server (x11vnc) greets a new client only on its next poll
constexpr int kReceiveMs = 300;  // once running: a step of the update loop waits no longer
// Keeps a server that never stops sending from holding drain for ever: it gives up after 1 MiB,
// overshooting by less than one 4096-byte read.
constexpr int kDrainLimit = 1 << 20;
// Decoded colours have a zero top byte, so this value cannot be mistaken for one; fillRect,
// fillTile and putRow skip it.
constexpr uint32_t kNoPixel = 0xFF000000u; // a colour-map index beyond the map: left as it is

// The formats an address may choose; little-endian true colour all.
struct FormatChoice {
    // Matched exactly by vnc_formatForDepth, which first brings the address's values into this
    // form; depth 32 goes with bits 0.
    int depth, bits;
    // Initialiser order: bits per pixel, depth, big-endian flag, true-colour flag, the three
    // channel maxima (red, green, blue), then their three shifts. In the 16-bit rows red has shift
    // 0, so it lies in the lowest bits.
    VNC_PixelFormat f;
};
// The first entry doubles as the default: vnc_clientReset and vnc_init take it by index, so it has
// to stay in front.
constexpr FormatChoice kChoices[] = {
    {32, 0, {32, 24, 0, 1, 255, 255, 255, 0, 8, 16}},
    {16, 16, {16, 16, 0, 1, 31, 63, 31, 0, 5, 11}},
    {16, 15, {16, 15, 0, 1, 31, 31, 31, 0, 5, 10}},
    {8, 8, {8, 8, 0, 1, 7, 7, 3, 0, 3, 6}},
    {8, 6, {8, 6, 0, 1, 3, 3, 3, 4, 2, 0}},
    {8, 3, {8, 3, 0, 1, 1, 1, 1, 2, 1, 0}},
};

// Turns a channel maximum into its width in bits, for example 31 gives 5 and 63 gives 6.
int bitCount(unsigned v) {
    int n = 0;
    for (; v; v >>= 1) n += v & 1;
    return n;
}

// One channel scaled to 0..255 by the rule of its pixel size.
unsigned channel(const VNC_PixelFormat *f, uint32_t value, int shift, unsigned max) {
    // A format without this channel: black for it, and no division by zero below.
    if (max == 0) return 0;
    // The shift is a byte from the server and may be 32 or more, which C++ leaves undefined for a
    // 32-bit value; such a channel reads as 0.
    unsigned v = (shift < 32 ? value >> shift : 0) & max;
    if (max == 255) return v;
    // 16-bit pixels are widened by a plain shift, so the low bits stay 0: a full 5-bit channel,
    // 31, becomes 31 << 3 = 248, not 255.
    if (f->bpp == 16) {
        int bits = bitCount(max);
        return bits >= 8 ? (v >> (bits - 8)) & 255 : (v << (8 - bits)) & 255;
    }
    // Other sizes are scaled with rounding: with a maximum of 3, the values 1 and 2 become 256 / 3
    // = 85 and 511 / 3 = 170, and 3 becomes 255.
    return (v * 255 + max / 2) / max;
}

// The failure is sticky: in either state refill and readBytes refuse at once, so a single failed
// read unwinds through the decoders without each of them having to tell the causes apart.
bool failed(VNC_Client *c) {
    return c->state == VNC_STATE_READ_ERROR || c->state == VNC_STATE_RECONNECT;
}

// Drops what is still arriving (bounded), so the next step starts on a quiet stream.
void drain(VNC_Client *c) {
    c->rxPos = c->rxFill = 0;
    if (c->sock < 0) return;
    int dropped = 0;
    uint8_t scratch[4096];
    while (dropped < kDrainLimit) {
        // Never waits: the first moment without data ends the loop. A close or an error ends it
        // too and is left for the next receive to notice.
        ssize_t n = recv(c->sock, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n <= 0) break;
        dropped += static_cast<int>(n);
    }
}

// The server closed or reset the connection: resynchronising cannot help, connect again.
void connectionLost(VNC_Client *c) {
    c->rxPos = c->rxFill = 0;
    // Only the state changes here; the descriptor stays open until vnc_disconnect, which
    // vnc_connect calls first.
    c->state = VNC_STATE_RECONNECT;
}

// A failed or malformed read: wait, drop the rest, resynchronise from state 11.
void readFailed(VNC_Client *c) {
    // The first failure wins: a lost connection is not turned back into a mere read error, and the
    // pause below is not served twice.
    if (failed(c)) return;
    // The pause comes before the drain so that bytes still on their way have arrived and are
    // dropped with the others.
    if (c->failWaitMs > 0) VM_pause(c->failWaitMs, VM_PAUSE_QUIET); // a stop cuts it short
    drain(c);
    c->state = VNC_STATE_READ_ERROR;
}

// Moves the unread bytes to the front and receives more after them. 1, or 0 (state 11).
bool refill(VNC_Client *c) {
    if (failed(c) || c->sock < 0) return false;
    // The signed difference stays right when the tick counter wraps: with a deadline of 0xFFFFFFFB
    // and a count of 5 it is 10, so the time is up. The test runs only when more bytes are needed;
    // what is already buffered can still be used.
    if (c->deadlineOn && static_cast<int32_t>(SYS_tickCount() - c->deadline) > 0) {
        LOG_printStr(0, "VNC: %s\n", "server message too slow");
        readFailed(c);
        return false;
    }
    int left = c->rxFill - c->rxPos;
    // The move invalidates pointers into rx, so callers take theirs only after their last call of
    // need. The ranges may overlap, hence memmove.
    if (left > 0 && c->rxPos > 0) std::memmove(c->rx, c->rx + c->rxPos, static_cast<size_t>(left));
    c->rxPos = 0;
    c->rxFill = left;
    int err = 0;
    int n = SOCK_recvWait(c->sock, c->rx + c->rxFill, static_cast<int>(sizeof c->rx) - c->rxFill, 0, &err);
    if (n <= 0) {
        // Zero bytes without a time-out means the server closed the connection. A time-out here
        // falls in the middle of a message or of the handshake and counts as a failed read, unlike
        // the one at the start of vnc_readServerMessage.
        if (n == 0 && err != SOCK_ERR_TIMEDOUT) connectionLost(c);
        else readFailed(c);
        return false;
    }
    c->rxFill += n;
    return true;
}

// Makes n unread bytes lie in one piece at rx + rxPos without consuming them. n must not exceed
// the size of rx, since refill can hold no more than that.
bool need(VNC_Client *c, int n) {
    while (c->rxFill - c->rxPos < n)
        if (!refill(c)) return false;
    return true;
}

// Copies piece by piece, so n may be larger than the receive buffer. A null out consumes the bytes
// without storing them. After a failure, part of the bytes may already be consumed and stored.
bool readBytes(VNC_Client *c, void *out, int n) {
    uint8_t *o = static_cast<uint8_t *>(out);
    while (n > 0) {
        if (failed(c)) return false;
        int have = c->rxFill - c->rxPos;
        if (have == 0) {
            if (!refill(c)) return false;
            continue;
        }
        int take = std::min(have, n);
        if (o) {
            std::memcpy(o, c->rx + c->rxPos, static_cast<size_t>(take));
            o += take;
        }
        c->rxPos += take;
        n -= take;
    }
    // A read of zero bytes reaches this line directly and still reports an earlier failure.
    return !failed(c);
}

// readBytes counts in int, so a 32-bit length is taken in parts of at most 1 << 30 bytes; 3 GiB
// would go in three.
bool skipBytes(VNC_Client *c, uint32_t n) {
    while (n > 0) {
        int part = n > (1u << 30) ? (1 << 30) : static_cast<int>(n);
        if (!readBytes(c, nullptr, part)) return false;
        n -= static_cast<uint32_t>(part);
    }
    return true;
}

bool read8(VNC_Client *c, uint8_t *v) {
    return readBytes(c, v, 1);
}
// Numbers on the wire are big-endian: the bytes 0x17 0x0C give 5900. The output is written only
// when both bytes came.
bool read16(VNC_Client *c, uint16_t *v) {
    uint8_t b[2];
    if (!readBytes(c, b, 2)) return false;
    *v = static_cast<uint16_t>(b[0] << 8 | b[1]);
    return true;
}
// As read16, but each high byte is made unsigned before its shift, since a first byte of 0x80 or
// more would not fit a signed int when shifted by 24.
bool read32(VNC_Client *c, uint32_t *v) {
    uint8_t b[4];
    if (!readBytes(c, b, 4)) return false;
    *v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    return true;
}

// A text of a length the server chose: at most VNC_TEXT_LIMIT is accepted, the rest of what fits
// in out is kept. 0 for an absurd length (the stream is then out of step).
bool readText(VNC_Client *c, char *out, int size) {
    uint32_t len;
    if (!read32(c, &len)) return false;
    if (len > VNC_TEXT_LIMIT) {
        // The log takes an int, so larger lengths are shown as 0x7fffffff.
        LOG_errorInt(0, "VNC: text of %d bytes refused\n", static_cast<int>(len > 0x7fffffff ? 0x7fffffff : len));
        readFailed(c);
        return false;
    }
    char text[VNC_TEXT_LIMIT + 1];
    // The whole text is consumed even when out is smaller, so the next read starts at the next
    // field.
    if (!readBytes(c, text, static_cast<int>(len))) return false;
    text[len] = 0;
    // Control characters become spaces, so a server's text cannot break a log line, and a zero
    // byte inside it does not cut it short. The unsigned comparison leaves bytes from 0x80 up as
    // they are.
    for (uint32_t i = 0; i < len; i++)
        if (static_cast<unsigned char>(text[i]) < 0x20) text[i] = ' ';
    STR_copy(out, text, size);
    return true;
}

// Collects outgoing bytes in order; they leave with vnc_flush, or earlier when the next piece
// would not fit. If that early flush fails, the state asks for a reconnect, and vnc_disconnect
// empties the buffer.
void put(VNC_Client *c, const void *bytes, int n) {
    if (c->txFill + n > static_cast<int>(sizeof c->tx)) vnc_flush(c);
    if (n > static_cast<int>(sizeof c->tx)) return;
    std::memcpy(c->tx + c->txFill, bytes, static_cast<size_t>(n));
    c->txFill += n;
}
void put8(VNC_Client *c, unsigned v) {
    uint8_t b = static_cast<uint8_t>(v);
    put(c, &b, 1);
}
// High byte first, the counterpart of read16.
void put16(VNC_Client *c, unsigned v) {
    uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    put(c, b, 2);
}
void put32(VNC_Client *c, uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                    static_cast<uint8_t>(v)};
    put(c, b, 4);
}

// ---- Pixels ------------------------------------------------------------------------------------

int bytesPerPixel(const VNC_Client *c) {
    // The formats vnc_init selects have 8, 16 or 32 bits, which gives 1, 2 or 4. readPixels
    // divides by the result, so it must not be 0.
    return c->format.bpp / 8;
}

// Precomputes the colour of every 8-bit or 16-bit pixel value. It has to run after each change of
// format, colourMap or colourMapOn, or decodePixel goes on using the old colours. 32-bit pixels
// have too many values for a table and are computed one by one.
void rebuildTables(VNC_Client *c) {
    if (c->format.bpp == 32) return;
    const int n = c->format.bpp == 16 ? 65536 : 256;
    // Once a colour map was received it takes precedence, even over a format that claims true
    // colour.
    for (int i = 0; i < n; i++)
        c->lut[i] = c->colourMapOn || !c->format.trueColour ? c->colourMap[i] : vnc_toPixel(&c->format, uint32_t(i));
}

// Needs bytesPerPixel bytes at p. The 8-bit and 16-bit cases depend on lut matching the current
// format; the byte order is settled here, so the table is indexed by the pixel's value.
inline uint32_t decodePixel(const VNC_Client *c, const uint8_t *p) {
    switch (c->format.bpp) {
    case 8:
        return c->lut[p[0]];
    case 16:
        return c->lut[c->format.bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0])];
    default: {
        uint32_t v = c->format.bigEndian ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                                         : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        // A 32-bit index can exceed the map's 65536 entries; such a pixel is marked to be left
        // unchanged in the view.
        if (c->colourMapOn || !c->format.trueColour) return v < 65536 ? c->colourMap[v] : kNoPixel;
        const VNC_PixelFormat &f = c->format;
        // The same result as vnc_toPixel for 8-bit channels, without its scaling; the shift tests
        // keep the shifts defined.
        if (f.redMax == 255 && f.greenMax == 255 && f.blueMax == 255 && f.redShift < 32 && f.greenShift < 32 &&
            f.blueShift < 32)
            return ((v >> f.redShift) & 255) << 16 | ((v >> f.greenShift) & 255) << 8 | ((v >> f.blueShift) & 255);
        return vnc_toPixel(&f, v);
    }
    }
}

// 32-bit true colour with 8-bit channels, the common format: decoded in a loop of its own.
bool plainTrueColour(const VNC_Client *c) {
    // A true result promises two things: decodePlain's shifts are all below 32, and no decoded
    // pixel is kNoPixel, so rows can be copied without a test for each pixel.
    const VNC_PixelFormat &f = c->format;
    return f.bpp == 32 && f.trueColour && !c->colourMapOn && f.redMax == 255 && f.greenMax == 255 &&
           f.blueMax == 255 && f.redShift < 32 && f.greenShift < 32 && f.blueShift < 32;
}

// Call only when plainTrueColour holds. With shifts 0, 8 and 16, the little-endian bytes 11 22 33
// 00 (hex) load as 0x00332211 and come out as 0x112233.
void decodePlain(const VNC_Client *c, const uint8_t *p, uint32_t *out, int n) {
    const VNC_PixelFormat &f = c->format;
    const unsigned rs = f.redShift, gs = f.greenShift, bs = f.blueShift;
    const bool big = f.bigEndian != 0;
    for (int i = 0; i < n; i++, p += 4) {
        uint32_t v;
        // Copied rather than read through a pointer cast, since a pixel may start at any byte of
        // the receive buffer.
        std::memcpy(&v, p, 4);
        if (big) v = __builtin_bswap32(v);
        out[i] = ((v >> rs) & 255) << 16 | ((v >> gs) & 255) << 8 | ((v >> bs) & 255);
    }
}

// n pixels from the stream into out.
bool readPixels(VNC_Client *c, uint32_t *out, int n) {
    const int bpp = bytesPerPixel(c);
    const bool plain = plainTrueColour(c);
    while (n > 0) {
        // Only whole pixels count. When a receive ends inside a pixel, its first bytes stay unread
        // and need joins the rest to them.
        int have = (c->rxFill - c->rxPos) / bpp;
        if (have == 0) {
            if (!need(c, bpp)) return false;
            continue;
        }
        int take = std::min(have, n);
        const uint8_t *p = c->rx + c->rxPos;
        if (plain)
            decodePlain(c, p, out, take);
        else
            for (int i = 0; i < take; i++, p += bpp)
                out[i] = decodePixel(c, p);
        c->rxPos += take * bpp;
        out += take;
        n -= take;
    }
    return true;
}

bool readPixel(VNC_Client *c, uint32_t *out) {
    return readPixels(c, out, 1);
}

// The part of the framebuffer rectangle (x, y, w, h) that lies in the view, in view coordinates.
bool clipToView(const VNC_Client *c, int x, int y, int w, int h, int *vx, int *vy, int *vw, int *vh) {
    if (!c->view || !c->view->pixels) return false;
    // The real size of the view limits the configured one, so the drawing functions stay inside
    // the pixel store.
    int viewW = std::min(c->viewW, c->view->width), viewH = std::min(c->viewH, c->view->height);
    // Example: with originX 100 and a view 640 wide, a rectangle at x 90 of width 30 runs from -10
    // to 20 and is cut to 0..20, so vx is 0 and vw is 20.
    int x0 = std::max(x - c->originX, 0), y0 = std::max(y - c->originY, 0);
    int x1 = std::min(x - c->originX + w, viewW), y1 = std::min(y - c->originY + h, viewH);
    // Empty and fully hidden rectangles both end here, with the outputs untouched.
    if (x1 <= x0 || y1 <= y0) return false;
    *vx = x0, *vy = y0, *vw = x1 - x0, *vh = y1 - y0;
    return true;
}

void fillRect(VNC_Client *c, int x, int y, int w, int h, uint32_t pixel) {
    int vx, vy, vw, vh;
    if (pixel == kNoPixel || !clipToView(c, x, y, w, h, &vx, &vy, &vw, &vh)) return;
    for (int r = 0; r < vh; r++) {
        // stride counts pixels, not bytes, and may differ from the width.
        uint32_t *d = c->view->pixels + static_cast<size_t>(vy + r) * static_cast<size_t>(c->view->stride) + vx;
        std::fill(d, d + vw, pixel);
    }
}

// One row of w pixels at framebuffer (x, y).
void putRow(VNC_Client *c, int x, int y, int w, const uint32_t *pixels) {
    int vx, vy, vw, vh;
    if (!clipToView(c, x, y, w, 1, &vx, &vy, &vw, &vh)) return;
    // Skips the pixels cut off on the left: with x 90, originX 100 and vx 0, the first shown pixel
    // is pixels[10].
    const uint32_t *s = pixels + (vx + c->originX - x);
    uint32_t *d = c->view->pixels + static_cast<size_t>(vy) * static_cast<size_t>(c->view->stride) + vx;
    if (plainTrueColour(c)) { // every pixel is a colour
        std::memcpy(d, s, static_cast<size_t>(vw) * sizeof *d);
        return;
    }
    for (int i = 0; i < vw; i++)
        if (s[i] != kNoPixel) d[i] = s[i];
}

// ---- Rectangles -----------------------------------------------------------------------------------

bool decodeRaw(VNC_Client *c, int x, int y, int w, int h) {
    for (int r = 0; r < h; r++) {
        // Rows are read even when they lie outside the view, because their bytes must leave the
        // stream. c->row is long enough: vnc_init refuses a width above VNC_MAX_SIDE, and
        // readFramebufferUpdate refuses a rectangle reaching beyond the screen.
        if (!readPixels(c, c->row, w)) return false;
        putRow(c, x, y + r, w, c->row);
    }
    return true;
}

bool decodeRre(VNC_Client *c, int x, int y, int w, int h) {
    uint32_t count, bg;
    if (!read32(c, &count) || !readPixel(c, &bg)) return false;
    // Every subrectangle covers a pixel at least: more of them than pixels is no real update.
    if (count > static_cast<uint32_t>(w) * static_cast<uint32_t>(h)) {
        LOG_printInt(0, "VNC: RRE with %d subrectangles refused\n", static_cast<int>(count > 0x7fffffff ? 0x7fffffff : count));
        readFailed(c);
        return false;
    }
    // The background goes first and the subrectangles are painted over it in stream order, so a
    // later one covers an earlier one.
    fillRect(c, x, y, w, h, bg);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t px;
        uint16_t sx, sy, sw, sh;
        if (!readPixel(c, &px) || !read16(c, &sx) || !read16(c, &sy) || !read16(c, &sw) || !read16(c, &sh))
            return false;
        // Kept inside its rectangle.
        int cw = std::min<int>(sw, w - std::min<int>(sx, w)), ch = std::min<int>(sh, h - std::min<int>(sy, h));
        // In a rectangle 20 wide, a subrectangle at 15 of width 10 is cut to 5; one that starts at
        // 30 gets width 0 and is skipped, though its bytes were read.
        if (cw > 0 && ch > 0) fillRect(c, x + sx, y + sy, cw, ch, px);
    }
    return true;
}

// The view pixel of a tile's top-left corner when the whole tile is shown, else null.
uint32_t *tileInView(const VNC_Client *c, int tx, int ty, int tw, int th) {
    if (!c->view || !c->view->pixels) return nullptr;
    const int viewW = std::min(c->viewW, c->view->width), viewH = std::min(c->viewH, c->view->height);
    const int vx = tx - c->originX, vy = ty - c->originY;
    // A tile that is only partly visible gives null as well, which sends its drawing through the
    // clipping functions.
    if (vx < 0 || vy < 0 || vx + tw > viewW || vy + th > viewH) return nullptr;
    return c->view->pixels + static_cast<size_t>(vy) * static_cast<size_t>(c->view->stride) + vx;
}

// A rectangle of a tile: straight into the view when the tile is shown whole, else clipped.
void fillTile(VNC_Client *c, uint32_t *dest, int x, int y, int w, int h, uint32_t pixel) {
    if (!dest) {
        fillRect(c, x, y, w, h, pixel);
        return;
    }
    if (pixel == kNoPixel) return;
    for (int r = 0; r < h; r++) {
        // No clipping here: a non-null dest means the whole tile is visible, and the caller keeps
        // the rectangle inside the tile.
        uint32_t *d = dest + static_cast<size_t>(r) * static_cast<size_t>(c->view->stride);
        std::fill(d, d + w, pixel);
    }
}

// Each tile is read whole into the receive buffer (its length follows from its first bytes,
// 1,541 bytes at most) and drawn from there.
bool decodeHextile(VNC_Client *c, int x, int y, int w, int h) {
    // Declared outside the loops because a tile without its own background or foreground uses the
    // last one sent in this rectangle.
    uint32_t bg = 0, fg = 0;
    const int bpp = bytesPerPixel(c);
    const bool plain = plainTrueColour(c);
    auto pixelAt = [c, plain](const uint8_t *p) {
        uint32_t v;
        if (plain) decodePlain(c, p, &v, 1);
        else v = decodePixel(c, p);
        return v;
    };
    for (int ty = y; ty < y + h; ty += 16) {
        // The last row and column of tiles can be smaller: a width of 40 gives tiles 16, 16 and 8
        // wide.
        const int th = std::min(16, y + h - ty);
        for (int tx = x; tx < x + w; tx += 16) {
            const int tw = std::min(16, x + w - tx);
            if (!need(c, 1)) return false;
            // Flags of the tile: 1 raw pixels, 2 background follows, 4 foreground follows, 8
            // subrectangles follow, 16 they have their own colours. With bit 1 set the others are
            // ignored.
            const uint8_t sub = c->rx[c->rxPos];
            // These bits have no meaning in the encoding, so the tile's length cannot be relied on
            // and the stream is resynchronised.
            if (sub & 0xE0) {
                c->rxPos++;
                readFailed(c);
                return false;
            }
            // A subrectangle brings its own pixel when bit 16 is set and the tile gave no foreground.
            const bool coloured = (sub & 16) && !(sub & 4);
            // Length of the tile including the flag byte. Example with 4-byte pixels and flags 2,
            // 8 and 16: 1 + 4 for the background, 1 for the count, and 3 subrectangles of 6 bytes
            // give 24.
            int len = 1;
            if (sub & 1) {
                len += tw * th * bpp;
            } else {
                len += ((sub & 2) ? bpp : 0) + ((sub & 4) ? bpp : 0);
                if (sub & 8) {
                    // The count of subrectangles lies right behind the colours, at offset len, and
                    // has to be in the buffer before the full length can be computed.
                    if (!need(c, len + 1)) return false;
                    len += 1 + c->rx[c->rxPos + len] * (coloured ? bpp + 2 : 2);
                }
            }
            if (!need(c, len)) return false;
            // Taken only after the last need, which may move the data. The bytes stay valid
            // although rxPos advances now, since nothing is received until the next tile.
            const uint8_t *p = c->rx + c->rxPos + 1;
            c->rxPos += len;
            uint32_t *dest = tileInView(c, tx, ty, tw, th);
            if (sub & 1) {
                if (plain) decodePlain(c, p, c->row, tw * th);
                else
                    for (int i = 0; i < tw * th; i++) c->row[i] = decodePixel(c, p + i * bpp);
                for (int r = 0; r < th; r++) {
                    // The direct copy is allowed only for a wholly visible tile in plain true
                    // colour; otherwise putRow clips and leaves out kNoPixel.
                    if (dest && plain)
                        std::memcpy(dest + static_cast<size_t>(r) * static_cast<size_t>(c->view->stride), c->row + r * tw,
                                    static_cast<size_t>(tw) * sizeof(uint32_t));
                    else
                        putRow(c, tx, ty + r, tw, c->row + r * tw);
                }
                continue;
            }
            if (sub & 2) bg = pixelAt(p), p += bpp;
            // Painted for each tile that is not raw, including those that send no background and
            // no subrectangles.
            fillTile(c, dest, tx, ty, tw, th, bg);
            if (sub & 4) fg = pixelAt(p), p += bpp;
            if (!(sub & 8)) continue;
            const int n = *p++;
            for (int i = 0; i < n; i++) {
                uint32_t px = fg;
                if (coloured) px = pixelAt(p), p += bpp;
                // Position and size are packed in 4 bits each, the size less one. In a full tile,
                // xy 0x3C and wh 0x25 mean x 3, y 12, width 3 and height 6, which is cut to the 4
                // rows left.
                const uint8_t xy = p[0], wh = p[1];
                p += 2;
                const int sx = xy >> 4, sy = xy & 15;
                // Kept inside its tile.
                const int sw = std::min((wh >> 4) + 1, tw - sx), sh = std::min((wh & 15) + 1, th - sy);
                if (sw > 0 && sh > 0)
                    fillTile(c, dest ? dest + static_cast<size_t>(sy) * static_cast<size_t>(c->view->stride) + sx : nullptr,
                             tx + sx, ty + sy, sw, sh, px);
            }
        }
    }
    return true;
}

// Returns 1 when every rectangle was decoded and there was at least one. A failure midway returns
// 0, yet the changed area keeps what was drawn before it, for vnc_takeChanged.
int readFramebufferUpdate(VNC_Client *c) {
    c->viewMoved = 0;
    uint8_t pad;
    uint16_t count;
    if (!read8(c, &pad) || !read16(c, &count)) return 0;
    int drawn = 0;
    for (int i = 0; i < count; i++) {
        uint16_t x, y, w, h;
        uint32_t enc;
        if (!read16(c, &x) || !read16(c, &y) || !read16(c, &w) || !read16(c, &h) || !read32(c, &enc)) return 0;
        // A rectangle outside the framebuffer has no place to go: the stream is not to be trusted.
        if (x + w > c->server.width || y + h > c->server.height) {
            LOG_printInt(0, "VNC: rectangle outside the framebuffer at x %d\n", x);
            readFailed(c);
            return 0;
        }
        // Counted before it is drawn: a rectangle cut short has still changed pixels.
        int vx, vy, vw, vh;
        const bool shown = clipToView(c, x, y, w, h, &vx, &vy, &vw, &vh);
        if (shown) {
            // changedX1 <= changedX0 stands for an empty area. Otherwise the area grows to the box
            // around both: columns 0..10 and 30..40 become 0..40.
            const bool none = c->changedX1 <= c->changedX0;
            c->changedX0 = none ? vx : std::min(c->changedX0, vx);
            c->changedY0 = none ? vy : std::min(c->changedY0, vy);
            c->changedX1 = none ? vx + vw : std::max(c->changedX1, vx + vw);
            c->changedY1 = none ? vy + vh : std::max(c->changedY1, vy + vh);
            // Every pixel of a rectangle is written in true colour; a colour map may leave some.
            if (c->beforeRect) c->beforeRect(vx, vy, vw, vh, plainTrueColour(c) ? 1 : 0);
        }
        bool ok;
        // 0, 2 and 5 are the encodings vnc_init announces; a decoder must consume exactly its
        // rectangle's bytes, as the next header follows directly.
        switch (enc) {
        case 0:
            ok = decodeRaw(c, x, y, w, h);
            break;
        case 2:
            ok = decodeRre(c, x, y, w, h);
            break;
        case 5:
            ok = decodeHextile(c, x, y, w, h);
            break;
        case 1:
            LOG_error(0, "vnc_update_copyrect() not supported\n", nullptr);
            [[fallthrough]];
        default:
            // Not announced: its length is unknown, so the stream is resynchronised.
            if (shown && c->afterRect) c->afterRect(0);
            readFailed(c);
            return 0;
        }
        // Together with the call in the default case, each shown rectangle gets one afterRect for
        // its beforeRect, with 0 when decoding failed.
        if (shown && c->afterRect) c->afterRect(ok ? 1 : 0);
        if (!ok) return 0;
        // From the first decoded rectangle on, vnc_requestUpdate asks for changes only.
        c->incremental = 1;
        drawn++;
    }
    return drawn > 0 ? 1 : 0;
}

int readColourMap(VNC_Client *c) {
    uint8_t pad;
    uint16_t first, count;
    if (!read8(c, &pad) || !read16(c, &first) || !read16(c, &count)) return 0;
    for (int i = 0; i < count; i++) {
        uint16_t r, g, b;
        if (!read16(c, &r) || !read16(c, &g) || !read16(c, &b)) return 0;
        // first + i can run past the last entry; such colours are read to keep the stream in step
        // but not stored.
        const int index = first + i;
        // Channels come with 16 bits and the high byte is kept: 0xABCD becomes 0xAB. Green's high
        // byte already sits in bits 8 to 15, so a mask is enough.
        if (index < 65536) c->colourMap[index] = uint32_t(r >> 8) << 16 | (g & 0xFF00u) | uint32_t(b >> 8);
    }
    c->colourMapOn = 1;
    // Once, after all the entries, since a 16-bit format rebuilds 65536 colours.
    rebuildTables(c);
    return 0;
}

int readCutText(VNC_Client *c) {
    uint8_t pad[3];
    uint32_t len;
    if (!readBytes(c, pad, 3) || !read32(c, &len)) return 0;
    if (len > VNC_CUT_LIMIT) {
        LOG_errorInt(0, "VNC: cut text of %d bytes refused\n", static_cast<int>(len > 0x7fffffff ? 0x7fffffff : len));
        readFailed(c);
        return 0;
    }
    // The text itself is thrown away; only cutTexts records that one came.
    if (!skipBytes(c, len)) return 0;
    c->cutTexts++;
    return 1;
}

} // namespace

// ---- Record -----------------------------------------------------------------------------------------

int vnc_clientInit(VNC_Client *c) {
    std::memset(c, 0, sizeof *c);
    // Must come before vnc_clientReset: the zeroed record would name descriptor 0, and
    // vnc_disconnect would close it.
    c->sock = -1;
    // The nothrow form gives null instead of an exception, so the test below can release whatever
    // was allocated.
    c->colourMap = new (std::nothrow) uint32_t[65536]();
    c->lut = new (std::nothrow) uint32_t[65536]();
    // Large enough for a row of the widest accepted screen, and for the 256 pixels of a raw
    // hextile tile.
    c->row = new (std::nothrow) uint32_t[VNC_MAX_SIDE * 16];
    if (!c->colourMap || !c->lut || !c->row) {
        vnc_clientFree(c);
        return 0;
    }
    vnc_clientReset(c);
    return 1;
}

void vnc_clientReset(VNC_Client *c) {
    // While the record still holds the descriptor; the memset below would lose it.
    vnc_disconnect(c);
    uint32_t *colourMap = c->colourMap, *lut = c->lut, *row = c->row;
    // Clears everything but the three buffers, so the address, the callbacks and the other
    // settings have to be set after a reset, not before.
    std::memset(c, 0, sizeof *c);
    c->colourMap = colourMap;
    c->lut = lut;
    c->row = row;
    std::fill_n(c->colourMap, 65536, 0u);
    c->sock = -1;
    c->failWaitMs = 500;
    vnc_setFormat(c, &kChoices[0].f);
}

void vnc_clientFree(VNC_Client *c) {
    vnc_disconnect(c);
    delete[] c->colourMap;
    delete[] c->lut;
    delete[] c->row;
    // With the pointers null and the socket -1, freeing the record again does nothing. The record
    // itself belongs to the caller.
    c->colourMap = c->lut = c->row = nullptr;
}

void vnc_attachSocket(VNC_Client *c, int sock) {
    // The socket layer's waits poll; a receive must never block on its own.
    if (sock >= 0) fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);
    // The record now owns the socket, and vnc_disconnect will close it. A socket held before is
    // not closed here, which is why vnc_connect disconnects first.
    c->sock = sock;
    c->rxPos = c->rxFill = c->txFill = 0;
}

// ---- Pixel formats ----------------------------------------------------------------------------------

int vnc_formatForDepth(int depth, int bits, VNC_PixelFormat *out) {
    // Brings loose input to a table entry: 24 counts as 32, 16 without bits as 16.16, 8 with
    // unknown bits as 8.8, and bits are ignored for 32. Depth 0, meaning none given, matches
    // nothing: the result is 0 and out stays untouched.
    if (depth == 24) depth = 32;
    if (depth == 16 && bits != 15) bits = 16;
    if (depth == 8 && bits != 6 && bits != 3) bits = 8;
    if (depth == 32) bits = 0;
    for (const FormatChoice &ch : kChoices)
        if (ch.depth == depth && ch.bits == bits) {
            *out = ch.f;
            return 1;
        }
    return 0;
}

// Decides whether vnc_init may keep the server's own format. By accepting only 8, 16 and 32 bits
// it also keeps bytesPerPixel and the tables to the sizes they handle.
int vnc_serverFormatUsable(const VNC_PixelFormat *f) {
    if (f->bpp == 32)
        return (f->depth == 32 || f->depth == 24) && f->redMax == 255 && f->greenMax == 255 && f->blueMax == 255;
    if (f->bpp == 16) return 1;
    return f->bpp == 8 && (f->depth == 8 || f->depth == 6 || f->depth == 3);
}

void vnc_setFormat(VNC_Client *c, const VNC_PixelFormat *f) {
    c->format = *f;
    // After the format is stored, because the tables are computed from it.
    rebuildTables(c);
}

// The result is 0x00RRGGBB. Example: 0xF800 in the 16.16 format has only its blue channel set, 31,
// and gives 0x0000F8.
uint32_t vnc_toPixel(const VNC_PixelFormat *f, uint32_t value) {
    return channel(f, value, f->redShift, f->redMax) << 16 | channel(f, value, f->greenShift, f->greenMax) << 8 |
           channel(f, value, f->blueShift, f->blueMax);
}

// ---- Connection -------------------------------------------------------------------------------------

int vnc_connect(VNC_Client *c) {
    vnc_disconnect(c);
    SOC_setThreadTimeouts(kConnectMs, kConnectMs, 0);
    HTTP_Address address{};
    uint16_t port = 5900;
    int family = HTTP_parseHost(c->address, &address, &port);
    // An address that cannot be parsed never reaches the socket layer, so the error is set by hand
    // for whoever reports the reason.
    if (!family) SOCK_setLastError(SOCK_ERR_RESOLVE);
    int sock = -1;
    if (family == 4)
        sock = OpenSocket(address.ipv4, port);
    else if (family == 6)
        sock = OpenSocket6(c->address, &address.ipv6, port);
    // On failure nothing is attached: c->sock stays -1, as vnc_disconnect left it.
    if (sock >= 0) vnc_attachSocket(c, sock);
    return sock;
}

void vnc_disconnect(VNC_Client *c) {
    if (c->sock >= 0) close(c->sock);
    c->sock = -1;
    c->rxPos = c->rxFill = c->txFill = 0;
}

int vnc_flush(VNC_Client *c) {
    if (c->txFill == 0) return 1;
    int n = c->txFill;
    // Emptied before the send, so that a message that failed is not sent again at the start of the
    // next connection.
    c->txFill = 0;
    // A partial send counts as lost too: the server would take the next message for the rest of
    // this one.
    if (c->sock < 0 || SOCK_send(c->sock, c->tx, n, 0) != n) {
        LOG_printStr(0, "VNC: Failed to send data (Connection lost)\n", nullptr);
        c->state = VNC_STATE_RECONNECT;
        return 0;
    }
    return 1;
}

// ---- Handshake -------------------------------------------------------------------------------------

int vnc_exchangeVersion(VNC_Client *c) {
    char v[13] = {};
    // The whole greeting within one wait, however slowly its bytes come.
    c->deadline = SYS_tickCount() + kConnectMs;
    c->deadlineOn = 1;
    const bool read = readBytes(c, v, 12);
    c->deadlineOn = 0;
    // Unlike most functions here, 0 means success and 1 failure.
    if (!read || std::strncmp(v, "RFB", 3) != 0) return 1;
    int major = 0, minor = 0;
    // The greeting has the form "RFB 003.008" and a newline: the major number is at 4 to 6, the
    // minor at 8 to 10. A character that is no digit counts as 0.
    for (int i = 4; i < 7; i++) major = major * 10 + (v[i] >= '0' && v[i] <= '9' ? v[i] - '0' : 0);
    for (int i = 8; i < 11; i++) minor = minor * 10 + (v[i] >= '0' && v[i] <= '9' ? v[i] - '0' : 0);
    // Anything above 3.7 is answered as 3.8, so 3.889 and 4.1 both become 3.8, while 3.3 and 3.7
    // stay. The later steps go by the stored pair, not by the server's own number.
    if (major > 3 || (major == 3 && minor > 7)) major = 3, minor = 8;
    c->major = major;
    c->minor = minor;
    char answer[32];
    std::snprintf(answer, sizeof answer, "RFB %.3d.%.3d\n", major, minor);
    put(c, answer, 12);
    if (!vnc_flush(c)) return 1;
    // Cuts off the newline, for the log only; the answer has already been sent.
    answer[11] = 0;
    LOG_printStr(0, "VNC: version %s\n", answer);
    return 0;
}

// Returns 2 when a password is wanted, 1 for no authentication and 0 on failure. Before 3.7 the
// server dictates the type in 32 bits and expects no answer; otherwise it sends a list and waits
// for the client's choice.
int vnc_negotiateSecurity(VNC_Client *c) {
    char reason[256] = "";
    if (c->major == 3 && c->minor < 7) {
        uint32_t type;
        if (!read32(c, &type)) return 0;
        if (type == 0) {
            if (readText(c, reason, sizeof reason)) LOG_error(0, "VNC: %s\n", reason);
            return 0;
        }
        return static_cast<int>(type == 2 ? 2 : type == 1 ? 1 : 0);
    }
    uint8_t count = 0;
    if (!read8(c, &count) || count == 0) {
        // An empty list is followed by the reason. The state is tested first because a failed read
        // of the count also leaves count at 0.
        if (!failed(c) && readText(c, reason, sizeof reason)) LOG_error(0, "VNC: %s\n", reason);
        return 0;
    }
    uint8_t types[256];
    if (!readBytes(c, types, count)) return 0;
    // 2 is taken wherever it stands in the list; without it, 1 is sent.
    int chosen = 1;
    for (int i = 0; i < count; i++)
        if (types[i] == 2) chosen = 2;
    put8(c, static_cast<unsigned>(chosen));
    return vnc_flush(c) ? chosen : 0;
}

int vnc_sendAuthResponse(VNC_Client *c, const char *password) {
    uint8_t challenge[16], response[16], key[8] = {};
    if (!readBytes(c, challenge, 16)) return 0;
    // Only the first 8 bytes of the password count; a shorter one is padded with zeros, and null
    // acts as an empty one.
    for (int i = 0; i < 8 && password && password[i]; i++) key[i] = static_cast<uint8_t>(password[i]);
    DES_setKey(key, 0);
    // The 16-byte challenge is encrypted as two separate 8-byte blocks with the same key.
    DES_block(challenge, response);
    DES_block(challenge + 8, response + 8);
    STR_wipe(key, sizeof key);
    put(c, response, 16);
    return vnc_flush(c);
}

int vnc_readSecurityResult(VNC_Client *c) {
    uint32_t result;
    if (!read32(c, &result)) return -1;
    // Only from 3.8 on does a reason follow a refusal; with an older server, waiting for it would
    // run into the time-out.
    if (result != 0 && c->major == 3 && c->minor >= 8) {
        char reason[256] = "";
        if (readText(c, reason, sizeof reason)) LOG_error(0, "VNC: %s\n", reason);
    }
    return static_cast<int>(result);
}

int vnc_init(VNC_Client *c) {
    // Asks the server to leave other clients connected.
    put8(c, 1); // shared
    if (!vnc_flush(c)) {
        LOG_printStr(0, "VNC: Failed to read framebuffer parameters from server (Share desktop flag)\n", nullptr);
        return -1;
    }
    uint16_t w, h;
    // The upper limit matters beyond this function: c->row is allocated for VNC_MAX_SIDE, and the
    // decoders rely on it.
    if (!read16(c, &w) || !read16(c, &h) || w == 0 || h == 0 || w > VNC_MAX_SIDE || h > VNC_MAX_SIDE) {
        LOG_printStr(0, "VNC: Failed to read framebuffer parameters from server\n", nullptr);
        return -1;
    }
    uint8_t pf[16];
    if (!readBytes(c, pf, 16)) {
        LOG_printStr(0, "VNC: Failed to read pixel format from server\n", nullptr);
        return -1;
    }
    VNC_ServerInit &s = c->server;
    s.width = w;
    s.height = h;
    // Both flags are reduced to 0 or 1, as any non-zero byte means set. The last three of the 16
    // bytes are padding.
    s.format = VNC_PixelFormat{pf[0], pf[1], static_cast<uint8_t>(pf[2] ? 1 : 0), static_cast<uint8_t>(pf[3] ? 1 : 0),
                               static_cast<uint16_t>(pf[4] << 8 | pf[5]), static_cast<uint16_t>(pf[6] << 8 | pf[7]),
                               static_cast<uint16_t>(pf[8] << 8 | pf[9]), pf[10], pf[11], pf[12]};
    if (!readText(c, s.name, sizeof s.name)) {
        LOG_printInt(0, "VNC: Failed to read server name, with len: %d\n", 0);
        return -1;
    }
    c->originX = c->originY = 0;
    LOG_printStr(0, "VNC: server [%s]\n", s.name);
    LOG_printInt(0, "VNC: screen %d", w);
    LOG_printInt(0, " x %d, ", h);
    LOG_printInt(0, "%u bpp, ", s.format.bpp);
    LOG_printInt(0, "depth: %u bit\n", s.format.depth);

    VNC_PixelFormat chosen;
    // A format named in the address wins, then the server's own if usable, which saves a message,
    // and last the 32-bit default.
    const bool named = vnc_formatForDepth(c->urlDepth, c->urlBits, &chosen) != 0;
    if (!named && s.format.bpp != 0 && vnc_serverFormatUsable(&s.format)) {
        LOG_printInt(0, "VNC: Pixel format from the server is supported: %u bpp, ", s.format.bpp);
        LOG_printInt(0, "depth: %u bit\n", s.format.depth);
        vnc_setFormat(c, &s.format);
    } else {
        if (!named) chosen = kChoices[0].f;
        // Message 0 sets the pixel format; three padding bytes stand before the 16-byte format.
        put8(c, 0);
        put8(c, 0), put8(c, 0), put8(c, 0);
        uint8_t f[16] = {chosen.bpp, chosen.depth, chosen.bigEndian, chosen.trueColour,
                         static_cast<uint8_t>(chosen.redMax >> 8), static_cast<uint8_t>(chosen.redMax),
                         static_cast<uint8_t>(chosen.greenMax >> 8), static_cast<uint8_t>(chosen.greenMax),
                         static_cast<uint8_t>(chosen.blueMax >> 8), static_cast<uint8_t>(chosen.blueMax),
                         chosen.redShift, chosen.greenShift, chosen.blueShift, 0, 0, 0};
        put(c, f, 16);
        if (!vnc_flush(c)) {
            LOG_printInt(0, "VNC: Failed to set pixel format, %u bpp, ", chosen.bpp);
            LOG_printInt(0, "depth: %u bit\n", chosen.depth);
            return -1;
        }
        LOG_printInt(0, "VNC: Set Pixel format %u bpp, ", chosen.bpp);
        if (chosen.bpp == 8) {
            LOG_printInt(0, "depth: %u bit ", chosen.depth);
            LOG_printInt(0, "(%u colors)\n", 1 << chosen.depth);
        } else if (chosen.bpp == 16) {
            LOG_printInt(0, "depth: %u bit ", chosen.depth);
            LOG_printInt(0, "(%d)\n", chosen.depth == 15 ? 555 : 565);
        } else {
            LOG_printInt(0, "depth: %u bit\n", chosen.depth);
        }
        // Before vnc_setFormat, whose tables would otherwise still be filled from the old colour
        // map.
        c->colourMapOn = 0;
        vnc_setFormat(c, &chosen);
    }
    // Message 2 lists the accepted encodings, most wanted first: hextile (5), RRE (2) and raw (0).
    // readFramebufferUpdate must be able to decode each one named here.
    put8(c, 2);
    put8(c, 0);
    put16(c, 3);
    put32(c, 5);
    put32(c, 2);
    put32(c, 0);
    if (!vnc_flush(c)) {
        LOG_printStr(0, "VNC: Failed to set encoding\n", nullptr);
        return -1;
    }
    // The long wait was for the handshake; from now on a silent server holds a step for kReceiveMs
    // only.
    SOC_setThreadTimeouts(kConnectMs, kReceiveMs, 0);
    return 0;
}

// ---- Running ----------------------------------------------------------------------------------------

int vnc_requestUpdate(VNC_Client *c) {
    // Message 3. Whatever put has queued before, such as key and pointer events, goes out with
    // this flush, ahead of the request.
    put8(c, 3);
    put8(c, c->incremental ? 1 : 0);
    put16(c, static_cast<unsigned>(c->reqX));
    put16(c, static_cast<unsigned>(c->reqY));
    put16(c, static_cast<unsigned>(c->reqW));
    put16(c, static_cast<unsigned>(c->reqH));
    return vnc_flush(c);
}

int vnc_readServerMessage(VNC_Client *c) {
    if (failed(c) || c->sock < 0) return 0;
    // Bytes left from the last receive already begin the next message, so waiting on the socket
    // would only delay it.
    if (c->rxFill == c->rxPos) {
        // Nothing waiting after the receive time-out is no message, not an error.
        c->rxPos = c->rxFill = 0;
        int err = 0;
        int n = SOCK_recvWait(c->sock, c->rx, static_cast<int>(sizeof c->rx), 0, &err);
        if (n == 0 && err == SOCK_ERR_TIMEDOUT) return 0;
        if (n == 0) {
            connectionLost(c);
            return 0;
        }
        if (n < 0) {
            readFailed(c);
            return 0;
        }
        c->rxFill = n;
    }
    // Limits the whole message, since a server trickling single bytes would never hit the time-out
    // of one receive.
    c->deadline = SYS_tickCount() + VNC_MESSAGE_LIMIT_MS;
    c->deadlineOn = 1;
    uint8_t type = c->rx[c->rxPos++];
    int result = 0;
    switch (type) {
    case 0:
        result = readFramebufferUpdate(c);
        break;
    case 1:
        result = readColourMap(c);
        break;
    case 2:
        c->bells++;
        if (c->beep) SYS_beep();
        break;
    case 3:
        result = readCutText(c);
        break;
    default:
        // The length of an unknown message is unknown too, so everything at hand is dropped. The
        // state does not change, and reading goes on with what comes next.
        drain(c);
        break;
    }
    c->deadlineOn = 0;
    return result;
}

int vnc_readServerMessages(VNC_Client *c) {
    // Only this first call may wait for data; the loop goes on only while bytes are buffered or
    // poll reports some, and VNC_MESSAGES_PER_STEP keeps a busy server from holding the step.
    int drawn = vnc_readServerMessage(c);
    for (int i = 1; i < VNC_MESSAGES_PER_STEP && !failed(c) && c->sock >= 0; i++) {
        if (c->rxPos == c->rxFill) {
            pollfd p{c->sock, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
        }
        // Combined with or, so that a later message that draws nothing does not hide an earlier
        // update.
        drawn |= vnc_readServerMessage(c);
    }
    return drawn;
}

// Hands out the area gathered since the last call and empties it, so each change is reported once.
// With nothing changed it returns 0 and leaves the outputs alone.
int vnc_takeChanged(VNC_Client *c, int *x, int *y, int *w, int *h) {
    if (c->changedX1 <= c->changedX0) return 0;
    *x = c->changedX0, *y = c->changedY0;
    *w = c->changedX1 - c->changedX0, *h = c->changedY1 - c->changedY0;
    c->changedX0 = c->changedY0 = c->changedX1 = c->changedY1 = 0;
    return 1;
}

// Only queued: the event leaves with the next vnc_flush, or when the buffer fills up. The two zero
// bytes before the key are padding.
void vnc_keyEvent(VNC_Client *c, int down, uint32_t key) {
    put8(c, 4);
    put8(c, down ? 1 : 0);
    put16(c, 0);
    put32(c, key);
    // Names just the direction, not the key, so typed text does not end up in the log.
    if ((QP_Settings.debug_level & 0xff) >= 2) LOG_printStr(0, "VNC: Key event %s\n", down ? "down" : "up");
}

void vnc_pointerEvent(VNC_Client *c, int buttons, int x, int y) {
    put8(c, 5);
    put8(c, static_cast<unsigned>(buttons));
    // The field has 16 bits, so without the clamp -5 would arrive as 65531; it is sent as 0.
    put16(c, static_cast<unsigned>(std::clamp(x, 0, 65535)));
    put16(c, static_cast<unsigned>(std::clamp(y, 0, 65535)));
}
