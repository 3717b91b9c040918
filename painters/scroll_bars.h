// Scroll bars: the vertical bar beside the list of a drop-down list or a file viewer, a track
// with an up button at the top, a down button at the bottom and an optional thumb. The bar
// lives inside its owner's object; the owner decides when to show it and what a press does.
#pragma once

#include <cstdint>

constexpr uint16_t SB_UP_DISABLED = 0x01, SB_DOWN_DISABLED = 0x02, SB_UP_PRESSED = 0x04, SB_DOWN_PRESSED = 0x08,
                   SB_THUMB = 0x10;

struct SB_Bar {
    int16_t x, y;   // top-left corner
    int16_t width;  // also the side of the square up and down buttons
    int16_t height;
    uint32_t track; // colour of the track and the buttons' faces
    uint32_t frame; // colour of the frame and the arrows
    uint8_t alpha;
    uint16_t flags; // SB_*
    int16_t thumb;  // the pointer's y while dragging, 0 for the top
};

void SB_reset(SB_Bar *b, int keep);         // unless keep, position and size cleared (invalid)
int SB_isValid(const SB_Bar *b);            // width and height above 0
void SB_draw(const SB_Bar *b);
int SB_contains(const SB_Bar *b, int x, int y); // strictly inside
int SB_hit(const SB_Bar *b, int x, int y);      // valid and contains
int SB_hitUp(SB_Bar *b, int x, int y, int *direction);   // sets the pressed flag; direction -1, else 0
int SB_hitDown(SB_Bar *b, int x, int y, int *direction); // direction +1, else 0
int SB_press(SB_Bar *b, int x, int y); // 1 when an arrow button was hit (its feedback drawn on the window)
void SB_clearDisabled(SB_Bar *b);
void SB_clearPressed(SB_Bar *b);
void SB_setThumb(SB_Bar *b, int on);
int SB_hasThumb(const SB_Bar *b);
