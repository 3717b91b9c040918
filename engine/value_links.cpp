// The value stores' links upward (values/links.h), registered at start: the view manager's
// state, the text field the keypad edits, and the controller link of the protocols, CODESYS,
// VNC and the HTML list.
#include "codesys/cds2.h"
#include "comm/html_list.h"
#include "comm/http.h"
#include "comm/http_target.h"
#include "comm/protocols.h"
#include "comm/vnc.h"
#include "engine/dialog_views.h"
#include "engine/engine.h"
#include "engine/keys.h"
#include "engine/main_loop.h"
#include "engine/objects.h"
#include "engine/view_manager.h"
#include "painters/keypad.h"
#include "values/links.h"

#include <cstdint>

namespace {

int serverInfoReady(const char *target) {
    return ILR_serverInfoFetched() || (ILR_getServerInfo(target), ILR_serverInfoFetched());
}

void refocusField(int focus, int endEdit) {
    const int16_t old = OB_getFocusId();
    if (old >= 0) OB_notify(static_cast<uint16_t>(old), OB_MSG_LOST_FOCUS, 0, nullptr);
    OB_setFocusId(static_cast<int16_t>(focus));
    OB_notify(static_cast<uint16_t>(focus), OB_MSG_GAINED_FOCUS, 0, nullptr);
    if (endEdit) OB_endEdit();
}

constexpr VL_Links kLinks = {
    .startPageParam = VM_startPageParam,
    .isMsgBoxOpen = VM_isMsgBoxOpen,
    .setMsgBoxOpen = VM_setMsgBoxOpen,
    .requestFullRedraw = VM_requestFullRedraw,
    .wakeLoop = VM_wakeLoop,
    .loadMode = VM_loadMode,
    .period = VM_getPeriod,
    .isStopping = ENG_isStopping,
    .isConverting = ENG_isConverting,
    .requestRedraw = VM_requestRedraw,
    .setKeyPadView = VM_setKeyPadView,
    .closeKeyPadView = VM_closeKeyPadView,
    .refocusField = refocusField,
    .commitInput = KP_commitInput,
    .postEnterKey = KP_postEnterKey,
    .releaseTarget = KP_releaseTarget,
    .targetAddress = HTTP_targetAddress,
    .request = CGI_request,
    .writeValue = CGI_writeValue,
    .sendLocal = CGI_sendLocal,
    .fetchUrl = nreadData,
    .encodingUtf8 = [] { return CGI_encodingUtf8; },
    .resetReadLog = CGI_resetReadLog,
    .clearAsyncState = CGI_clearAsyncState,
    .serverInfoReady = serverInfoReady,
    .pollItemList = ILR_poll,
    .pollCodesys = CDS_readAllValues,
    .orderValues = PPO_orderValues,
    .readValues = PPO_readValues,
    .lastHttpStatus = [] { return static_cast<int>(HTTP_lastResponse()->status); },
    .clearHttpStatus = [] { HTTP_lastResponse()->status = 0; },
    .vncKey = vnc_keypadKey,
    .listParamsLoaded = [] { return HL_paramsLoaded.load(); },
    .resolveListName = HL_resolveName,
    .stripLeadingDot = CDS_stripLeadingDot,
    .exportSymbol = CDS_appendTcrLine,
};
[[maybe_unused]] const bool g_registered = (VL_setLinks(&kLinks), true);

} // namespace
