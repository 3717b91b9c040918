// The controller type of the current target.
#pragma once

// 1 own CGI, 2 WebFactory, 3 OPC XML-DA, 5 Wago, 7 Simatic S7, 8 T-Box, 10 item lists,
// 11 CODESYS V2, 12 PLC value page, 13 CODESYS V3, 14 VNC, 20 item lists over web services.
extern int TargetType;
