// Layer pages: a background page below the page's objects and a foreground page above them.
#include "engine/painter_factory.h"

#include "engine/objects.h"
#include "engine/page_loading.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/strings.h"
#include "values/process_points.h"

namespace {

constexpr int kMaxBackgroundLevel = 10;

struct LayerState {
    uint8_t mode;         // VM_layerMode
    char background[260]; // page names of the last layer element of each kind
    char foreground[260];
    bool loaded;
    int level; // background nesting level
    int16_t backgroundCount;
};

LayerState s_l = {};

// A layer page is opened as every page is (RAM disk, then beside the start page). A page that
// fails to read leaves nothing of itself: the objects, process points and heap it added go.
int32_t loadLayerPage(const char *name) {
    const int16_t objects = OB_getCount();
    const unsigned heap = MU_getHeapPosition();
    const int points = PPO_count();
    char outer[260];
    STR_copy(outer, TEQ_getPagePath(), sizeof outer);
    int32_t r = VM_loadTeqFile(name, 0, 0);
    TEQ_setPagePath(outer);
    if (r != 0) {
        OB_setCount(objects);
        PPO_truncateList(points);
        MU_setHeapPosition(heap);
    }
    return r;
}

bool isTeqName(const char *name) {
    return STR_endsWithNoCase(name, ".teq") != nullptr;
}

} // namespace

uint8_t VM_getLayerMode() {
    return s_l.mode;
}
void VM_setLayerMode(uint8_t mode) {
    s_l.mode = mode;
}

int32_t TEQ_readLayer(RES_Handle h) {
    int32_t t = TEQ_getByte(h);
    if (t < 0) {
        TEQ_fail(TEQ_ERR_EOS);
        return -1;
    }
    char *target = t == 1 ? s_l.background : t == 0 ? s_l.foreground : nullptr;
    int32_t r = TEQ_getVersion() <= 104 ? TEQ_readShortString(h, target, target ? 260 : 0)
                                        : TEQ_readString(h, target, target ? 260 : 0);
    if (OEM_debugFlags() & 0x20) {
        if (t == 1)
            LOG_printStr(0, "TEQ Background [%s]\n", s_l.background);
        else if (t == 0)
            LOG_printStr(0, "TEQ Foreground [%s]\n", s_l.foreground);
        else
            LOG_printInt(0, "TEQ Invalid layer teq: %d\n", t);
    }
    return r;
}

void VM_clearLayers() {
    s_l.background[0] = s_l.foreground[0] = '\0';
    s_l.loaded = false;
}

int32_t VM_loadBackground() {
    for (;;) {
        if (++s_l.level > kMaxBackgroundLevel) return -8;
        if (!isTeqName(s_l.background)) return -1;
        char name[260];
        STR_copy(name, s_l.background, sizeof name);
        s_l.background[0] = '\0'; // the page read may name the next background
        int16_t before = OB_getCount();
        int32_t r = loadLayerPage(name);
        if (r != 0) return r;
        int16_t n = static_cast<int16_t>(OB_getCount() - before);
        OB_moveBlock(OB_getLayerStart(), before, n);
        s_l.backgroundCount = static_cast<int16_t>(s_l.backgroundCount + n);
        if (!s_l.background[0]) return 0;
    }
}

int32_t VM_loadLayers() {
    if (s_l.mode != VM_LAYER_MAIN) return 0;
    s_l.backgroundCount = 0;
    OB_setForegroundCount(0);
    s_l.level = 0;
    s_l.mode = VM_LAYER_BACKGROUND;
    if (s_l.background[0] && VM_loadBackground() == -8)
        LOG_errorInt(0, "Max background level reached, %d\n", kMaxBackgroundLevel);
    s_l.background[0] = '\0';
    s_l.mode = VM_LAYER_FOREGROUND;
    s_l.loaded = true;
    int16_t fg = 0;
    if (isTeqName(s_l.foreground)) {
        char name[260];
        STR_copy(name, s_l.foreground, sizeof name);
        int16_t before = OB_getCount();
        loadLayerPage(name);
        fg = static_cast<int16_t>(OB_getCount() - before);
    }
    OB_setForegroundCount(fg);
    s_l.foreground[0] = '\0';
    s_l.mode = VM_LAYER_MAIN;
    OB_raiseMarked();
    return fg;
}
