// View manager: the shown page's settings-dependent state.
#include "engine/view_manager.h"

#include "comm/target.h"
#include "engine/dialog_views.h"
#include "engine/engine_flags.h"
#include "engine/page_loading.h"
#include "engine/teq_reader.h"
#include "engine/view_addresses.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "values/process_points.h"

// The requested name as the engine thread reads it (copied out of the page-request module).
const char *VM_getPageName() {
    static char name[VM_URL_SIZE];
    VM_copyPageName(name, sizeof name);
    return name;
}

void VM_getForcedDisplaySize(int32_t *w, int32_t *h) {
    if (w) *w = QP_Settings.set_width;
    if (h) *h = QP_Settings.set_height;
}

void VM_applySettings() {
    ERR_setBoxTime(QP_Settings.warn_btn.second);
    PPO_setFailureLimit(3);
    TEQ_setScaleMode(QP_Settings.scale_factor);
    ENG_setFlag(0x1 | 0x4, false);
    QP_Settings.featureFlags &= ~CFG_FEATURE_CSV_V1;
    VendorCode = VC_NONE;
    TGT_setAddressPrefix("");
    VM_resetStartPageState();
    if (QP_Settings.scale_factor >= 0.0f) TEQ_setScale(QP_Settings.scale_factor, 0);
}
