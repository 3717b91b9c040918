// The profile's window: an area of the view that the page lives in, with an offset for every
// object placed, and the profile's background page below every page.
#include "engine/pointer.h"

#include "engine/main_loop.h"
#include "engine/objects.h"
#include "engine/page_loading.h"
#include "engine/view_addresses.h"
#include "engine/view_manager.h"
#include "foundation/heaps.h"
#include "foundation/platform_system.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "graphics/notices.h"
#include "graphics/view.h"

#include <atomic>

namespace {

std::atomic<int> g_offsetOn{0}; // objects placed by OB_getOrigin move by (wnd_x, wnd_y)

} // namespace

int SUB_hasArea() {
    return QP_Profile.wnd_w > 0 && QP_Profile.wnd_h > 0 ? 1 : 0;
}

int PRF_inWindow(int x, int y) {
    const CFG_Profile &p = QP_Profile;
    if (!SUB_hasArea()) return 1;
    return x >= p.wnd_x && x < p.wnd_x + p.wnd_w && y >= p.wnd_y && y < p.wnd_y + p.wnd_h ? 1 : 0;
}

void PRF_setOffset(int on) {
    g_offsetOn = on ? 1 : 0;
}

void PRF_addOffset(int32_t *x, int32_t *y) {
    if (!g_offsetOn) return;
    if (x) *x += QP_Profile.wnd_x;
    if (y) *y += QP_Profile.wnd_y;
}

const char *PRF_getBackgroundPage() {
    return QP_Profile.background_teq[0] ? QP_Profile.background_teq : nullptr;
}

void OB_loadProfileBackground() {
    if (const char *page = PRF_getBackgroundPage()) {
        while (*page == '/' || *page == '\\')
            page++;
        char name[sizeof QP_Profile.background_teq];
        STR_copy(name, page, sizeof name);
        // The background is a local page: no base URL, no remote file mode for this read.
        char base[VM_URL_SIZE];
        STR_copy(base, VM_getBaseUrl(), sizeof base);
        VM_setBaseUrl("");
        const int remote = RES_isRemote();
        RES_setRemote(0);
        OB_clearLayerBase();
        MU_releaseHeap1Keep();
        PRF_setOffset(0);
        if (name[0] && VM_loadTeqFile(name, 1, 0) == 0) {
            if (QP_Profile.width > 0 && QP_Profile.height > 0) DR_setTeqSize(QP_Profile.width, QP_Profile.height);
            DR_lockTeqSize(1);
            SYS_resizeMainWindow(QP_Profile.width, QP_Profile.height);
            VM_requestFullRedraw();
            VM_redrawNow();
            if (remote) GW_drawConnecting();
            MU_keepHeap1();
            OB_keepBackground();
        }
        RES_setRemote(remote);
        VM_setBaseUrl(base);
    }
    if (QP_Profile.wnd_x != 0 || QP_Profile.wnd_y != 0) PRF_setOffset(1);
}
