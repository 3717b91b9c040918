// Colour ramp painters: rectangles filled with a linear ramp from the interior
// colour (colour 1) to the outline colour (colour 2). IDegradeHP runs left to
// right and is static; IDegradeVP and XDegradeVP run top to bottom, and
// XDegradeVP follows its repaint records (colours, direction, frame, hiding,
// position).
#pragma once

#include <cstdint>

// Ramps over a rectangle; position and size packed as two signed 16-bit halves (x or
// width low). Column (row) k of n gets colour1 + k x (colour2 - colour1) / n per channel,
// truncated: the first is colour 1, colour 2 itself is never reached.
void GRD_fillHorizontal(uint32_t position, uint32_t size, uint32_t colour1, uint32_t colour2);
void GRD_fillVertical(uint32_t position, uint32_t size, uint32_t colour1, uint32_t colour2);

// ---- The painters -------------------------------------------------------------------------------
#include "engine/painter_lists.h"

struct GRD_Object {
    MP_PainterHead head;
    uint8_t hasLists; // XDegradeVP only
};

OB_Object *IDegradeHP_load(RES_Handle h, OB_Object *templ); // no stream fields, no lists
OB_Object *IDegradeVP_load(RES_Handle h, OB_Object *templ); // no stream fields, no lists
OB_Object *XDegradeVP_load(RES_Handle h, OB_Object *templ); // painter lists
int16_t IDegradeHP_onMessage(int16_t id, int32_t message, int32_t argument, void *data);
int16_t IDegradeVP_onMessage(int16_t id, int32_t message, int32_t argument, void *data); // both vertical classes
void GRD_drawVertical(OB_Object *ob, int32_t forced);
void IDegradeVP_draw(OB_Object *ob, int32_t forced);
