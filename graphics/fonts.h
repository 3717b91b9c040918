// Fonts and text: the font cache, text measuring and the text primitives.
//
// Pages name fonts by face name, style bits and size; each triple becomes one
// shared descriptor (FC_Font) in a cache of 256 entries, so that objects hold
// a pointer to their font and compare fonts by pointer. Text is UTF-8.
// Colours are the engine's 0x00BBGGRR values.
// Declared elsewhere too: DR_ also in graphics/images.h, graphics/primitives.h, graphics/shapes.h,
// graphics/view.h; GW_ also in graphics/gdi.h, graphics/notices.h, graphics/primitives.h,
// graphics/view.h.
#pragma once
#include <cstdint>

// A font descriptor; compared by address.
struct FC_Font {
    int16_t size;  // the cell height (and line height) is size + 3 pixels
    int16_t style; // 1 bold, 2 italic, 4 underline, 8 strike-out
    char name[32]; // UTF-8 face name, "Arial" when none was given
};

constexpr int FC_CACHE_SIZE = 256;

// ---- Font cache ---------------------------------------------------------------
FC_Font *FC_getFont(const char *name, int style, int size); // shared descriptor (null only when all 256 entries are held by live page objects)
void FC_clear();                                            // empties the whole cache (engine reset)
const FC_Font *FC_defaultFont();                            // Arial 12, selected for a null font
const FC_Font *FC_frameFont();                              // Arial 12, for the frame's own texts
int FC_lineHeight(const FC_Font *font);                     // size + 3; 13 for null
int FC_charWidth(const FC_Font *font, uint32_t codePoint);  // = GW_charWidth

// ---- Measuring (with the font selected in the draw target) -------------------
int GW_lineHeightOf(const FC_Font *font);                        // size + 3
int GW_charWidth(const FC_Font *font, uint32_t codePoint);       // advance of the selected font; 6 without view
int GW_measureText(const char *text, int maxWidth, int *count);  // width of the longest prefix within maxWidth; count = its characters
int GW_textWidth(const char *text, int maxWidth);                // the width only

// ---- Font and colour state -----------------------------------------------------
void GW_setFont(const FC_Font *font);         // makes the descriptor's font current in the draw target
void DR_selectFont(const FC_Font *font);      // current descriptor (default for null), then GW_setFont
const FC_Font *DR_getFont();                  // the current descriptor
void GW_setTextColor(uint32_t colour);        // text colour of the draw target
void DR_setTextColor(uint32_t colour);        // remembered by DR_ as well
void GW_setTextBackground(int opaque, uint32_t colour); // opaque: text cells are filled with colour first
void GW_releaseFont();                        // forgets the made font (the drawing layer's tool reset)

// ---- Drawing ------------------------------------------------------------------
// Format flags: 1 centre, 2 right, 4 middle, 8 bottom, 0x10 word break (no
// effect on one line), 0x20 several lines (DR_drawText only).
void GW_drawTextLine(const char *text, int x, int y, int w, int h, int format);
void DR_drawText(const char *text, int x, int y, int w, int h, int flags, uint32_t colour);
void DR_drawTextAlpha(const char *text, int x, int y, int w, int h, int flags, uint32_t colour, int alpha);
// As DR_drawTextAlpha, turned by angle degrees (counter-clockwise on screen) about the box's centre.
void DR_drawTextAngle(const char *text, int x, int y, int w, int h, int flags, uint32_t colour, int alpha, double angle);
