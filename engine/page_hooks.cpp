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
    .paintLock = ENG_paintLock,
    .screenFollowsPage = ENG_screenFollowsPage,
    .isFirstRedraw = VM_isFirstRedraw,
    .isKeypadOpen = VM_isKeypadOpen,
    .requestFullRedraw = VM_requestFullRedraw,
    .forcedDisplaySize = VM_getForcedDisplaySize,
    .drawFocus = OB_drawFocusOfFocused,
    .pageName = VM_getPageName,
    .period = VM_getPeriod,
    .objectCount = OB_getCount,
    .notifyTooltip = OB_notifyAll,
    .pointerPos = MH_getPointerPos,
    .readValue = SV_getText,
    .initMode = CO_isInitMode,
    .lastHttpStatus = [] { return static_cast<int>(HTTP_lastResponse()->status); },
    .clearHttpStatus = [] { HTTP_lastResponse()->status = 0; },
    .fetchPicture = fetchPicture,
    .hostSize = ENG_getHostSize,
};
[[maybe_unused]] const bool g_registered = (GW_setPageHooks(&kPage), true);

} // namespace
