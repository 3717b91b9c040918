// The value stores' links upward (values/links.h), registered at start: the view manager's
// state, and the controller link of the protocols, CODESYS and the HTML list.
#include "codesys/cds2.h"
#include "comm/html_list.h"
#include "comm/http.h"
#include "comm/http_target.h"
#include "comm/protocols.h"
#include "engine/dialog_views.h"
#include "engine/engine.h"
#include "engine/main_loop.h"
#include "engine/view_manager.h"
#include "values/links.h"

namespace {

int serverInfoReady(const char *target) {
    return ILR_serverInfoFetched() || (ILR_getServerInfo(target), ILR_serverInfoFetched());
}

constexpr VL_Links kLinks = {
    VM_startPageParam,
    VM_isMsgBoxOpen,
    VM_setMsgBoxOpen,
    VM_requestFullRedraw,
    VM_wakeLoop,
    VM_loadMode,
    VM_getPeriod,
    ENG_isStopping,
    ENG_isConverting,
    HTTP_targetAddress,
    CGI_request,
    CGI_writeValue,
    CGI_sendLocal,
    nreadData,
    [] { return CGI_encodingUtf8; },
    CGI_resetReadLog,
    CGI_clearAsyncState,
    serverInfoReady,
    ILR_poll,
    CDS_readAllValues,
    PPO_orderValues,
    PPO_readValues,
    [] { return static_cast<int>(HTTP_lastResponse()->status); },
    [] { HTTP_lastResponse()->status = 0; },
    [] { return HL_paramsLoaded.load(); },
    HL_resolveName,
    CDS_stripLeadingDot,
    CDS_appendTcrLine,
};
[[maybe_unused]] const bool g_registered = (VL_setLinks(&kLinks), true);

} // namespace
