// The controller type of the current target: chosen from the start page's service name.
#include "comm/target.h"

#include "codesys/cds2_client.h"
#include "comm/cgi.h"
#include "comm/item_lists.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/symbols.h"

#include <cstring>

int TargetType = 1;
int VendorCode = 0;
int CodesysPageMode = 0;

namespace {

int g_cgiExtension = 0;
char g_addressPrefix[20];

struct VendorName {
    const char *prefix; // compared case-sensitively with the text after "torvane"
    int code;
};
constexpr VendorName kVendors[] = {
    {"Velk", 101},    {"QZ4_", 117}, {"WebFactory", 102}, {"Beckhoff", 103}, {"Wago", 106},
    {"Simatic", 107}, {"TBox", 108}, {"Carrowe", 109},    {"Samson", 105},   {"Selectron", 104},
};

struct TypeName {
    const char *prefix;
    int type;
};
constexpr TypeName kOwnTypes[] = {
    {"WebFactory", 2}, {"Wago", 5}, {"Velk", 1}, {"Simatic", 7}, {"Beckhoff", 3}, {"TBox", 8}, {"Carrowe", 1},
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool startsWith(const char *s, const char *prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

} // namespace

int TGT_getType() {
    return TargetType;
}

void TGT_setVendorCode(int code) {
    VendorCode = code;
}

void TGT_selectByService(const char *name) {
    if (!name) name = "";
    bool own = STR_startsWithNoCase("torvane", name) && !isDigit(name[7]);
    const char *variant = own ? name + 7 : "";

    if (!own) {
        TGT_setVendorCode(100);
    } else if (variant[0] == 'P' && isDigit(variant[1])) {
        TGT_setVendorCode(110);
    } else {
        for (const VendorName &v : kVendors)
            if (startsWith(variant, v.prefix)) {
                TGT_setVendorCode(v.code);
                break;
            }
    }

    TargetType = 1;
    g_cgiExtension = 0;
    if (own) {
        if (startsWith(variant, "CoDeSysV2_")) {
            TargetType = 11;
            CodesysPageMode = 1;
            CDS_createSession();
        } else if (variant[0] == 'P' && isDigit(variant[1])) {
            TargetType = 12;
            QP_Settings.http_version = 1;
        } else {
            for (const TypeName &t : kOwnTypes)
                if (startsWith(variant, t.prefix)) {
                    TargetType = t.type;
                    break;
                }
        }
    } else if (!STR_startsWithNoCase("torvane", name)) {
        if (STR_startsWithNoCase("webvisuappletV3", name) || STR_startsWithNoCase("webvisu.js", name))
            TargetType = 13;
        else if (STR_startsWithNoCase("webvisu", name))
            TargetType = 11;
        else if (STR_equalNoCase(name, "VNC"))
            TargetType = 14;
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
    CGI_readParams();
    ILR_selectMode();
    if (TargetType == 8) TBOX_readParams();
    // The parameters of the WebFactory, Simatic, OPC XML-DA and Wago clients are read by those
    // clients, which are not part of this build.
}
