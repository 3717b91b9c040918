// Painter factory: class table, loaders by class name, and the painter element.
#include "engine/painter_factory.h"

#include "engine/objects.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/strings.h"
#include "painters/button.h"
#include "painters/drop_down_list.h"
#include "painters/event_painter.h"
#include "painters/file_viewer.h"
#include "painters/gauge.h"
#include "painters/line.h"
#include "painters/oval.h"
#include "painters/plain_text.h"
#include "painters/polygon.h"
#include "painters/ramps.h"
#include "painters/rectangle.h"
#include "painters/text_field.h"
#include "painters/trend_graph.h"

#include <cstdio>
#include <cstring>

namespace {

// Class ids of the painter header.
constexpr const char *kClassIds[17] = {
    nullptr,   "XRectangleP", "XLineP",     "IButtonP",      "IBarGraphP",     "TextFieldP",
    "EventP",  "XOvalP",      "XPolygoneP", "FileViewerP",   "IGraphicP",      "XDegradeVP",
    "XMoireP", "XPolylineP",  "XSphere2P",  "DropDownListP", "CircularGaugeP",
};

struct LoaderEntry {
    char name[33];
    MP_LoaderFn loader;
};

// Class names with loaders, compared exactly and in this order. A class without one
// ("XMoireP" and "XSphere2P", and any class a page names that is not here) is skipped by its
// record size.
LoaderEntry s_loaders[] = {
    {"XLineP", XLineP_load},
    {"DefaultLineP", XLineP_load},
    {"XRectangleP", XRectangleP_load},
    {"DefaultRectangleP", XRectangleP_load},
    {"XOvalP", XOvalP_load},
    {"XPolygoneP", XPolygoneP_load},
    {"XPolylineP", XPolylineP_load},
    {"IButtonP", IButtonP_load},
    {"TextFieldP", TextFieldP_load},
    {"IBarGraphP", IBarGraphP_load},
    {"EventP", EventP_load},
    {"DefaultTextP", DefaultTextP_load},
    {"DefaultOvalP", DefaultOvalP_load},
    {"DefaultPolygoneP", DefaultPolygoneP_load},
    {"DefaultPolylineP", DefaultPolylineP_load},
    {"IGraphicP", IG_loadPainter},
    {"FileViewerP", FileViewerP_load},
    {"IDegradeHP", IDegradeHP_load},
    {"IDegradeVP", IDegradeVP_load},
    {"DropDownListP", DropDownListP_load},
    {"CircularGaugeP", CircularGaugeP_load},
    {"XDegradeVP", XDegradeVP_load},
    // Room for classes outside the table (the tests' own painter class).
    {"", nullptr}, {"", nullptr}, {"", nullptr}, {"", nullptr},
    {"", nullptr}, {"", nullptr}, {"", nullptr}, {"", nullptr},
};

LoaderEntry *entryOf(const char *name) {
    if (!name || !*name) return nullptr;
    for (auto &e : s_loaders)
        if (std::strcmp(e.name, name) == 0) return &e;
    return nullptr;
}

} // namespace

const char *MP_className(int32_t id) {
    return id >= 1 && id <= 16 ? kClassIds[id] : nullptr;
}

MP_LoaderFn MP_findLoader(const char *className) {
    LoaderEntry *e = entryOf(className);
    return e ? e->loader : nullptr;
}

int MP_setLoader(const char *className, MP_LoaderFn loader) {
    if (!className || !*className || std::strlen(className) > 32) return 0;
    if (LoaderEntry *e = entryOf(className)) {
        e->loader = loader;
        return 1;
    }
    if (!loader) return 1;
    for (auto &e : s_loaders) {
        if (e.name[0] == '\0') {
            STR_copy(e.name, className, sizeof e.name);
            e.loader = loader;
            return 1;
        }
    }
    return 0;
}

int32_t MP_loadPainter(RES_Handle h, OB_Object *templ) {
    TEQ_PainterHeader hdr;
    if (!TEQ_readPainterHeader(h, &hdr)) return -1;
    OB_getOrigin(&hdr.x, &hdr.y);
    if (templ) {
        templ->x = hdr.x;
        templ->y = hdr.y;
        templ->width = hdr.width;
        templ->height = hdr.height;
        templ->painterByte = hdr.painterByte;
        templ->plcId = hdr.plcId;
    }
    if (OEM_debugFlags() & 0x20) LOG_printStr(0, " %s\n", hdr.className);
    MP_LoaderFn loader = MP_findLoader(hdr.className);
    if (!loader) {
        char line[128];
        std::snprintf(line, sizeof line, "Unknown painter at (%d, %d, %d, %d) !\n %%s\n", hdr.x, hdr.y,
                      hdr.width, hdr.height);
        LOG_error(0, line, hdr.className);
        loader = MP_findLoader(hdr.altName);
    }
    if (loader && !OB_isFull()) return loader(h, templ) ? 1 : 0;
    if (loader) {
        // The table is full: the object is refused (logged once) and its record skipped by
        // size, so that the rest of the page is still read in step. A record without a size
        // cannot be stepped over: the objects read so far are kept and the rest of the page
        // is left unread, rather than failing the whole page.
        int16_t id;
        OB_LoadObj(sizeof(OB_Object), &id);
        if (hdr.recordSize == 0) {
            TEQ_skipRest();
            return 0;
        }
    }
    // A class without loader: its record is skipped by size. A size beyond the stream ends
    // at the stream's end, which fails the page as truncated.
    int32_t last = 0;
    for (uint32_t i = 0; i < hdr.recordSize; i++) {
        last = TEQ_getByte(h);
        if (last < 0) {
            TEQ_fail(TEQ_ERR_EOS);
            return -1;
        }
    }
    return last;
}
