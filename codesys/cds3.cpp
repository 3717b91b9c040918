#include "codesys/cds3.h"

#include "comm/html_list.h"
#include "comm/start_page.h"
#include "foundation/strings.h"

#include <cstring>

// Not built yet: without a V3 connection there is no viewport to send.
void CDS3_resendViewport() {}
// Not built yet: without a V3 connection an edit text has nowhere to go.
void CDS3_sendEditText(const char *, int) {}
// Not built yet: no CODESYS V3 visualisation is shown until the V3 client lands.
int CDS3_isActive() {
    return 0;
}
int CDS3_isEditOpen() {
    return 0;
}
void CDS3_queueMouseEvent(int, int, int) {}

int CDS3_readParamConfig(SP_Reader *r) {
    char name[256], value[1024];
    int found = 0;
    while (SP_findKeyword(r, "<param name=")) {
        SP_readToken(r, name, sizeof name);
        if (SP_findKeywordBefore(r, "value=", '>') != 1) continue;
        SP_readToken(r, value, sizeof value);
        const char *key = name;
        if (STR_equalNoCase(name, "STARTVISU")) {
            key = "MainTEQName";
            found = 1;
        } else if (STR_equalNoCase(name, "UPDATERATE")) {
            key = "Period";
        } else {
            STR_toUpper(name);
        }
        if (HL_add(key, value) != 0) break;
    }
    return found;
}

// Not built yet: answers "start view found" until the V3 client reads its configuration file,
// so that an HTML5 page is still recognised as a CODESYS V3 start page.
int CDS3_readJsonConfig(const char *) {
    return 1;
}

// Not built yet: there is no V3 client to connect until it lands, so registration fails.
int CDS3_connect(int, const char *) {
    return -1;
}
// Not built yet: without a V3 connection there is no view to start.
void CDS3_firstView(const char *) {}
// Not built yet: without a V3 connection no dialog concerns the controller.
void CDS3_onDialogClose(int) {}
