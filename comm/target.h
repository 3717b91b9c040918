// The controller type of the current target and its vendor variant.
// (TargetType, VendorCode and their named kinds: foundation/target_kinds.h.)
#pragma once

#include "foundation/target_kinds.h"

// Page mode: 0 ordinary pages, 1 CODESYS V2 pages chosen by the service name, 2 CODESYS V2 start
// page, 3 CODESYS V3.
extern int CodesysPageMode;

int TGT_getType();
void TGT_setVendorCode(int code);
// Sets VendorCode, TargetType and the ".cgi" switch (cleared) from a service (applet) name.
void TGT_selectByService(const char *name);
// After a start page was read: the parameters of the chosen protocol (T-Box: its value file).
void TGT_readParams();

// ".cgi" switch of the CGI program names: 0 ".exe", 1 ".cgi".
int TGT_cgiExtension();
void TGT_setCgiExtension(int on);
// Address prefix of CGI reads and writes (start-page parameter "TargetPPOPrefix", 20 bytes).
const char *TGT_addressPrefix();
void TGT_setAddressPrefix(const char *prefix);
