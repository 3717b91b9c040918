// The look of a shape for one draw: the repaint records that rectangles, lines, ovals,
// polygons and polylines share (colours, outline and interior switches, width, style,
// position, alpha, rotation, tooltip and the colours while disabled), walked in one place.
#pragma once

#include "engine/painter_lists.h"
#include "painters/painter_common.h"

#include <cstdint>

struct GRAD_Gradient;

// What the records made of one draw. Types that only name a record for the draw to read
// afterwards keep its index (-1 when absent); the last record of a type that holds wins.
struct PT_ShapeLook {
    uint32_t interior = 0, outline = 0;
    uint8_t interiorAlpha = 255, outlineAlpha = 255, objectAlpha = 255;
    int32_t width = 0, style = 0;
    bool interiorOn = false, outlineOn = false;
    bool moved = false;        // a position record (52 to 55) held
    bool screenRotation = false; // 31: rotate clockwise on screen
    bool insideFrame = false;  // 89: the interior lies inside the frame
    bool widthRecord = false;  // an 84 record is present
    int32_t arrow = 0;         // 47: arrow kind of a line or polyline, outline kind of a pie
    int32_t pieAngle[2] = {0, 0}; // 34, 35 (degrees, 0..359 for negative values)
    double angle = 0;          // 56: rotation angle in degrees
    int32_t corner = -1;       // 45
    int32_t centre[4] = {-1, -1, -1, -1}; // 63, 64 (offsets), 65, 66 (absolute)
    int32_t move[4] = {-1, -1, -1, -1};   // 85 to 88
    int32_t tooltip = -1, disabledInterior = -1, disabledOutline = -1; // 104, 106, 107
    int16_t geo[4] = {0, 0, 0, 0};        // x, y, width, height after the position records
    // Rectangles only: the gradient that record 103 sets; colour records also colour it while
    // no gradient record has set it yet. Null for the other shapes.
    GRAD_Gradient *gradient = nullptr;
};

// What a width record whose value is 0 or less does outside CODESYS pages.
enum PT_WidthRule {
    PT_WIDTH_AS_READ,    // the value is taken (a width below 1 draws no outline)
    PT_WIDTH_KEEP_HEADER // the header's width stays (lines)
};

// Starts a draw: state flags 2 and 4 cleared, colours, switches, width and style from the
// header, the rectangle back at the list's base position. Then walks the repaint records
// (condition mask of the first 16) and applies them. A hide record that holds hides (116 also
// disables) the object and ends the draw: -1. Otherwise the object takes the new rectangle
// and the answer is 1 when the mask differs from the last draw's or a position record held,
// else 0. An object without lists keeps its rectangle and answers 0.
int PT_walkShape(OB_Object *ob, bool hasLists, PT_WidthRule rule, PT_ShapeLook *k);

// The colours while disabled (106, 107; state flag 4 while the object's events are blocked)
// and the object alpha multiplied into the interior and outline alphas. 0 when the object
// alpha is 0 (nothing is drawn), else 1.
int PT_finishLook(OB_Object *ob, PT_ShapeLook *k);

// The rotation centre from the base rectangle and records 63 to 66, the offsets dx, dy of the
// draw taken off absolute records (see OB_positionFromSources).
void PT_rotationCentre(OB_Object *ob, const PT_ShapeLook &k, int16_t dx, int16_t dy, int32_t *cx, int32_t *cy);

// The messages every interactive shape answers alike: 200 and 218 (draw(ob, forced), the
// REPAINT actions first on a full repaint), 216, 217, 219, 220, 223, 235, 241 and 243.
// Presses and releases inside the rectangle and, with `onShape`, on the shape itself run the
// MOUSE_DOWN and MOUSE_UP actions. *handled is false for any other message.
using PT_ShapeHit = int (*)(OB_Object *ob, const OB_Point *p);
int16_t PT_shapeMessage(OB_Object *ob, bool hasLists, int32_t message, void *data, void (*draw)(OB_Object *, int32_t),
                        PT_ShapeHit onShape, bool *handled);
// A coordinate times a rescale factor (message 234), truncated and kept within 16 bits.
int16_t PT_scaled(int16_t v, double factor);
