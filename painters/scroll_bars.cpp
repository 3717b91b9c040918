// Scroll bars.
#include "painters/scroll_bars.h"

#include "graphics/primitives.h"
#include "graphics/view.h"
#include "painters/frames3d.h"

namespace {

// Paints a vertical scroll bar from its SB_Bar and answers pointer tests on it, keeping what it
// learns in the bar's flags. A press sets a pressed flag, and the next SB_draw shows that button
// inverted until SB_clearPressed removes the flag. SB_draw paints from back to front: track,
// frame, buttons, then the thumb if its flag is set.
constexpr uint32_t kGrey = 0x808080;

// One arrow button: its face, raised frame, arrow and, while pressed, an inverting frame.
void drawButton(const SB_Bar *b, int32_t top, int32_t arrow, bool disabled, bool pressed) {
    const int32_t w = b->width;
    DR_fillRectAlpha(b->x, top, w - 1, w - 1, b->track, b->alpha);
    PT_drawButtonFrame(0, b->x, top, w, w, 1, b->frame, b->alpha);
    PT_drawArrow(arrow, b->x, top, w, w, disabled ? kGrey : b->frame, b->alpha, w / 4);
    if (pressed) GW_drawDragFrame(0, b->x + 1, top + 1, w - 2, w - 2);
}

// Centres the thumb on the pointer and keeps it between the buttons. With y 100, width 20 and
// height 200, a pointer at 150 gives 140, one below 130 gives 120 and one above 271 gives 261,
// where the 19 pixel thumb ends just before the down button at 280.
int32_t thumbTop(const SB_Bar *b) {
    const int32_t w = b->width, y = b->y, p = b->thumb;
    if (p == 0 || p - y < w + w / 2) return y + w; // right below the up button
    if (p > y + b->height - w / 2 - w + 1) return y + b->height - 2 * w + 1;
    return p - w / 2;
}

} // namespace

void SB_reset(SB_Bar *b, int keep) {
    if (!b || keep) return;
    b->x = b->y = b->width = b->height = 0;
}

int SB_isValid(const SB_Bar *b) { return b && b->width > 0 && b->height > 0; }

void SB_draw(const SB_Bar *b) {
    if (!SB_isValid(b)) return;
    uint8_t trackAlpha = 128;
    DR_mulAlpha(&trackAlpha, b->alpha);
    DR_fillRectAlpha(b->x, b->y, b->width, b->height, b->track, trackAlpha);
    DR_drawFrameAlpha(b->x, b->y, b->width, b->height, b->frame, b->alpha, 1);
    drawButton(b, b->y, PT_ARROW_UP, b->flags & SB_UP_DISABLED, b->flags & SB_UP_PRESSED);
    drawButton(b, b->y + b->height - b->width, PT_ARROW_DOWN, b->flags & SB_DOWN_DISABLED, b->flags & SB_DOWN_PRESSED);
    if (b->flags & SB_THUMB) {
        const int32_t t = thumbTop(b);
        DR_fillRectAlpha(b->x + 1, t, b->width - 2, b->width - 1, b->track, b->alpha);
        PT_drawButtonFrame(0, b->x + 1, t, b->width - 2, b->width - 1, 0, b->frame, b->alpha);
    }
}

int SB_contains(const SB_Bar *b, int x, int y) {
    return b && x > b->x && x < b->x + b->width && y > b->y && y < b->y + b->height;
}

int SB_hit(const SB_Bar *b, int x, int y) { return SB_isValid(b) && SB_contains(b, x, y); }

int SB_hitUp(SB_Bar *b, int x, int y, int *direction) {
    const bool hit = b && x > b->x && x < b->x + b->width && y > b->y && y < b->y + b->width;
    if (hit) b->flags |= SB_UP_PRESSED;
    if (direction) *direction = hit ? -1 : 0;
    return hit;
}

int SB_hitDown(SB_Bar *b, int x, int y, int *direction) {
    const bool hit = b && x > b->x && x < b->x + b->width && y > b->y + b->height - b->width && y < b->y + b->height;
    if (hit) b->flags |= SB_DOWN_PRESSED;
    if (direction) *direction = hit ? 1 : 0;
    return hit;
}

int SB_press(SB_Bar *b, int x, int y) {
    if (!SB_isValid(b)) return 0;
    int direction = 0;
    // The short circuit matters: after a hit on the up button, SB_hitDown would set direction back
    // to 0 and the feedback would land on the down button.
    if (!SB_hitUp(b, x, y, &direction) && !SB_hitDown(b, x, y, &direction)) return 0;
    // The pressed look goes straight onto the window: the list redraws after it scrolled.
    const int32_t w = b->width, top = direction < 0 ? b->y : b->y + b->height - w;
    GW_drawDragFrame(1, b->x, top, w - 1, w - 1);
    GW_drawDragFrame(1, b->x + 1, top + 1, w - 2, w - 2);
    return 1;
}

void SB_clearDisabled(SB_Bar *b) {
    if (b) b->flags &= static_cast<uint16_t>(~(SB_UP_DISABLED | SB_DOWN_DISABLED));
}

// Takes the thumb away too, so SB_draw leaves it out until SB_setThumb puts it back.
void SB_clearPressed(SB_Bar *b) {
    if (b) b->flags &= static_cast<uint16_t>(~(SB_UP_PRESSED | SB_DOWN_PRESSED | SB_THUMB));
}

void SB_setThumb(SB_Bar *b, int on) {
    if (!b) return;
    if (on) b->flags |= SB_THUMB;
    else b->flags &= static_cast<uint16_t>(~SB_THUMB);
}

int SB_hasThumb(const SB_Bar *b) { return b && (b->flags & SB_THUMB) ? 1 : 0; }
