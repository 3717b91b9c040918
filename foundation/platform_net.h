// Platform network facts: the host name and the IPv4 settings of one selected network
// adapter (refreshed periodically), and a client id made from the address.
//
// Adapters are the interfaces that carry IPv4 (loopback excepted), in the order of their
// interface index; the gateway is the default route through the adapter (/proc/net/route).
// The texts are read by the engine and web-server threads without a lock: each write
// replaces a whole short text of a record that never moves.
// Declared elsewhere too: SYS_ also in engine/pointer.h, foundation/builtin_pages.h,
// foundation/platform_files.h, foundation/platform_sound.h, foundation/platform_system.h,
// foundation/platform_time.h, foundation/registry.h, foundation/streams.h, foundation/textconv.h.
#pragma once

#include <cstdint>

struct NET_Adapter {
    int32_t ifaceNr;       // position in the adapter list (0 first)
    char name[64];         // interface name
    char description[132]; // driver or kind of the interface
    char ip[16];           // "127.0.0.1" until the first read
    char mask[16];
    char gateway[16];
    char wins[16];    // no WINS here: always empty
    char macText[18]; // "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X"
    uint8_t mac[16];
    int32_t macCount;
    int32_t dhcp;           // 1 when a DHCP client holds a lease for the interface
    int32_t addressChanged; // set by each read: 1 when the IP text changed
};

void NET_loadSettings();                             // start-up: host name, adapter 0, log block, accessors
int NET_readAdapter(NET_Adapter *record, int index); // 0 with a 6-byte MAC, -1 otherwise or missing
void NET_logNetwork();
void NET_selectAdapter(int index);      // another index: selected, refreshed on the next cycle
void NET_setRefreshPeriod(int seconds); // 0 or less: no refreshes (default 30)
void NET_refreshCycle();                // engine-cycle step
const NET_Adapter *NET_adapter();       // the selected adapter's record

const char *SYS_getHostName(); // 128-byte host name, read at start-up
const char *SYS_getClientId(); // "%.2X%.2X%.2X%.2X_%.3d" of the address, made once
void NET_clearClientId();      // the next SYS_getClientId makes a new one

// System-variable accessors ("QP_IpAddress", "QP_Subnet", "QP_Gateway" also ask for a
// refresh on the next cycle).
void NET_copyIpAddress(char *destination);
void NET_copySubnet(char *destination);
void NET_copyGateway(char *destination);
void NET_copyHostName(char *destination);
