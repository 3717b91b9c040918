// A painter class for the engine's tests, before the real painter classes exist: it loads
// the painter lists, draws its rectangle (interior and outline as the drawing template gave
// them) and takes messages 200, 216, 217 and 218; everything else goes to the default handler.
#pragma once

#include "engine/painter_lists.h"

#include <cstdint>

constexpr const char *TP_CLASS_NAME = "QpTestRectP";

struct TP_Object {
    MP_PainterHead head;
    int32_t draws;   // messages 200 and 218 that drew
    int32_t presses; // 216 on the object
    int32_t releases;
    int32_t changed; // set: the next 218 draws
};

void TP_register();                                 // installs the class in the painter factory
OB_Object *TP_load(RES_Handle h, OB_Object *templ); // the class loader
int16_t TP_notify(int16_t id, int32_t msg, int32_t arg, void *data);
TP_Object *TP_get(int32_t id); // the object of that id, or null for another class
