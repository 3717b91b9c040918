// Platform network facts: the host name and the IPv4 settings of one selected network
// adapter (refreshed periodically), and a client id made from the address.
//
// Adapters are the interfaces that carry IPv4 (loopback excepted), in the order of their
// interface index; the gateway is the default route through the adapter (/proc/net/route).
// The record is read by the engine, host and web-server threads: a refresh reads the adapter
// into a record of its own and replaces the shared one whole under a small lock, and readers
// take copies under the same lock, so no reader ever sees a record half rewritten.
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
NET_Adapter NET_copyAdapter();          // a copy of the selected adapter's record
// The address the configuration page applies ("Eth.Apply"): the record's IP, mask, gateway and
// DHCP flag replaced; the texts are dotted quads of at most 15 characters.
void NET_setAddress(const char *ip, const char *mask, const char *gateway, int dhcp);

// ---- Name resolution that a stop cuts short ----------------------------------------------------
// getaddrinfo (name, no service, hints) on a thread of its own while the caller waits, so that a
// name server that never answers holds no thread the host must join: 0 with *out (free it with
// freeaddrinfo), an EAI_ error, or EAI_CANCELED when NET_cancelResolves ended the wait or the stop
// check answered 1 (the lookup's thread then ends on its own later).
struct addrinfo;
int NET_resolve(const char *name, const struct addrinfo *hints, struct addrinfo **out);
void NET_cancelResolves(); // every resolve that waits now fails at once (the engine's shutdown)
// The engine's stop: a resolve does not start while it answers 1 (registered at start-up).
void NET_setResolveStopCheck(int (*stopped)());
// The same for a thread with a stop of its own (the remote-access agent): its lookups, marked
// with owner (not 0), end at NET_cancelResolvesOf(owner) as well, and none starts while its own
// stopped() answers 1.
constexpr int NET_RESOLVE_AGENT = 1;
int NET_resolveFor(int owner, int (*stopped)(), const char *name, const struct addrinfo *hints,
                   struct addrinfo **out);
void NET_cancelResolvesOf(int owner);

const char *SYS_getClientId(); // "%.2X%.2X%.2X%.2X_%.3d" of the address, made once
void NET_clearClientId();      // the next SYS_getClientId makes a new one

// System-variable accessors ("QP_IpAddress", "QP_Subnet", "QP_Gateway" also ask for a
// refresh on the next cycle).
void NET_copyIpAddress(char *destination);
void NET_copySubnet(char *destination);
void NET_copyGateway(char *destination);
void NET_copyHostName(char *destination);
