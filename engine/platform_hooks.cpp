// What the platform and settings layers ask of the engine above them, registered at start:
// the message page and the file-open dialog over the view, "killme" and "capture", and the
// page-dependent state that follows the settings.
#include "engine/dialog_views.h"
#include "engine/engine.h"
#include "engine/view_manager.h"
#include "foundation/platform_system.h"
#include "foundation/settings.h"
#include "graphics/notices.h"
#include "graphics/view.h"

#include <cstdint>

namespace {

int saveView(const char *name) {
    return GW_saveViewBmp(name, 0, 0);
}

void messageBoxLogged() {
    VM_setMsgBoxOpen(1);
}

int openMessageBox(int modal) {
    // The box (320 x 100) is centred on the page; where the screen shows only part of the
    // view, the view's host position moves it into sight.
    int32_t pageWidth = 0, pageHeight = 0, hostX = 0, hostY = 0, screenWidth = 0, screenHeight = 0;
    GW_getDisplaySize(&pageWidth, &pageHeight);
    GW_getHostPos(&hostX, &hostY);
    GW_alignToScreen(&hostX, &hostY);
    GW_getScreenSize(&screenWidth, &screenHeight);
    int x = pageWidth <= 320 ? 1 : (pageWidth - 320) / 2;
    int y = pageHeight <= 100 ? 0 : (pageHeight - 100) / 2;
    if (screenWidth < pageWidth) x += hostX;
    if (screenHeight < pageHeight) y += hostY;
    return VM_openPositionedDialog("QPBox.teq", x, y, modal);
}

constexpr SYS_EngineHooks kHooks = {ENG_setEngineEnded, saveView,         messageBoxLogged,
                                    openMessageBox,     VM_openDialogPage, VM_cancelDialog};

bool registerHooks() {
    SYS_setEngineHooks(&kHooks);
    CFG_setAppliedHook(VM_applySettings);
    return true;
}

[[maybe_unused]] const bool g_registered = registerHooks();

} // namespace
