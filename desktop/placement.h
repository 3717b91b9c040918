// The main window's placement as the registry keeps it ("WP", or "WP" and the instance number):
// a record of 44 bytes (eleven 32-bit words: length, flags, show command, minimised and maximised
// positions, the normal rectangle). Reading it back, a short or damaged value is ignored, and a
// rectangle that lies (partly) off the monitors that exist now is brought back onto them.
#pragma once

#include <cstdint>

struct PL_Rect {
    int32_t left, top, right, bottom;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
};

constexpr int PL_SIZE = 44;
constexpr int32_t PL_SHOW_NORMAL = 1;
constexpr int32_t PL_SHOW_MAXIMIZED = 3;
constexpr int32_t PL_SHOW_SHOW = 5;

struct PL_Placement {
    int32_t length = PL_SIZE;
    int32_t flags = 0;
    int32_t showCmd = PL_SHOW_NORMAL;
    int32_t minX = -1, minY = -1, maxX = -1, maxY = -1;
    PL_Rect normal{0, 0, 0, 0};
};

void PL_encode(const PL_Placement &p, uint8_t out[PL_SIZE]); // little-endian words
// 1 with the placement when count is PL_SIZE, the length word says so, the show command is
// known and the normal rectangle is not empty; 0 otherwise (the value is ignored).
int PL_decode(const uint8_t *bytes, int count, PL_Placement *out);

// The rectangle on the monitors: no larger than their union's bounds and inside them on all four
// sides; when its top-left corner then lies on no monitor (a monitor that was removed from the
// middle), it comes back at 10,10 of the first monitor. n 0: unchanged.
PL_Rect PL_clamp(PL_Rect r, const PL_Rect *monitors, int n);

// Where a page smaller than the screen lies in full screen, by the "view_alignment" code: 1, 4 and
// 7 centre it across, 2, 5 and 8 put it on the right; 3 to 5 centre it down, 6 to 8 put it at the
// bottom. On an axis where the page is not smaller, and for other codes, it stays at 0.
void PL_alignPage(int code, int screenW, int screenH, int pageW, int pageH, int *x, int *y);

// The registry value's name: "WP", or "WP" and the instance when it is above 0.
void PL_valueName(int instance, char *out, int size);
