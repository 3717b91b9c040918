// The controller type of the current target and its vendor variant.
#pragma once

// 1 own CGI, 2 WebFactory, 3 OPC XML-DA, 5 Wago, 7 Simatic S7, 8 T-Box, 10 item lists,
// 11 CODESYS V2, 12 PLC value page, 13 CODESYS V3, 14 VNC, 20 item lists over web services.
extern int TargetType;
// Vendor variant of the start page: 0 none; 100 generic, 101 Velk, 102 WebFactory, 103 Beckhoff,
// 104 Selectron, 105 Samson, 106 Wago, 107 Simatic, 108 TBox, 109 Carrowe, 110 "P" and a digit,
// 117 "QZ4_"; or the start page's "TargetTypeNr" (120 selects TargetType 20).
extern int VendorCode;
// Page mode: 0 ordinary pages, 1 CODESYS V2 pages chosen by the service name, 2 CODESYS V2 start
// page, 3 CODESYS V3.
extern int CodesysPageMode;

int TGT_getType();
void TGT_setVendorCode(int code);
// Sets VendorCode, TargetType and the ".cgi" switch (cleared) from a service (applet) name.
void TGT_selectByService(const char *name);

// ".cgi" switch of the CGI program names: 0 ".exe", 1 ".cgi".
int TGT_cgiExtension();
void TGT_setCgiExtension(int on);
// Address prefix of CGI reads and writes (start-page parameter "TargetPPOPrefix", 20 bytes).
const char *TGT_addressPrefix();
void TGT_setAddressPrefix(const char *prefix);

// After a start page was read: the CGI parameters, the item-list mode, then the parameters of
// the chosen protocol (T-Box: its value file).
void TGT_readParams();
