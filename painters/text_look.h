// The look of a boxed text: what the repaint records that text fields and buttons read alike
// make of one draw (colours, font, frame, placement, value format records, disabled look), and
// the steps both take with it.
// Declared elsewhere too: PT_ also in painters/frames3d.h, painters/painter_common.h,
// painters/painter_frame.h.
#pragma once

#include <cstdint>

struct FC_Font;
struct OB_Object;
struct ACT_List;
struct RP_Record;

struct PT_TextLook {
    const FC_Font *font;
    uint32_t interior, outline, textColour = 0;
    uint8_t interiorAlpha = 255, outlineAlpha = 255, textAlpha = 255, objectAlpha = 255;
    bool interiorOn, outlineOn, bevel = false, wrap = false, insideFrame = false, textColourSet = false;
    bool widthRecord = false; // a line-width record (84) holds
    int32_t width, style, flags = 0; // line width and style; text placement flags
    // Record indexes, -1 none: corner, value pattern, format, unit, factor and offset,
    // tooltip, drop shadow, the four colours and font while disabled (106 to 109).
    int32_t corner = -1, pattern = -1, format = -1, unit = -1, factor = -1, offset = -1;
    int32_t tooltip = -1, shadow = -1, dis[4] = {-1, -1, -1, -1};
};

// The text buffer of a text field or button being loaded: a copy of its text when that is a
// constant (header flag 8 set), else 256 bytes (flag 8 cleared). Null when heap 1 is full: the
// object is removed again.
char *PT_loadTextBuffer(OB_Object *ob);
// The object's own colours, font, frame and line as the starting look.
void PT_initTextLook(PT_TextLook *k, const OB_Object *ob);
// One repaint record of a draw walk (i its index, holds its condition): the records of the
// shared table (placement 6, 7, 8, 30, 76, 100; colours 38, 39, 62; outline and interior on
// 40, 41; font 42; bevel 44; corner 45; wrap 50; position 52 to 55; pattern, format, unit,
// factor, offset 67, 80, 83, 94, 95; width 84; inside frame 89; style 92; tooltip 104; alpha
// 105; disabled look 106 to 109; shadow 112). oldKind: painter kinds below 8, whose bevel a
// failing record 44 switches off. *changed is set when a position record moved the object.
// 1 when the record was one of them.
int PT_textLookRecord(PT_TextLook *k, const OB_Object *ob, bool oldKind, int32_t i, RP_Record *rp, bool holds,
                      int16_t geo[4], bool *changed);
// While the object's events are blocked and it has a disabled record (or `alsoDisabled`): the
// disabled state, interior, outline and font of records 106 to 108. 1 when disabled.
int PT_applyDisabledLook(OB_Object *ob, ACT_List *list, PT_TextLook *k, bool alsoDisabled);
// The text colour (109 while disabled, else 62, else the outline colour), the object alpha
// multiplied in, the outline off at alpha 0 or width below 1. 0 when the object alpha is 0:
// nothing is drawn.
int PT_finishTextLook(ACT_List *list, PT_TextLook *k, int disabled);
// How far the interior lies inside the box: the frame's width or half of a converted page's
// wide frame; at least 2 with a bevel of the older kinds.
int32_t PT_interiorInset(const PT_TextLook &k, int32_t corner, bool oldKind);
// The outline over the box: a converted page's wide frame at full alpha, else the frame routine.
void PT_drawTextOutline(const PT_TextLook &k, int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner);
