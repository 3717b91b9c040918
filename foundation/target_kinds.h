// The kinds of controller the viewer talks to, and their vendor variants: one table of names.
// Kept below every subsystem, because the value stores, the notices and the protocols all
// branch on the current target. How a target is chosen: comm/target.h (TGT_).
#pragma once

#include <atomic>

// TargetType: the protocol family of the current target.
enum TargetKind : int {
    TT_OWN_CGI = 1,            // the own CGI programs
    TT_WEBFACTORY = 2,
    TT_OPC_XML_DA = 3,
    TT_WAGO = 5,
    TT_SIMATIC_S7 = 7,
    TT_TBOX = 8,
    TT_ITEM_LISTS = 10,        // item lists over HTTP
    TT_CODESYS_V2 = 11,
    TT_PLC_VALUE_PAGE = 12,
    TT_CODESYS_V3 = 13,
    TT_VNC = 14,
    TT_SERVICE_ITEM_LISTS = 20, // item lists over web services
};

// VendorCode: the vendor variant of the start page, or the start page's "TargetTypeNr".
enum VendorKind : int {
    VC_NONE = 0,
    VC_GENERIC = 100,
    VC_VELK = 101,
    VC_WEBFACTORY = 102,
    VC_BECKHOFF = 103,
    VC_SELECTRON = 104,
    VC_SAMSON = 105,
    VC_WAGO = 106,
    VC_SIMATIC = 107,
    VC_TBOX = 108,
    VC_CARROWE = 109,
    VC_P_DIGIT = 110, // "P" and a digit
    VC_QZ4 = 117,     // "QZ4_"
    VC_CODESYS_V2 = 118, // "TargetTypeNr" 118 selects TT_CODESYS_V2
    VC_SERVICE_ITEM_LISTS = 120, // "TargetTypeNr" 120 selects TT_SERVICE_ITEM_LISTS
};

// Written by the engine thread as a start page is analysed, read on the host's thread too (a
// host's value read or write chooses its road by them): single atomic words.
extern std::atomic<int> TargetType; // a TargetKind; TT_OWN_CGI until a start page chooses
extern std::atomic<int> VendorCode; // a VendorKind
