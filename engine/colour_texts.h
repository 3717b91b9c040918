// Colour and font texts: the text forms in which pages, settings and
// configuration values give a colour or a font, parsed and formatted.
// Colours are the engine's 0x00BBGGRR values; alpha travels beside them.
// Declared elsewhere too: SRC_ also in engine/operands.h, foundation/strings.h.
#pragma once
#include <cstdint>

struct FC_Font;
struct SRC_Operand;

int CLR_parse(const char *text, uint32_t *colour, uint8_t *alpha); // 1 when the text is a colour (outputs set), else 0 (outputs unchanged); alpha may be null
char *CLR_format(uint32_t colour, char *buffer, int size);        // "#RRGGBB" when size > 7, else the buffer untouched; returns buffer
FC_Font *FONT_parse(const char *text);                             // "name,style,size" -> cached descriptor, or null
char *FONT_format(const FC_Font *font, char *buffer, int size);    // "name,style,size" bounded by size; returns buffer

int SRC_getColor(const SRC_Operand *operand, uint32_t *colour, uint8_t *alpha); // colour operand or a value holding a colour text
FC_Font *SRC_getFont(const SRC_Operand *operand);                               // font operand or a value holding a font text
