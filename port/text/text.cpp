// FreeType and fontconfig behind the engine's text calls.
//
// A GDI font is asked for by face name, style and cell height (ascent plus
// descent); GDI takes the cell from the font's Windows ascent and descent.
// We do the same: the em size is chosen so that usWinAscent + usWinDescent
// spans the requested cell, which makes Liberation Sans match Arial's
// metrics pixel for pixel in width. Advances are hinted and rounded to whole
// pixels, and no kerning is applied, as DrawText does by default, so a text's
// width is always the sum of its characters' widths.
#include "port/text/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kMaxCell = 1024;            // larger requests are drawn at this cell height
constexpr size_t kMaxGlyphs = 4096;       // per sized face; the cache is emptied beyond this
constexpr size_t kMaxGlyphBytes = 8 << 20; // per sized face
constexpr const char *kFallbackFamily = "DejaVu Sans";

struct Glyph {
    int16_t left = 0, top = 0; // bitmap origin relative to pen position and baseline (top: rows above)
    uint16_t w = 0, h = 0;
    int16_t advance = 0;
    std::vector<uint8_t> coverage; // w × h, 0..255
};

// One font file at one cell height with its glyph cache; shared by every
// TXT_Face (name, style) that resolves to the same file.
struct Sized {
    FT_Face ft = nullptr;
    bool wantBold = false, wantItalic = false;   // the style asked for
    bool synthBold = false, synthItalic = false; // what FreeType must simulate
    int cell = 0, ascent = 0;
    double cellPerEm = 1.0;     // the cell height over the em square's
    int ulTop = 0, ulThick = 1; // underline rows relative to the baseline (positive: below)
    int soTop = 0, soThick = 1; // strike-out rows relative to the baseline
    Sized *fallback = nullptr;  // for code points the font lacks
    bool fallbackTried = false;
    Glyph *ascii[128] = {};
    std::unordered_map<uint32_t, std::unique_ptr<Glyph>> glyphs;
    size_t glyphBytes = 0;
    ~Sized() {
        if (ft) FT_Done_Face(ft);
    }
};

struct Match {
    std::string file;
    int index = 0;
    bool synthBold = false, synthItalic = false;
    bool ok = false;
};

} // namespace

struct TXT_Face {
    Sized *sized = nullptr;
    int style = 0;
};

namespace {

struct TextState {
    std::mutex lock;
    FT_Library ft = nullptr;
    bool ftFailed = false;
    bool fcReady = false;
    std::unordered_map<std::string, Match> matches;                 // "name\1bi" -> file
    std::unordered_map<std::string, std::unique_ptr<Sized>> sized;  // "file\1index\1bi\1cell"
    std::unordered_map<std::string, std::unique_ptr<TXT_Face>> faces; // "name\1style\1cell"
    void release() {
        faces.clear();
        sized.clear();
        matches.clear();
        if (ft) FT_Done_FreeType(ft);
        ft = nullptr;
        ftFailed = false;
        // fontconfig is the process's, never finalised here: a host's toolkit (Pango) holds its
        // caches too, and FcFini under it aborts the host.
        fcReady = false;
    }
    ~TextState() { release(); }
};

TextState g_text;

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Asks fontconfig for the file that serves a family in a weight and slant.
// fontconfig's metric aliases map "Arial" to Liberation Sans; for unknown
// names it answers its default sans face.
Match matchFamily(const std::string &name, bool bold, bool italic) {
    Match m;
    if (!g_text.fcReady) g_text.fcReady = FcInit() == FcTrue;
    if (!g_text.fcReady) return m;
    FcPattern *pat = FcPatternCreate();
    if (!pat) return m;
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern *found = FcFontMatch(nullptr, pat, &res);
    FcPatternDestroy(pat);
    if (!found) return m;
    FcChar8 *file = nullptr;
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcBool scalable = FcFalse;
    if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file &&
        FcPatternGetBool(found, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable) {
        FcPatternGetInteger(found, FC_INDEX, 0, &index);
        FcPatternGetInteger(found, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(found, FC_SLANT, 0, &slant);
        m.file = reinterpret_cast<const char *>(file);
        m.index = index;
        // GDI simulates a style the family lacks; so do we.
        m.synthBold = bold && weight < FC_WEIGHT_DEMIBOLD;
        m.synthItalic = italic && slant == FC_SLANT_ROMAN;
        m.ok = true;
    }
    FcPatternDestroy(found);
    return m;
}

bool ensureLibrary() {
    if (g_text.ft) return true;
    if (g_text.ftFailed) return false;
    if (FT_Init_FreeType(&g_text.ft) != 0) {
        g_text.ft = nullptr;
        g_text.ftFailed = true;
        return false;
    }
    return true;
}

// The Windows ascent and descent of a face in font units (the OS/2 table's, else FreeType's).
void winMetrics(FT_Face f, long *asc, long *desc) {
    const TT_OS2 *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    *asc = f->ascender;
    *desc = -f->descender;
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        *asc = os2->usWinAscent;
        *desc = os2->usWinDescent;
    }
}

// Opens the font file and sizes it so that the Windows ascent and descent
// span exactly `cell` pixels.
std::unique_ptr<Sized> openSized(const Match &m, int cell, bool bold, bool italic) {
    auto s = std::make_unique<Sized>();
    s->wantBold = bold;
    s->wantItalic = italic;
    if (FT_New_Face(g_text.ft, m.file.c_str(), m.index, &s->ft) != 0) {
        s->ft = nullptr;
        return nullptr;
    }
    FT_Face f = s->ft;
    if (!FT_IS_SCALABLE(f) || f->units_per_EM == 0) return nullptr;
    FT_Select_Charmap(f, FT_ENCODING_UNICODE);
    const TT_OS2 *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    long asc = 0, desc = 0;
    winMetrics(f, &asc, &desc);
    if (asc + desc <= 0) return nullptr;
    s->cellPerEm = static_cast<double>(asc + desc) / f->units_per_EM;
    const double pxPerUnit = static_cast<double>(cell) / static_cast<double>(asc + desc);
    const double ppem = pxPerUnit * f->units_per_EM;
    if (FT_Set_Char_Size(f, 0, static_cast<FT_F26Dot6>(std::lround(ppem * 64.0)), 72, 72) != 0) return nullptr;
    s->cell = cell;
    s->ascent = std::clamp(static_cast<int>(std::lround(asc * pxPerUnit)), 0, cell);
    s->synthBold = m.synthBold;
    s->synthItalic = m.synthItalic;
    // Underline: FreeType gives the centre of the stroke below the baseline.
    s->ulThick = std::max(1, static_cast<int>(std::lround(f->underline_thickness * pxPerUnit)));
    s->ulTop = static_cast<int>(std::lround(-f->underline_position * pxPerUnit)) - s->ulThick / 2;
    if (s->ulTop < 1) s->ulTop = 1;
    if (s->ulTop + s->ulThick > cell - s->ascent) s->ulTop = std::max(0, cell - s->ascent - s->ulThick);
    // Strike-out: the OS/2 table gives the top of the stroke above the baseline.
    if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
        s->soThick = std::max(1, static_cast<int>(std::lround(os2->yStrikeoutSize * pxPerUnit)));
        s->soTop = -static_cast<int>(std::lround(os2->yStrikeoutPosition * pxPerUnit));
    } else {
        s->soThick = s->ulThick;
        s->soTop = -s->ascent * 3 / 10;
    }
    return s;
}

Sized *getSized(const Match &m, int cell, bool bold, bool italic) {
    std::string key = m.file + '\1' + std::to_string(m.index) + '\1' + (bold ? 'b' : '-') + (italic ? 'i' : '-') +
                      '\1' + std::to_string(cell);
    auto it = g_text.sized.find(key);
    if (it != g_text.sized.end()) return it->second.get();
    std::unique_ptr<Sized> s = openSized(m, cell, bold, italic);
    if (!s) return nullptr;
    Sized *raw = s.get();
    g_text.sized.emplace(std::move(key), std::move(s));
    return raw;
}

const Match &resolve(const std::string &lname, bool bold, bool italic) {
    std::string key = lname + '\1' + (bold ? 'b' : '-') + (italic ? 'i' : '-');
    auto it = g_text.matches.find(key);
    if (it != g_text.matches.end()) return it->second;
    Match m = matchFamily(lname, bold, italic);
    return g_text.matches.emplace(std::move(key), std::move(m)).first->second;
}

TXT_Face *getFaceLocked(const char *name, int style, int cellHeight) {
    if (!ensureLibrary()) return nullptr;
    std::string lname = lowerAscii(name && *name ? std::string_view(name) : std::string_view("Arial"));
    const int cell = std::clamp(cellHeight, 1, kMaxCell);
    style &= TXT_BOLD | TXT_ITALIC | TXT_UNDERLINE | TXT_STRIKEOUT;
    std::string key = lname + '\1' + std::to_string(style) + '\1' + std::to_string(cell);
    auto it = g_text.faces.find(key);
    if (it != g_text.faces.end()) return it->second.get();

    const bool bold = style & TXT_BOLD, italic = style & TXT_ITALIC;
    const Match *m = &resolve(lname, bold, italic);
    Sized *s = m->ok ? getSized(*m, cell, bold, italic) : nullptr;
    if (!s) { // the matched file did not load: DejaVu Sans serves
        m = &resolve(lowerAscii(kFallbackFamily), bold, italic);
        s = m->ok ? getSized(*m, cell, bold, italic) : nullptr;
    }
    if (!s) return nullptr;
    auto face = std::make_unique<TXT_Face>();
    face->sized = s;
    face->style = style;
    TXT_Face *raw = face.get();
    g_text.faces.emplace(std::move(key), std::move(face));
    return raw;
}

void dropGlyphs(Sized *s) {
    s->glyphs.clear();
    std::fill(std::begin(s->ascii), std::end(s->ascii), nullptr);
    s->glyphBytes = 0;
}

// Renders one glyph of `from` (the font itself or its fallback) into `g`.
bool renderGlyph(Sized *from, FT_UInt index, Glyph *g) {
    FT_Face f = from->ft;
    if (FT_Load_Glyph(f, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
    FT_GlyphSlot slot = f->glyph;
    if (from->synthItalic) FT_GlyphSlot_Oblique(slot);
    if (from->synthBold) FT_GlyphSlot_Embolden(slot);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap &bm = slot->bitmap;
    g->advance = static_cast<int16_t>((slot->advance.x + 32) >> 6);
    g->left = static_cast<int16_t>(slot->bitmap_left);
    g->top = static_cast<int16_t>(slot->bitmap_top);
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return true; // blank (space)
    g->w = static_cast<uint16_t>(bm.width);
    g->h = static_cast<uint16_t>(bm.rows);
    g->coverage.resize(static_cast<size_t>(g->w) * g->h);
    for (unsigned r = 0; r < bm.rows; ++r) {
        const unsigned char *row = bm.pitch >= 0 ? bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch
                                                 : bm.buffer + static_cast<ptrdiff_t>(bm.rows - 1 - r) * -bm.pitch;
        std::memcpy(&g->coverage[static_cast<size_t>(r) * g->w], row, g->w);
    }
    return true;
}

Sized *fallbackOf(Sized *s) {
    if (!s->fallbackTried) {
        s->fallbackTried = true;
        const Match &m = resolve(lowerAscii(kFallbackFamily), s->wantBold, s->wantItalic);
        if (m.ok) {
            Sized *fb = getSized(m, s->cell, s->wantBold, s->wantItalic);
            if (fb != s) s->fallback = fb;
        }
    }
    return s->fallback;
}

// The cached glyph of a code point; never null for a loaded face (a glyph
// that cannot be rendered is cached as a blank of width 0).
const Glyph *glyphOf(Sized *s, uint32_t cp) {
    if (cp < 128 && s->ascii[cp]) return s->ascii[cp];
    if (cp >= 128) {
        auto it = s->glyphs.find(cp);
        if (it != s->glyphs.end()) return it->second.get();
    }
    if (s->glyphs.size() >= kMaxGlyphs || s->glyphBytes >= kMaxGlyphBytes) dropGlyphs(s);
    auto g = std::make_unique<Glyph>();
    FT_UInt index = FT_Get_Char_Index(s->ft, cp);
    Sized *from = s;
    if (index == 0) {
        // Like GDI's font linking: take the code point from the fallback face
        // when this font lacks it, else draw the font's own missing-glyph box.
        Sized *fb = fallbackOf(s);
        FT_UInt fbIndex = fb ? FT_Get_Char_Index(fb->ft, cp) : 0;
        if (fbIndex != 0) {
            from = fb;
            index = fbIndex;
        }
    }
    if (!renderGlyph(from, index, g.get())) *g = Glyph{};
    Glyph *raw = g.get();
    s->glyphBytes += g->coverage.size() + sizeof(Glyph);
    s->glyphs[cp] = std::move(g);
    if (cp < 128) s->ascii[cp] = raw;
    return raw;
}

int widthLocked(Sized *s, std::string_view text) {
    int w = 0;
    size_t pos = 0;
    for (int32_t cp; (cp = TXT_nextCodePoint(text, &pos)) >= 0;) w += glyphOf(s, static_cast<uint32_t>(cp))->advance;
    return w;
}

inline uint32_t blendPixel(uint32_t d, uint32_t s, unsigned a) {
    const unsigned a2 = a + (a >> 7); // 0..256
    const uint32_t rb = (((s & 0xFF00FFu) * a2 + (d & 0xFF00FFu) * (256 - a2)) >> 8) & 0xFF00FFu;
    const uint32_t g = (((s & 0x00FF00u) * a2 + (d & 0x00FF00u) * (256 - a2)) >> 8) & 0x00FF00u;
    return rb | g;
}

inline uint32_t *rowOf(const TXT_Pixels *dst, int y) {
    return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(dst->pixels) + static_cast<ptrdiff_t>(y) * dst->stride);
}

void fillClipped(const TXT_Pixels *dst, const TXT_Rect &c, int x0, int y0, int x1, int y1, uint32_t rgb) {
    x0 = std::max(x0, c.x);
    y0 = std::max(y0, c.y);
    x1 = std::min(x1, c.x + c.w);
    y1 = std::min(y1, c.y + c.h);
    for (int y = y0; y < y1; ++y) std::fill(rowOf(dst, y) + x0, rowOf(dst, y) + std::max(x0, x1), rgb);
}

} // namespace

int32_t TXT_nextCodePoint(std::string_view t, size_t *pos) {
    size_t i = *pos;
    if (i >= t.size()) return -1;
    const auto b0 = static_cast<unsigned char>(t[i]);
    if (b0 < 0x80) {
        *pos = i + 1;
        return b0;
    }
    int len = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
    if (b0 > 0xF4) len = 0;
    if (len == 0 || i + len > t.size()) {
        *pos = i + 1;
        return 0xFFFD;
    }
    uint32_t cp = len == 2 ? b0 & 0x1F : len == 3 ? b0 & 0x0F : b0 & 0x07;
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(t[i + k]);
        if ((b & 0xC0) != 0x80) {
            *pos = i + 1;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        *pos = i + 1;
        return 0xFFFD;
    }
    *pos = i + len;
    return static_cast<int32_t>(cp);
}

TXT_Face *TXT_getFace(const char *name, int style, int cellHeight) {
    std::lock_guard<std::mutex> hold(g_text.lock);
    return getFaceLocked(name, style, cellHeight);
}

TXT_Face *TXT_getFaceForEm(const char *name, int style, int emPixels) {
    std::lock_guard<std::mutex> hold(g_text.lock);
    // The cell height of a face is its Windows ascent and descent: the em square is a share of it
    // that each face has its own of; a face at any cell tells it.
    TXT_Face *probe = getFaceLocked(name, style, 100);
    if (!probe) return nullptr;
    const double cell = std::max(1.0, emPixels * probe->sized->cellPerEm);
    return getFaceLocked(name, style, static_cast<int>(std::lround(std::min(cell, double(kMaxCell)))));
}

void TXT_shutdown() {
    std::lock_guard<std::mutex> hold(g_text.lock);
    g_text.release();
}

int TXT_charWidth(TXT_Face *face, uint32_t codePoint) {
    if (!face) return 0;
    std::lock_guard<std::mutex> hold(g_text.lock);
    return glyphOf(face->sized, codePoint)->advance;
}

int TXT_textWidth(TXT_Face *face, std::string_view utf8) {
    if (!face) return 0;
    std::lock_guard<std::mutex> hold(g_text.lock);
    return widthLocked(face->sized, utf8);
}

int TXT_measure(TXT_Face *face, std::string_view utf8, int maxWidth, int *count) {
    int w = 0, n = 0;
    if (face && maxWidth > 0) {
        std::lock_guard<std::mutex> hold(g_text.lock);
        size_t pos = 0;
        for (int32_t cp; (cp = TXT_nextCodePoint(utf8, &pos)) >= 0;) {
            const int a = glyphOf(face->sized, static_cast<uint32_t>(cp))->advance;
            if (w + a > maxWidth) break;
            w += a;
            ++n;
        }
    }
    if (count) *count = n;
    return w;
}

int TXT_drawLine(const TXT_Pixels *dst, const TXT_Rect *clip, TXT_Face *face, std::string_view utf8,
                 const TXT_Rect &box, int format, uint32_t rgb, const uint32_t *background) {
    if (!dst || !dst->pixels || !face || dst->width <= 0 || dst->height <= 0 || dst->stride < dst->width * 4) return 0;
    // Everything is drawn inside box ∩ clip ∩ buffer, as DrawText clips to
    // its rectangle. Edges are computed in 64 bits so that no box overflows.
    int64_t cx0 = std::max<int64_t>(0, box.x), cy0 = std::max<int64_t>(0, box.y);
    int64_t cx1 = std::min<int64_t>(dst->width, static_cast<int64_t>(box.x) + box.w);
    int64_t cy1 = std::min<int64_t>(dst->height, static_cast<int64_t>(box.y) + box.h);
    if (clip) {
        cx0 = std::max<int64_t>(cx0, clip->x);
        cy0 = std::max<int64_t>(cy0, clip->y);
        cx1 = std::min<int64_t>(cx1, static_cast<int64_t>(clip->x) + clip->w);
        cy1 = std::min<int64_t>(cy1, static_cast<int64_t>(clip->y) + clip->h);
    }
    if (cx0 >= cx1 || cy0 >= cy1) return 0;
    const TXT_Rect c{static_cast<int>(cx0), static_cast<int>(cy0), static_cast<int>(cx1 - cx0), static_cast<int>(cy1 - cy0)};

    std::lock_guard<std::mutex> hold(g_text.lock);
    Sized *s = face->sized;
    const int width = widthLocked(s, utf8);
    const int64_t bx = box.x, by = box.y;
    int64_t x0 = format & TXT_CENTER ? bx + (box.w - static_cast<int64_t>(width)) / 2
                 : format & TXT_RIGHT ? bx + box.w - width
                                      : bx;
    int64_t y0 = format & TXT_BOTTOM    ? by + box.h - s->cell
                 : format & TXT_VCENTER ? by + (box.h - static_cast<int64_t>(s->cell)) / 2
                                        : by;
    // A text placed wholly outside the clip draws nothing (and keeps the
    // coordinates below within int).
    if (x0 >= c.x + c.w || x0 + width <= c.x || y0 >= c.y + c.h || y0 + s->cell <= c.y) return width;
    const int tx = static_cast<int>(x0), ty = static_cast<int>(y0);
    if (background) fillClipped(dst, c, tx, ty, tx + width, ty + s->cell, *background);

    const int baseline = ty + s->ascent;
    const uint32_t colour = rgb & 0x00FFFFFFu;
    int pen = tx;
    size_t pos = 0;
    for (int32_t cp; (cp = TXT_nextCodePoint(utf8, &pos)) >= 0;) {
        const Glyph *g = glyphOf(s, static_cast<uint32_t>(cp));
        const int gx = pen + g->left, gy = baseline - g->top;
        pen += g->advance;
        if (g->w == 0) continue;
        const int sx0 = std::max(0, c.x - gx), sy0 = std::max(0, c.y - gy);
        const int sx1 = std::min<int>(g->w, c.x + c.w - gx), sy1 = std::min<int>(g->h, c.y + c.h - gy);
        for (int r = sy0; r < sy1; ++r) {
            uint32_t *out = rowOf(dst, gy + r) + gx;
            const uint8_t *cov = &g->coverage[static_cast<size_t>(r) * g->w];
            for (int k = sx0; k < sx1; ++k) {
                const unsigned a = cov[k];
                if (a == 255)
                    out[k] = colour;
                else if (a)
                    out[k] = blendPixel(out[k], colour, a);
            }
        }
    }
    if (face->style & TXT_UNDERLINE)
        fillClipped(dst, c, tx, baseline + s->ulTop, tx + width, baseline + s->ulTop + s->ulThick, colour);
    if (face->style & TXT_STRIKEOUT)
        fillClipped(dst, c, tx, baseline + s->soTop, tx + width, baseline + s->soTop + s->soThick, colour);
    return width;
}

int TXT_drawCoverage(uint8_t *mask, int width, int height, int stride, TXT_Face *face, std::string_view utf8, int x,
                     int baseline) {
    if (!face) return 0;
    std::lock_guard<std::mutex> hold(g_text.lock);
    Sized *s = face->sized;
    int64_t pen = x;
    size_t pos = 0;
    for (int32_t cp; (cp = TXT_nextCodePoint(utf8, &pos)) >= 0;) {
        const Glyph *g = glyphOf(s, static_cast<uint32_t>(cp));
        const int64_t gx = pen + g->left, gy = int64_t{baseline} - g->top;
        pen += g->advance;
        if (!mask || g->w == 0) continue;
        // The glyph's part inside the mask, worked out in 64 bits: a run may start far outside.
        const int64_t r0 = std::max<int64_t>(0, -gy), r1 = std::min<int64_t>(g->h, int64_t{height} - gy);
        const int64_t k0 = std::max<int64_t>(0, -gx), k1 = std::min<int64_t>(g->w, int64_t{width} - gx);
        for (int64_t r = r0; r < r1; ++r) {
            uint8_t *out = mask + (gy + r) * stride + gx;
            const uint8_t *cov = &g->coverage[static_cast<size_t>(r) * g->w];
            for (int64_t k = k0; k < k1; ++k) out[k] = std::max(out[k], cov[k]);
        }
    }
    return static_cast<int>(std::clamp<int64_t>(pen - x, 0, INT32_MAX));
}
