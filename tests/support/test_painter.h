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

// A picture painter for the tests of the image cache, before the painters that show pictures
// exist: after its lists its record holds a short string, the picture's name, which it draws
// into its rectangle (unscaled, no rotation) on messages 200 and 218.
constexpr const char *TP_PICTURE_CLASS_NAME = "QpTestPictureP";
struct TP_PictureObject {
    MP_PainterHead head;
    char name[128];
    int32_t drawn; // the picture calls that answered 1
};
void TP_registerPicture();
