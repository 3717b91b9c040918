// Bar graph and circular gauge painter (classes IBarGraphP and CircularGaugeP, one loader):
// a value shown as a bar with a scale, labels and limit lines, as a needle on a circular
// scale, or as the level of a built-in tank outline. Everything it draws follows the
// object's repaint records; it takes no pointer input of its own.
#pragma once

#include "engine/painter_lists.h"

#include <cstdint>

struct BG_Synoptic;

struct BG_Object {
    MP_PainterHead head;
    double lastValue;       // the value of the last bar drawn
    char *text;             // the object's text, or a 256-byte buffer holding the drawing signature
    BG_Synoptic *synoptic;  // tank state, made on first use
    int32_t frameWidth;     // frame width of the last drawing
};

OB_Object *IBarGraphP_load(RES_Handle h, OB_Object *templ);
OB_Object *CircularGaugeP_load(RES_Handle h, OB_Object *templ);
int16_t IBarGraphP_onMessage(int16_t id, int32_t message, int32_t argument, void *data);
void IBarGraphP_draw(OB_Object *ob, int32_t full); // full 1, or 0: only when the signature changed

// Pure geometry, shared with the tests.
// The sweep of a gauge from start to end degrees: counter-clockwise positive (a full turn for
// equal angles), clockwise negative.
int32_t BG_sweep(int32_t start, int32_t end, int clockwise);
// The scale labels of a count of 2, 3, 6 or 11 from the minimum to the maximum: whole numbers
// as "%d" when every label is whole, else "%lG" without exponent padding. Their number (0 for
// other counts or an empty range).
int BG_labelTexts(double minimum, double maximum, int count, char out[11][32]);
// The needle angle of a value; a range of zero puts the needle at the start.
int32_t BG_needleAngle(int32_t start, int32_t sweep, double value, double minimum, double maximum);
