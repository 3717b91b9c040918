// The look of the two list painters (drop-down list and file viewer): the repaint records
// they share (value, colours, frame, font, 3D look, alpha, colours while blocked, scroll
// bar, rows), walked once per drawing, and the background and frame they draw alike.
#pragma once

#include "engine/painter_lists.h"

#include <cstdint>

struct FC_Font;

struct PT_ListLook {
    int16_t hidden = 0;          // type of a hide record that holds (nothing is drawn), else 0
    uint16_t mask = 0;           // condition bits of the first 16 records
    int32_t value = -1;          // 5: the value record
    int32_t arrow = -1;          // 1: arrow picture (drop-down)
    uint8_t boxFlags = 0;        // 6, 7, 8, 30: text flags 4, 1, 2, 8
    int32_t refresh = 0;         // 28: refresh divisor
    bool refreshSet = false;
    uint32_t text = 0, back = 0; // 38, 39: text (or frame) colour, background colour
    uint8_t textAlpha = 255, backAlpha = 255, alpha = 255;
    bool framed = false, filled = false;
    const FC_Font *font = nullptr; // 42
    bool look43 = false, look44 = false, look44False = false;
    int32_t corner = -1;       // 45
    bool moved = false;        // 52 to 55
    bool sized = false;        // 54 or 55
    int16_t geo[4] = {0, 0, 0, 0};
    int32_t listText = -1;     // 62
    int32_t frameWidth = 1, style = 0; // 84, 92
    bool inside = false, bevelAfter = false; // 89, 90
    int32_t context = -1;      // 104
    int32_t blocked[4] = {-1, -1, -1, -1}; // 106 to 109: background, text, font, list text
    int32_t shadow = -1;       // 112
    // File viewer records.
    bool hGrid = false, vGrid = false, multi = false, wrap = false, raw = false; // 10, 11, 48, 50, 69
    int32_t scrollWidth = 0;   // 12, 29: 20 or 50 (scaled)
    int32_t selectRequest = -1; // 49
    int32_t rowsPerItem = -1;   // 57
};

// Defaults from the object's common part, then the records walked (a bit per holding record for
// the first 16, shifted after each of the first 15). The geometry starts at the base position.
void PT_walkListLook(OB_Object *ob, ACT_List *list, PT_ListLook *k);
// Colours and font while the object's events are blocked (records 106 to 109; state flag 4), and
// the overall alpha combined into the colours. 0 when the overall alpha is 0 (nothing drawn).
int PT_finishListLook(OB_Object *ob, ACT_List *list, PT_ListLook *k, uint32_t *listText, uint8_t *listTextAlpha);
// The background of the box: 0x444444 while focused (with the selection shown), inset by the frame
// width with record 89 or a solid frame (one less with a corner), at least `minInset`.
void PT_drawListBackground(OB_Object *ob, const PT_ListLook &k, int32_t x, int32_t y, int32_t w, int32_t h,
                           int32_t corner, int32_t minInset);
int PT_selectionShown(); // "show_selection" on and "full_redraw" off
