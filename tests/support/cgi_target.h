// The own CGI controller as the target of the comm tests: fresh value stores and client state,
// controller mode against the host, plain ".exe" programs, no address or path prefix, the own
// socket client (its request lines are checked). Header only.
#pragma once

#include "comm/cgi.h"
#include "comm/http.h"
#include "comm/item_lists.h"
#include "comm/target.h"
#include "engine/page_loading.h"
#include "engine/view_addresses.h"
#include "foundation/settings.h"
#include "foundation/target_kinds.h"
#include "start_pages.h"
#include "value_stores.h"
#include "values/value_access.h"

#include <string>

namespace qpt {

// No start page's CGI folder and the controller's root as the page's base: requests go to the
// programs' own paths.
inline void leaveStartPagePaths() {
    VM_resetStartPageState();
    VM_setBaseUrl("");
}

inline void ownCgiSettings() {
    resetValueStores();
    HTTP_resetState();
    ILR_reset();
    TargetType = 1;
    VendorCode = 0;
    CodesysPageMode = 0;
    TGT_setCgiExtension(0);
    TGT_setAddressPrefix("");
    CGI_setPostedOrders(0);
    CGI_encodingUtf8 = 1;
    QP_Settings.keep_alive = 1;
    QP_Settings.mfc_http_en = 0;
    PPO_setAccessMode(VAM_CONTROLLER);
}

inline void useOwnCgiTarget() {
    leaveStartPagePaths();
    ownCgiSettings();
}

// A start page with these parameters read as the engine reads one (in host mode: no controller
// is asked), as if the controller's root had served it; then the own CGI target again.
inline void readControllerStartPage(const std::string &params) {
    PPO_setAccessMode(VAM_HOST);
    readStartPage(params);
    VM_setBaseUrl("");
    ownCgiSettings();
}

inline void leaveOwnCgiTarget() {
    leaveStartPagePaths();
    PPO_setAccessMode(VAM_HOST);
    HTTP_resetState();
    ILR_reset();
    TargetType = 1;
}

} // namespace qpt
