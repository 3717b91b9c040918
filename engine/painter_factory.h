// Painter factory and layer pages.
//
// Every painter element of a page creates one object: the factory reads the painter
// header, picks the class by name or class id and hands the stream to that class's
// loader, which reads the class record and allocates the object. A class without a
// loader is skipped by its record size. Layer pages (a background and a foreground
// named by the page) are read after the page so that the background lies below the
// page's objects and the foreground on top.
// Declared elsewhere too: MP_ also in engine/painter_lists.h; TEQ_ also in engine/painter_lists.h,
// engine/teq_reader.h; VM_ also in engine/dialog_views.h, engine/main_loop.h,
// engine/page_loading.h, engine/teq_reader.h, engine/view_addresses.h, engine/view_manager.h.
#pragma once

#include <cstdint>

#include "engine/teq_reader.h"

// Loader of a painter class: reads the class record at the current stream position,
// allocates the object (OB_LoadObj), copies the template into it -> the object, or null.
using MP_LoaderFn = OB_Object *(*)(RES_Handle h, OB_Object *templ);

// ---- Classes -------------------------------------------------------------------------------------
const char *MP_className(int32_t id);             // class id 1..16 -> name; null otherwise
MP_LoaderFn MP_findLoader(const char *className); // exact name; null for a class without loader
// -1 when the header ended early; 1 an object was made, 0 the loader made none; for a class
// without loader the last byte skipped (0 for an empty record, -1 at the end of the stream).
int32_t MP_loadPainter(RES_Handle h, OB_Object *templ);

// ---- Layer pages -------------------------------------------------------------------------------------
// What the reader is reading (VM_layerMode): 0 main page, 1 background, 2 foreground, 255 dialog.
constexpr uint8_t VM_LAYER_MAIN = 0, VM_LAYER_BACKGROUND = 1, VM_LAYER_FOREGROUND = 2, VM_LAYER_DIALOG = 255;
uint8_t VM_getLayerMode();
void VM_setLayerMode(uint8_t mode);

int32_t TEQ_readLayer(RES_Handle h); // layer element: the background or foreground page name
void VM_clearLayers();       // forgets both names and the layers-loaded flag
int32_t VM_loadLayers();     // after a main page: the layer pages; the foreground count
int32_t VM_loadBackground(); // 0, -1 not a ".teq" name, -8 deeper than 10, or the read's result

// ---- Test hooks: observers and stand-ins for the tests, no engine caller -------------------
// Installs the loader of a class name (a class of the table, or a new name; at most 8 new
// names): the tests' own painter classes. A null loader removes it. 1, or 0 when no room is left.
int MP_setLoader(const char *className, MP_LoaderFn loader);
