// The own CGI controller as the target of the comm tests: fresh value stores and client state,
// controller mode against the host, plain ".exe" programs, no address or path prefix, the own
// socket client (its request lines are checked). Header only.
#pragma once

#include "comm/cgi.h"
#include "comm/http.h"
#include "comm/item_lists.h"
#include "comm/target.h"
#include "foundation/settings.h"
#include "foundation/target_kinds.h"
#include "value_stores.h"
#include "values/value_access.h"

namespace qpt {

inline void useOwnCgiTarget() {
    resetValueStores();
    HTTP_resetState();
    ILR_reset();
    TargetType = 1;
    VendorCode = 0;
    CodesysPageMode = 0;
    TGT_setCgiExtension(0);
    TGT_setAddressPrefix("");
    CGI_setPathPrefix("");
    CGI_setPostedOrders(0);
    CGI_encodingUtf8 = 1;
    QP_Settings.keep_alive = 1;
    QP_Settings.mfc_http_en = 0;
    PPO_setAccessMode(VAM_CONTROLLER);
}

inline void leaveOwnCgiTarget() {
    CGI_setPathPrefix(nullptr);
    PPO_setAccessMode(VAM_HOST);
    HTTP_resetState();
    ILR_reset();
    TargetType = 1;
}

} // namespace qpt
