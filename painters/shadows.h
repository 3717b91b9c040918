// Drop shadows under text fields: named by a style-sheet-like filter text
// ("drop-shadow(4px 4px 6px #000000)") or a shadow class ("css_kwdropshadow",
// with "_ok", "_warning", "_error"), drawn before the field with a soft, a
// stepped (container "QP_SimplifiedDropShadow" set) or a hard edge.
//
// Positions and sizes are packed as two signed 16-bit halves, x or width low.
// Declared elsewhere too: TF_ also in painters/keypad.h, painters/number_formats.h,
// painters/text_field.h.
#pragma once

#include <cstdint>

constexpr uint32_t TF_SHADOW_INTERIOR = 1; // flags bit: the field's interior is on

// The shadow a text field's record names: its operand's value (text and kind of the operand)
// is a filter text or a class; an empty value gives the default class for an operand without
// kind and the operand's own text for language texts, strings and containers. Nothing unless
// the interior is on (flags).
void TF_drawShadowFromSource(uint32_t position, uint32_t size, uint32_t flags, const char *text, int32_t kind);
void TF_drawCssShadowClass(uint32_t position, uint32_t size, const char *className);
void TF_drawCssDropShadow(uint32_t position, uint32_t size, uint32_t flags, const char *text);
// The shadow of the box moved by (dx, dy); blur 0 or alpha 10 or less gives a hard shadow.
void TF_drawDropShadow(uint32_t position, uint32_t size, int32_t dx, int32_t dy, int32_t blur, uint32_t colour,
                       uint8_t alpha);
// The same with the stepped edge chosen by the caller (TF_drawDropShadow asks the container).
void TF_drawDropShadowStyled(uint32_t position, uint32_t size, int32_t dx, int32_t dy, int32_t blur,
                             uint32_t colour, uint8_t alpha, int32_t stepped);
int32_t TF_useSimplifiedShadow(); // integer value of "QP_SimplifiedDropShadow", 0 when empty or missing
