// RLE reader. The picture takes the reference's size; the file's own size only limits the
// drawing. Runs reaching past the width are cut; a row command at or past the height ends
// the picture.
#include "graphics/rle.h"

#include "graphics/decoder_io.h"
#include "graphics/images.h"

namespace {

struct RLE_Reader {
    DEC_Bytes in;
    int format = 0, bitsPerPixel = 0;
    int64_t widthLimit = 0, heightLimit = 0;
    DEC_Sink out;
};

int valueBytes(int bpp) {
    switch (bpp) {
    case 2: case 4: case 8: return 1;
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0; // other depths carry no bytes: every value is 0
    }
}

// A pixel value, big-endian, used as the colour word; false at the end of the file.
bool readValue(RLE_Reader &r, int first, uint32_t *value) {
    const int n = valueBytes(r.bitsPerPixel);
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        const int c = i == 0 && first >= 0 ? first : r.in.get();
        if (c < 0) return false;
        v = v << 8 | uint32_t(c);
    }
    *value = v;
    return true;
}

struct Position {
    int64_t row = 0, column = 0;
};

void run(RLE_Reader &r, Position &p, int64_t n, uint32_t colour) {
    if (p.column < r.widthLimit) r.out.span(p.column, p.row, std::min(n, r.widthLimit - p.column), colour);
    p.column += n;
}

// A command after its 0x00: false when it ends the picture.
bool command(RLE_Reader &r, Position &p) {
    const int code = r.in.get();
    if (code < 0) return false;
    if (code == 0x0A) {
        ++p.row;
        p.column = 0;
    } else if (code >= 0x80 && code <= 0xBF) {
        const int low = r.in.get();
        if (low < 0) return false;
        p.row = int64_t(code & 0x0F) * 256 + low;
        p.column = 0;
    } else if (code >= 0xC0 && code <= 0xFE) {
        const int low = r.in.get();
        if (low < 0) return false;
        p.column += int64_t(code & 0x0F) * 256 + low + 1;
        return true;
    } else {
        return false;
    }
    return p.row < r.heightLimit;
}

void readItems(RLE_Reader &r) {
    Position p;
    for (;;) {
        const int c = r.in.get();
        if (c < 0) return;
        uint32_t value;
        if (r.format == 1) {
            if (c == 0) {
                if (!command(r, p)) return;
                continue;
            }
            if (!readValue(r, -1, &value)) return;
            run(r, p, c, value);
            continue;
        }
        if (c == 0xFF && valueBytes(r.bitsPerPixel) > 0) {
            const int n = r.in.get();
            if (n < 0) return;
            if (n == 0) {
                if (!command(r, p)) return;
                continue;
            }
            if (!readValue(r, -1, &value)) return;
            run(r, p, n, value);
            continue;
        }
        // One pixel, read in full even where it is not drawn.
        if (!readValue(r, valueBytes(r.bitsPerPixel) > 0 ? c : -1, &value)) return;
        if (p.column < r.widthLimit) r.out.set(p.column, p.row, value);
        ++p.column;
    }
}

} // namespace

int32_t RLE_load(GW_PictureRef *picture) {
    if (!picture || !picture->name) return -1;
    RLE_Reader r;
    r.in.h = RES_open(picture->name, "r");
    if (r.in.h < 0) return -1;
    struct Closer {
        RES_Handle h;
        ~Closer() { RES_close(h); }
    } closer{r.in.h};
    r.widthLimit = picture->width;
    r.heightLimit = picture->height;
    // The picture takes the reference's size: none, or one beyond the limit, draws nothing.
    if (!IMG_sizeAllowed(r.widthLimit, r.heightLimit)) return 0;
    uint8_t head[10];
    if (!r.in.read(head, sizeof head)) return 0;
    r.format = head[3];
    r.bitsPerPixel = head[4];
    if (head[0] != 'R' || head[1] != 'L' || head[2] != 'E' || (r.format != 1 && r.format != 2) ||
        r.bitsPerPixel < 2 || r.bitsPerPixel > 32 || head[9] != 0x58)
        return 0;
    r.widthLimit = std::min<int64_t>(r.widthLimit, head[5] << 8 | head[6]);
    r.heightLimit = std::min<int64_t>(r.heightLimit, head[7] << 8 | head[8]);
    GW_Image *image = IMG_ofObject(picture, picture->width, picture->height);
    r.out.bitmap = image ? image->bitmap : nullptr;
    r.out.ox = image ? 0 : picture->x;
    r.out.oy = image ? 0 : picture->y;
    if (image) IMG_beginObjectDraw(picture);
    if (r.heightLimit > 0) readItems(r);
    if (image) IMG_endObjectDraw(picture);
    return 0;
}
