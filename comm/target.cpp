// The controller type of the current target: chosen from the start page's service name.
#include "comm/target.h"

#include "codesys/cds2_client.h"
#include "comm/cgi.h"
#include "comm/item_lists.h"
#include "comm/opc_xml.h"
#include "comm/s7_values.h"
#include "comm/wago.h"
#include "comm/webfactory.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/symbols.h"

#include <cstring>

// Maps a service name to a controller type, a vendor code and a page mode, then lets the chosen
// protocol read its own start-page parameters. TGT_selectByService has to run before
// TGT_readParams, which branches on the TargetType set there. The results live in plain globals,
// with no locking here. The type and the vendor are looked up separately, so a vendor without a
// type of its own still gets a usable type.
int CodesysPageMode = 0;

namespace {

int g_cgiExtension = 0;
char g_addressPrefix[20];

struct VendorName {
    const char *prefix; // compared case-sensitively with the text after "torvane"
    int code;
};
constexpr VendorName kVendors[] = {
    {"Velk", VC_VELK},       {"QZ4_", VC_QZ4},       {"WebFactory", VC_WEBFACTORY}, {"Beckhoff", VC_BECKHOFF},
    {"Wago", VC_WAGO},       {"Simatic", VC_SIMATIC}, {"TBox", VC_TBOX},             {"Carrowe", VC_CARROWE},
    {"Samson", VC_SAMSON},   {"Selectron", VC_SELECTRON},
};

struct TypeName {
    const char *prefix;
    int type;
};
constexpr TypeName kOwnTypes[] = {
    {"WebFactory", TT_WEBFACTORY}, {"Wago", TT_WAGO},      {"Velk", TT_OWN_CGI},   {"Simatic", TT_SIMATIC_S7},
    {"Beckhoff", TT_OPC_XML_DA},   {"TBox", TT_TBOX},      {"Carrowe", TT_OWN_CGI},
};

} // namespace

int TGT_getType() {
    return TargetType;
}

void TGT_setVendorCode(int code) {
    VendorCode = code;
}

void TGT_selectByService(const char *name) {
    if (!name) name = "";
    // "torvane" has 7 letters, so name[7] is at worst the terminator. A digit there disowns the
    // name: "torvane7" gets VC_GENERIC and, failing the test further down too, stays TT_OWN_CGI.
    bool own = STR_startsWithNoCase("torvane", name) && !STR_isDigit(name[7]);
    const char *variant = own ? name + 7 : "";

    if (!own) {
        TGT_setVendorCode(VC_GENERIC);
    } else if (variant[0] == 'P' && STR_isDigit(variant[1])) {
        TGT_setVendorCode(VC_P_DIGIT);
    } else {
        for (const VendorName &v : kVendors)
            if (STR_startsWith(v.prefix, variant)) {
                TGT_setVendorCode(v.code);
                break;
            }
    }

    // The default for names that match nothing below. "torvaneSamson" gets VC_SAMSON above but has
    // no entry in kOwnTypes, so it keeps this type.
    TargetType = TT_OWN_CGI;
    g_cgiExtension = 0;
    if (own) {
        if (STR_startsWith("CoDeSysV2_", variant)) {
            TargetType = TT_CODESYS_V2;
            CodesysPageMode = 1;
            CDS_createSession();
        } else if (variant[0] == 'P' && STR_isDigit(variant[1])) {
            TargetType = TT_PLC_VALUE_PAGE;
            QP_Settings.http_version = 1;
        } else {
            for (const TypeName &t : kOwnTypes)
                if (STR_startsWith(t.prefix, variant)) {
                    TargetType = t.type;
                    break;
                }
        }
    } else if (!STR_startsWithNoCase("torvane", name)) {
        // The longer names go first because they also begin with "webvisu"; tested later, a V3
        // page would be taken for V2.
        if (STR_startsWithNoCase("webvisuappletV3", name) || STR_startsWithNoCase("webvisu.js", name))
            TargetType = TT_CODESYS_V3;
        else if (STR_startsWithNoCase("webvisu", name))
            TargetType = TT_CODESYS_V2;
        else if (STR_equalNoCase(name, "VNC"))
            TargetType = TT_VNC;
        else if (STR_equalNoCase(name, "WEBPLC"))
            LOG_error(604, "Unavailable service: %s\n", name);
    }
}

int TGT_cgiExtension() {
    return g_cgiExtension;
}

void TGT_setCgiExtension(int on) {
    g_cgiExtension = on ? 1 : 0;
}

const char *TGT_addressPrefix() {
    return g_addressPrefix;
}

void TGT_setAddressPrefix(const char *prefix) {
    STR_copy(g_addressPrefix, prefix ? prefix : "", sizeof g_addressPrefix);
}

void TGT_readParams() {
    // These two run for every controller type; the calls after them depend on TargetType.
    CGI_readParams();
    ILR_selectMode();
    if (TargetType == TT_TBOX)
        TBOX_readParams();
    else
        TBOX_clearParams(); // a value file belongs to its T-Box
    if (TargetType == TT_WAGO) WAGO_readParams();
    if (TargetType == TT_SIMATIC_S7) S7_readParams();
    if (TargetType == TT_OPC_XML_DA) OPC_readParams();
    if (TargetType == TT_WEBFACTORY) WF_reset(); // a session belongs to its server
}
