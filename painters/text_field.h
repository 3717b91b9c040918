// Text field painter (class TextFieldP): a value shown as text in a box,
// formatted, scaled and with its unit, with frame, bevel, rounded corners,
// drop shadow, scrolling for long texts and word wrapping.
// Declared elsewhere too: TF_ also in painters/keypad.h, painters/number_formats.h,
// painters/shadows.h.
#pragma once

#include <cstdint>
#include <memory>

// ---- Text layout (with the font selected in the view) ----------------------------------------
// Breaks text into lines no wider than width pixels: at blanks, at line ends ("\n", "\r\n",
// backslash 'n') and after '-', '+', '*', '/', '\'; a word wider than a line is cut before
// the character that does not fit, never inside a UTF-8 sequence. The lines, joined by
// '\n', go to out (bounded, terminated); returns the line count.
int TF_wrapText(char *out, int size, const char *text, int width);
// The wrapped text in a block of its own, sized from the text; null when width is below the
// width of "@%" (or text is null).
std::unique_ptr<char[]> TF_newWrappedText(const char *text, int width);
// Characters to skip at the front of a scrolling text of `length` characters of which `fit`
// fit the box, at `speed` characters per second: it stands 2 s, moves until its end shows,
// stands there for 2 x speed characters' time, then starts over. *startMs (0: not
// scrolling) is set on the first call and cleared to start over.
int TF_scrollOffset(uint64_t *startMs, uint64_t nowMs, int length, int fit, int speed);
int TF_utf8Length(const char *text);                   // characters of a UTF-8 text
const char *TF_utf8Advance(const char *text, int n);   // after the first n characters (or at the end)
uint64_t TF_nowMs();                                   // milliseconds since 1970

// ---- The painter ------------------------------------------------------------------------------
#include "engine/painter_lists.h"

constexpr uint8_t TF_FLAG_CONSTANT = 0x08; // header flag: the text cannot change
constexpr uint8_t TF_FLAG_BEVEL = 0x20;    // header flag: drawn with a bevel (follows records 43, 44)

struct TF_Object {
    MP_PainterHead head;
    int16_t caret;        // byte index of the caret, -1 while not edited with a caret
    int16_t length;       // text length kept by the editing keys
    uint8_t selectAll;    // the next typed character replaces the whole text
    uint8_t modified;     // changed by the operator, not yet written
    uint8_t pressed;      // the pointer went down inside the field
    uint8_t editing;      // a keypad page or edit overlay is open for this field
    char *text;           // 256-byte buffer in heap 1, or the constant text
    uint64_t scrollStart; // ms since 1970 when scrolling began; 0 while not scrolling
    uint64_t clockShown;  // mark of the clock text last drawn (0: the text was not the clock's)
};

OB_Object *TextFieldP_load(RES_Handle h, OB_Object *templ);
int16_t TextFieldP_onMessage(int16_t id, int32_t message, int32_t argument, void *data);
void TF_draw(OB_Object *ob, int32_t forced); // forced 1 full repaint, 0 only when changed
// A click made by a key (ENTER, the edit toggle): the MOUSE_DOWN actions, then the MOUSE_UP ones,
// each after offering the field an edit for that event.
void TF_onClick(OB_Object *ob);
// A typed character for the focused field (flags: 2 CTRL held, 4 ignore): edits the text in
// place with a caret inside a sub-page area, else starts or feeds the overlay's edit. The id,
// -1 when the field is not focused or shows a constant text.
int16_t TF_onChar(OB_Object *ob, int32_t c, uint32_t flags);
void TF_cursorRight(OB_Object *ob); // the caret one character on, while edited with a caret
void TF_cursorLeft(OB_Object *ob);
void TF_commit(OB_Object *ob); // the edited text written to the keypad's destination
// (Opening and ending edits, writing: painters/keypad.h.)
