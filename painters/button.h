// Button painter (class IButtonP): a framed, optionally bevelled push button showing up to five
// items (texts, values formatted like a text field's, or pictures), with a pressed look that
// shows at once, items for the pressed and the disabled state, periodically reloaded pictures,
// rotation of its picture and slider behaviour that writes a value while it is dragged.
// Buttons are also made in code: from given lists, and the warning button that opens the
// error box while a message is pending.
#pragma once

#include "engine/painter_lists.h"

#include <cstdint>

struct MOT_Context;

constexpr uint8_t BTN_FLAG_CONSTANT = 0x08; // header flag: the text cannot change
constexpr uint8_t BTN_FLAG_PRESSED = 0x10;  // header flag: pressed
constexpr uint8_t BTN_FLAG_BEVEL = 0x20;    // header flag: drawn with a bevel (set on every draw)

struct BTN_Object {
    MP_PainterHead head;
    char *text;             // a copy of a constant text, or 256 bytes in heap 1
    int16_t pressedItem;    // record index of the item shown while pressed, -1 none
    int16_t valueItem;      // record index of the last value item formatted, -1 none
    int16_t holdCount;      // after a slider drag: draws that keep the dragged place
    int16_t refreshPeriod;  // picture refresh every this many draws (0 never)
    int16_t drawCounter;
    int16_t offsetX, offsetY; // slider offsets and their values when a drag began
    int16_t startX, startY;
    uint8_t sliderFlags;      // 1 horizontal slider usable, 2 vertical slider usable
    ACT_Record *hSlider, *vSlider;
    MOT_Context *motion;
};

OB_Object *IButtonP_load(RES_Handle h, OB_Object *templ);
int16_t IButtonP_onMessage(int16_t id, int32_t message, int32_t argument, void *data);
void IButtonP_draw(OB_Object *ob, int32_t forced); // forced 1 full repaint, 0 only when changed

// The display text of a value item (record index) into out (256 bytes): the value read, formatted,
// scaled, patterned and with its unit; a password as "****". The other records are indexes too
// (-1 none).
void BTN_formatValue(OB_Object *ob, int record, int pattern, int format, int unit, int factor, int offset,
                     char *out);
void BTN_click(int id); // the MOUSE_DOWN and then the MOUSE_UP actions

// ---- Sliders (action type 38 with at least five extra operands) -------------------------------------
// Writes the value of a slider position (clamped to its travel); preview only computes it. The
// value written, or "" when the travel is empty.
void BTN_writeSliderValue(ACT_Record *slider, int preview, int position, char *out);
int BTN_sliderPosition(ACT_Record *slider, int position); // the offset the destination's value gives
int BTN_checkSliders(OB_Object *ob);                       // 1 horizontal, 2 vertical usable
void BTN_dragSlider(const void *drag, OB_Object *ob);      // a drag report (230) moves and writes

// ---- Buttons made in code ------------------------------------------------------------------------
// A button with actionCount actions (the first: MOUSE_UP, type, destination and source) and
// repaintCount repaint records (the first given, the others for the caller); null when heap 1 is full.
OB_Object *BTN_create(int x, int y, int width, int height, int outline, int actionCount, int actionType,
                      int dstKind, const char *dstText, int srcKind, const char *srcText, int repaintCount,
                      int repaintType, int repaintKind, const char *repaintText);
// The warning button of the setting "warn_btn" on the current page: shown and clickable while
// "MSGBOX_NR" is above "0", it opens the error box page. 0 when nothing was made.
int BTN_createMsgBox();
