// Showing the error box: the view's side of the box the foundation collects
// (foundation/error_box.cpp). Registered at start, so the box waits for an open
// dialog, repaints what an expired box covered on CODESYS V3 and VNC views, and
// moves the focus so that a new error shows at once.
#include "codesys/cds3.h"
#include "comm/target.h"
#include "comm/vnc.h"
#include "engine/objects.h"
#include "engine/view_manager.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "values/containers.h"

#include <cstdint>

namespace {

int dialogShown() {
    const char *dialog = VM_getDialogPage();
    return dialog && *dialog;
}

void takeDown() {
    if (QP_Settings.codesysGeneration == 3) CDS3_resendViewport();
    if (TargetType == TT_VNC) {
        const CFG_Notice &b = QP_Settings.warn_btn;
        vnc_setUpdateRect(static_cast<int16_t>(b.x), static_cast<int16_t>(b.y), static_cast<int16_t>(b.width),
                          static_cast<int16_t>(b.height));
    }
}

void refocus() {
    OB_clearFocus();
    OB_focusInitial(0);
}

void cleared() {
    CO_writeValue("QP_ERRORTYPE", "0");
}

constexpr ERR_BoxView kView = {dialogShown, takeDown, refocus, cleared};
[[maybe_unused]] const bool g_registered = (ERR_setView(&kView), true);

} // namespace
