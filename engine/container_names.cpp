// The value store's names that the engine answers: the dialog layer's mode, the focused
// object's rank, the message box's close event and the language. Registered at start, so
// the store (values/containers) reaches them without knowing the engine.
#include "engine/engine.h"
#include "engine/objects.h"
#include "engine/view_manager.h"
#include "foundation/charsets.h"
#include "foundation/engine_lock.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "values/containers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The focused object's rank: its answer to the tab-index query.
int readRank(const char *, char *out) {
    std::snprintf(out, CO_VALUE_SIZE, "%i", OB_notifyFocused(OB_MSG_TAB_INDEX));
    return 1;
}

int readDialogMode(const char *, char *out) {
    std::snprintf(out, CO_VALUE_SIZE, "%d", OB_isDialogMode());
    return 1;
}

int writeDialogMode(const char *, const char *text, int init) {
    if (!init) OB_setDialogMode(std::strtoll(text, nullptr, 10) != 0 ? 1 : 0);
    return 1;
}

int writeMessageBoxEvent(const char *, const char *text, int init) {
    if (!init && std::strcmp(text, "CLOSE") == 0) {
        ERR_clear();
        VM_cancelDialog();
    }
    return 1;
}

int writeLanguage(const char *name, const char *text, int init) {
    if (init) return 1;
    {
        ENG_Guard lock;
        Container *current = CO_find(name);
        if (current && std::strcmp(current->value, text) == 0) return 1;
    }
    // The choice persists while a CODESYS V2 page is shown.
    if (QP_Settings.codesysGeneration == 2 && ENG_state() > 3) CO_store("QP_PERCO_19", text);
    std::string language = text; // the store may be handed its own buffer back later
    int stored = CO_store(name, language.c_str());
    LR_loadCsv(language.c_str());
    return stored;
}

void dialogModeOff() {
    OB_setDialogMode(0);
}

constexpr CO_SpecialName kNames[] = {
    {"_RANK", readRank, nullptr, nullptr, CO_PAGE_STATE_READ},
    {"@MODAL_FOREGROUND", readDialogMode, writeDialogMode, nullptr, CO_PAGE_STATE_READ | CO_PAGE_STATE_WRITE},
    {"@MSGBOX_EVENT", nullptr, writeMessageBoxEvent, nullptr, CO_PAGE_STATE_WRITE},
    {"@QP_MSGBOX_EVENT", nullptr, writeMessageBoxEvent, nullptr, CO_PAGE_STATE_WRITE},
    {"@LANGUAGE", nullptr, writeLanguage, nullptr, CO_PAGE_STATE_WRITE},
};

bool registerNames() {
    bool ok = true;
    for (const CO_SpecialName &n : kNames)
        ok = CO_registerName(&n) && ok;
    CO_setResetThreadCheck(ENG_isEngineThread); // a new store resets engine state
    return CO_addResetStep(dialogModeOff) && ok;
}

[[maybe_unused]] const bool g_registered = registerNames();

} // namespace
