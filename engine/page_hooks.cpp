// What the drawing layer asks of the page (graphics/view.h): the engine registers its
// answers at start, so the drawing layer reaches the page, the objects, the controller's last
// answer and the value store without knowing them.
#include "codesys/cds2.h"
#include "comm/http.h"
#include "engine/engine.h"
#include "engine/focus.h"
#include "engine/main_loop.h"
#include "engine/objects.h"
#include "engine/pointer.h"
#include "engine/view_manager.h"
#include "graphics/view.h"
#include "values/containers.h"
#include "values/sysvars.h"

namespace {

void fetchPicture(const char *name) {
    if (CDS_picturesCompressed()) CDS_fetchCompressed(name);
}

constexpr GW_PageHooks kPage = {
    ENG_paintLock,
    ENG_screenFollowsPage,
    VM_isFirstRedraw,
    VM_isKeypadOpen,
    VM_requestFullRedraw,
    VM_getForcedDisplaySize,
    OB_drawFocusOfFocused,
    VM_getPageName,
    VM_getPeriod,
    OB_getCount,
    OB_notifyAll,
    MH_getPointerPos,
    SV_getText,
    CO_isInitMode,
    [] { return static_cast<int>(HTTP_lastResponse()->status); },
    [] { HTTP_lastResponse()->status = 0; },
    fetchPicture,
};
[[maybe_unused]] const bool g_registered = (GW_setPageHooks(&kPage), true);

} // namespace
