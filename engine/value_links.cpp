// The value stores' links upward (values/links.h), registered at start: the view manager's
// state, the text field the keypad edits, the login and authentication forms, and the
// controller link of the protocols, CODESYS, VNC, the HTML list and the PLC value page.
#include "codesys/cds2_client.h"
#include "codesys/cds2.h"
#include "comm/cgi.h"
#include "comm/html_list.h"
#include "comm/http.h"
#include "comm/http_auth.h"
#include "comm/http_target.h"
#include "comm/item_lists.h"
#include "comm/plc_page.h"
#include "comm/protocols.h"
#include "comm/sockets.h"
#include "comm/udp_discovery.h"
#include "comm/vnc.h"
#include "engine/colour_texts.h"
#include "engine/dialog_views.h"
#include "engine/engine.h"
#include "engine/engine_close.h"
#include "engine/keys.h"
#include "engine/main_loop.h"
#include "engine/objects.h"
#include "engine/page_loading.h"
#include "engine/pointer.h"
#include "engine/teq_reader.h"
#include "engine/view_addresses.h"
#include "engine/view_manager.h"
#include "foundation/strings.h"
#include "hmi/audit.h"
#include "painters/keypad.h"
#include "values/containers.h"
#include "values/links.h"
#include "values/process_points.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

// The stores hand over their value; the protocols convert it in place, so it travels in a copy.
int writeValue(const char *target, const char *name, const char *text, int) {
    char value[256];
    STR_copy(value, text ? text : "", sizeof value);
    if (AT_isActive() && name) {
        const char *before = PPO_find(name) ? PPO_valuePtr(name) : nullptr;
        // A CODESYS V2 level password (a new one from the password dialog) is recorded as set only.
        if (CDS_isLevelPassword(name)) AT_logPpoWrite(name, "***", "***");
        else AT_logPpoWrite(name, before ? before : "", value);
    }
    const HTTP_Rounds rounds = HTTP_threadRounds();
    const int result = CGI_writeValue(target, name, value, sizeof value);
    const ENG_Reply reply = ENG_replyOf(rounds);
    // A page's write that the engine's close cut is logged as the host's are (their run logs those).
    const bool told = ENG_isEngineThread() && ENG_pageWriteEnded(name, result, reply);
    STR_wipe(value, sizeof value); // it may be a password
    if (told && !result) return -2;
    return !result && reply == ENG_Reply::Unanswered ? -1 : result;
}

void refocusField(int focus, int endEdit) {
    const int16_t old = OB_getFocusId();
    if (old >= 0) OB_notify(static_cast<uint16_t>(old), OB_MSG_LOST_FOCUS, 0, nullptr);
    OB_setFocusId(static_cast<int16_t>(focus));
    OB_notify(static_cast<uint16_t>(focus), OB_MSG_GAINED_FOCUS, 0, nullptr);
    if (endEdit) OB_endEdit();
}

// ---- Login and authentication ---------------------------------------------------------------------
// "QP_LOGIN.action": the form text followed by the page's password, converted to the login
// page's encoding, upper-cased and form-encoded; the password container is emptied.
void submitLogin(const char *text) {
    char encoding[CO_VALUE_SIZE] = "", method[CO_VALUE_SIZE] = "";
    Container *pwd = CO_find("QP_LOGIN.pwd");
    if (!pwd) return;
    CO_readValue("QP_LOGIN.encoding", encoding);
    CO_readValue("QP_LOGIN.method", method);
    char form[256], part[256];
    STR_copy(form, text, sizeof form);
    HTTP_convertCharset(part, pwd->value, sizeof part, encoding[0] ? encoding : "iso-8859-1");
    for (char *p = part; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    URL_encodeFormValue(part, sizeof part);
    const size_t used = std::strlen(form);
    STR_copy(form + used, part, static_cast<int>(sizeof form - used));
    std::memset(part, 0, sizeof part);
    CO_wipeValue("QP_LOGIN.pwd");
    VM_submitForm(method, form);
    std::memset(form, 0, sizeof form);
}

// The authentication page's answer when no one-shot handler waits for it: the form reads the
// page's "QP_AUTH." containers itself (the proxy flag among them); a cancel forgets the typed password.
void authAction(const char *text) {
    if (std::strcmp(text, "1") == 0 || std::strcmp(text, "2") == 0) {
        VM_applyAuthForm(1);
    } else if (std::strcmp(text, "9") == 0) {
        CO_wipeValue("QP_AUTH.pass");
        VM_cancelDialog();
    }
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
    .sendByMethod = CGI_sendByMethod,
    .writeValue = writeValue,
    .sendLocal = CGI_sendLocal,
    .fetchUrl = nreadData,
    .encodingUtf8 = [] { return CGI_encodingUtf8; },
    .resetReadLog = CGI_resetReadLog,
    .clearAsyncState = CGI_clearAsyncState,
    .serverInfoReady = ILR_ensureServerInfo,
    .pollItemList = ILR_poll,
    .pollCodesys = CDS_readAllValues,
    .orderValues = PPO_orderValues,
    .readValues = PPO_readValues,
    .clientId = VM_getClientId,
    .lastHttpStatus = [] { return static_cast<int>(HTTP_lastResponse()->status); },
    .clearHttpStatus = [] { HTTP_lastResponse()->status = 0; },
    .vncKey = vnc_keypadKey,
    .listParamsLoaded = [] { return HL_paramsLoaded.load(); },
    .resolveListName = HL_resolveName,
    .stripLeadingDot = CDS_stripLeadingDot,
    .exportSymbol = CDS_appendTcrLine,
    .engineState = ENG_state,
    .reloadCurrentPage = VM_reloadCurrentPage,
    .redrawNow = VM_redrawNow,
    .resetUrlState = VM_resetUrlState,
    .openUrl = VM_openUrl,
    .setViewState = VM_setState,
    .closeDialog = VM_closeDialog,
    .baseUrl = VM_getBaseUrl,
    .pageName = VM_getPageName,
    .setScale = TEQ_setScale,
    .setScaleAndReload = VM_setScaleAndReload,
    .scale = TEQ_getScale,
    .scaleInt = TEQ_scaleInt,
    .mainRawSize = TEQ_getMainRawSize,
    .pointerPressed = MH_isPressed,
    .pointerPos = MH_getPointerPos,
    .objectCount = OB_getCount,
    .focusId = OB_getFocusId,
    .setFocus = OB_setFocus,
    .postKeyCode = KEY_postKeyCode,
    .postKeyName = KEY_postKeyName,
    .parseColour = [](const char *text, uint32_t *colour) { return CLR_parse(text, colour, nullptr); },
    .formatColour = CLR_format,
    .parseFont = [](const char *text) -> const FC_Font * { return FONT_parse(text); },
    .formatFont = FONT_format,
    .buildDate = ENG_buildDate,
    .submitLogin = submitLogin,
    .authAction = authAction,
    .forgetServerAuth = HTTP_forgetServerAuth,
    .parseSetCookie = HTTP_parseSetCookie,
    .readPlcPage = PSC_readPage,
    .limitWaits = SOCK_setWaitDeadline,
    .waitsLimited = SOCK_hasWaitDeadline,
    .receiveUdp = [](char *buffer, int size) { return ILR_udpVersion() > 0 ? udp_receive(buffer, size) : 0; },
    .parseReply = CGI_parseReply,
    .onEngineThread = ENG_isEngineThread,
    .beforeWrite = VM_beforeControllerWrite,
};
[[maybe_unused]] const bool g_registered = (VL_setLinks(&kLinks), true);

} // namespace
