// Text on 32-bit pixel buffers: faces matched by name through fontconfig,
// glyphs rendered by FreeType and cached, advance widths, and single-line
// text drawn into a clipped box with the alignment rules of GDI's DrawText.
//
// Colours here are pixel words 0x00RRGGBB (the surface's byte order); the
// graphics layer converts from the engine's 0x00BBGGRR colours.
// All functions may be called from any thread (one lock guards the caches);
// the engine draws from its own thread only.
#pragma once
#include <cstdint>
#include <string_view>

// A plain pixel buffer: `width` × `height` words 0x00RRGGBB, top row first,
// `stride` bytes from one row to the next.
struct TXT_Pixels {
    uint32_t *pixels;
    int width, height;
    int stride; // bytes per row
};

// A rectangle in pixels; the right and bottom edges are excluded.
struct TXT_Rect {
    int x, y, w, h;
};

// Style bits, as page fonts carry them.
enum : int { TXT_BOLD = 1, TXT_ITALIC = 2, TXT_UNDERLINE = 4, TXT_STRIKEOUT = 8 };
// Alignment bits of TXT_drawLine (GDI's values): left and top when clear.
enum : int { TXT_CENTER = 1, TXT_RIGHT = 2, TXT_VCENTER = 4, TXT_BOTTOM = 8 };

// A face at one cell height and style. Owned by this module; a pointer stays
// valid until TXT_shutdown.
struct TXT_Face;

// --- Faces -----------------------------------------------------------------
TXT_Face *
TXT_getFace(const char *name, int style,
            int cellHeight); // matched face; empty name = "Arial"; null only when no font file loads at all
// A face whose em square (the size CSS and SVG give a font) is `emPixels` high: the same face at
// the cell height that holds that em.
TXT_Face *TXT_getFaceForEm(const char *name, int style, int emPixels);
void TXT_shutdown(); // frees every face, glyph and the FreeType library; pointers become invalid (fontconfig stays)

// --- Measuring ---------------------------------------------------------------
int TXT_charWidth(TXT_Face *face, uint32_t codePoint);               // advance in whole pixels (0 for a null face)
int TXT_textWidth(TXT_Face *face, std::string_view utf8);            // sum of the advances of the UTF-8 text
int TXT_measure(TXT_Face *face, std::string_view utf8, int maxWidth,
                int *count); // widest prefix whose width stays <= maxWidth; count = its code points

// --- Drawing -----------------------------------------------------------------
// Draws one line of UTF-8 text aligned in `box` (format: TXT_CENTER/TXT_RIGHT,
// TXT_VCENTER/TXT_BOTTOM), touching only pixels inside box ∩ clip ∩ buffer
// (clip null: no further limit). With `background` non-null the text's cell
// (its width × the cell height) is filled with that colour first, as GDI's
// opaque background mode does. Returns the text's width in pixels, 0 when
// nothing could be drawn.
int TXT_drawLine(const TXT_Pixels *dst, const TXT_Rect *clip, TXT_Face *face, std::string_view utf8,
                 const TXT_Rect &box, int format, uint32_t rgb, const uint32_t *background);

// Lays a run of text with its pen starting at x on the baseline y as coverage into an 8-bit mask
// of width × height (stride bytes a row; each pixel keeps the larger coverage where glyphs meet);
// nothing outside the mask is touched. A null mask only measures. Returns the run's advance.
int TXT_drawCoverage(uint8_t *mask, int width, int height, int stride, TXT_Face *face, std::string_view utf8, int x,
                     int baseline);

// Decodes one UTF-8 code point at text[*pos] and advances *pos; malformed
// bytes give U+FFFD and advance by one byte. Returns -1 at the end.
int32_t TXT_nextCodePoint(std::string_view text, size_t *pos);
