// Platform network facts over getifaddrs, /proc/net/route and /sys/class/net.
#include "foundation/platform_net.h"

#include "foundation/log.h"
#include "foundation/platform_system.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "foundation/strings.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

std::mutex g_adapterLock; // guards g_adapter; held only to copy or replace it
NET_Adapter g_adapter = {0, "", "", "127.0.0.1", "", "", "", "", {}, 0, 0, 0};

// Callers fill a whole record first and hand it over here, so the slow system reads run without
// the lock and no reader sees a half-filled record.
void replaceAdapter(const NET_Adapter &fresh) {
    std::lock_guard<std::mutex> hold(g_adapterLock);
    g_adapter = fresh;
}
char g_hostName[128];
// A position in the sorted list that listInterfaces builds, not the kernel's interface index.
std::atomic<int> g_selected{0};
std::atomic<int> g_refreshPeriod{30};
// Starts at 1, so the first NET_refreshCycle uses the short wait.
std::atomic<int> g_refreshRequested{1};
std::atomic<int64_t> g_lastRefresh{0};
// Guards g_clientId. SYS_getClientId takes g_adapterLock while holding it, so nothing may take the
// two in the opposite order.
std::mutex g_clientIdLock;
char g_clientId[32];

struct Interface {
    std::string name;
    unsigned index = 0;
    in_addr addr{}, mask{};
    bool hasIpv4 = false;
    bool loopback = false;
    uint8_t mac[16] = {};
    int macCount = 0;
};

// The interfaces that carry IPv4, loopback excepted, by interface index.
int listInterfaces(std::vector<Interface> &out) {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return errno ? errno : -1;
    std::vector<Interface> all;
    // The reference points into the vector and dies when a later call appends, so it is used
    // within one loop pass only.
    auto find = [&](const char *name) -> Interface & {
        for (Interface &i : all)
            if (i.name == name) return i;
        all.push_back({});
        all.back().name = name;
        all.back().index = if_nametoindex(name);
        return all.back();
    };
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        if (!a->ifa_name) continue;
        Interface &i = find(a->ifa_name);
        if (a->ifa_flags & IFF_LOOPBACK) i.loopback = true;
        // An interface can be listed without an address; its loopback flag has been noted by then.
        if (!a->ifa_addr) continue;
        // getifaddrs gives one record per address, so an interface comes up several times. The
        // first IPv4 address wins and further ones are ignored.
        if (a->ifa_addr->sa_family == AF_INET && !i.hasIpv4) {
            i.hasIpv4 = true;
            i.addr = reinterpret_cast<sockaddr_in *>(a->ifa_addr)->sin_addr;
            if (a->ifa_netmask) i.mask = reinterpret_cast<sockaddr_in *>(a->ifa_netmask)->sin_addr;
        } else if (a->ifa_addr->sa_family == AF_PACKET) {
            auto *ll = reinterpret_cast<sockaddr_ll *>(a->ifa_addr);
            // The count is capped at the size of mac, while at most 8 bytes are copied because
            // sll_addr holds no more.
            i.macCount = std::min<int>(ll->sll_halen, 16);
            std::memcpy(i.mac, ll->sll_addr, static_cast<size_t>(std::min<int>(i.macCount, 8)));
        }
    }
    freeifaddrs(list);
    // Filtered only now, since the IPv4 address and the hardware address arrive in separate
    // records of the same interface.
    for (Interface &i : all)
        if (i.hasIpv4 && !i.loopback) out.push_back(i);
    // The order fixes what a selected position means: with kernel indexes 3 and 2 in the list,
    // position 0 is the interface with index 2.
    std::sort(out.begin(), out.end(),
              [](const Interface &a, const Interface &b) { return a.index < b.index; });
    return 0;
}

// The default gateway through the interface, from the kernel's routing table.
std::string gatewayOf(const std::string &name) {
    FILE *f = std::fopen("/proc/net/route", "re");
    if (!f) return {};
    char line[512];
    std::string gateway;
    std::fgets(line, sizeof line, f); // the heading
    while (std::fgets(line, sizeof line, f)) {
        char iface[64];
        unsigned dest = 0, gw = 0, flags = 0;
        if (std::sscanf(line, "%63s %x %x %x", iface, &dest, &gw, &flags) != 4) continue;
        // Destination 0 is the default route. The first matching line is taken; metrics are not
        // compared.
        if (name != iface || dest != 0 || !(flags & 0x2)) continue; // RTF_GATEWAY
        in_addr a{};
        // On a little-endian machine the text 0101A8C0 is read as a number whose bytes in memory
        // are C0 A8 01 01, which gives 192.168.1.1.
        a.s_addr = gw; // the file shows the address in memory order
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &a, text, sizeof text)) gateway = text;
        break;
    }
    std::fclose(f);
    return gateway;
}

// The driver behind the interface ("e1000e", "virtio_net"), else its kind from sysfs.
std::string describe(const std::string &name) {
    char target[512];
    std::string link = "/sys/class/net/" + name + "/device/driver";
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0) {
        // readlink writes no terminator; the size passed above left room for this one.
        target[n] = 0;
        const char *base = std::strrchr(target, '/');
        // The link ends in the driver's name, so only the part after the last '/' counts.
        return base ? base + 1 : target;
    }
    std::string uevent = "/sys/class/net/" + name + "/uevent";
    if (FILE *f = std::fopen(uevent.c_str(), "re")) {
        char line[256];
        std::string kind;
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "DEVTYPE=", 8) == 0) {
                kind = line + 8;
                while (!kind.empty() && kind.back() == '\n')
                    kind.pop_back();
            }
        std::fclose(f);
        if (!kind.empty()) return kind;
    }
    return name;
}

// A DHCP client keeps a lease for the interface (systemd-networkd or dhclient).
bool hasDhcpLease(const Interface &i) {
    struct stat st {};
    // networkd names its lease files by the kernel's interface index, dhclient by interface name.
    std::string networkd = "/run/systemd/netif/leases/" + std::to_string(i.index);
    if (stat(networkd.c_str(), &st) == 0) return true;
    for (const char *pattern : {"/var/lib/dhcp/dhclient.%s.leases", "/var/lib/dhclient/dhclient-%s.leases"}) {
        char path[256];
        std::snprintf(path, sizeof path, pattern, i.name.c_str());
        // An empty lease file does not count as a lease.
        if (stat(path, &st) == 0 && st.st_size > 0) return true;
    }
    return false;
}

// No size is passed along, so every destination given to the NET_copy functions must have room for
// 256 bytes.
void copyText(char *destination, const char *text) {
    if (destination) STR_copy(destination, text, 256);
}

} // namespace

// The record is input as well as output: its old ip is compared with the new one, so callers pass
// the last known record. Returns 0 for an adapter with a 6-byte hardware address, and the
// listing's error when that failed. A null record, a position outside the list or another address
// length gives -1, in the last case with the record filled all the same.
int NET_readAdapter(NET_Adapter *record, int index) {
    if (!record) return -1;
    std::memset(record->mac, 0, sizeof record->mac);
    record->macCount = 0;
    record->macText[0] = 0;
    std::vector<Interface> list;
    int rc = listInterfaces(list);
    if (rc != 0) return rc;
    if (index < 0 || index >= static_cast<int>(list.size())) {
        // The texts are emptied so that a missing adapter does not go on showing its former
        // address.
        record->name[0] = record->description[0] = 0;
        record->ip[0] = record->mask[0] = record->gateway[0] = record->wins[0] = 0;
        return -1;
    }
    const Interface &i = list[static_cast<size_t>(index)];
    char ip[INET_ADDRSTRLEN] = "", mask[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &i.addr, ip, sizeof ip);
    inet_ntop(AF_INET, &i.mask, mask, sizeof mask);
    record->ifaceNr = index;
    // Must come before the new address is copied into the record below, or the two would always be
    // equal.
    record->addressChanged = std::strcmp(record->ip, ip) != 0 ? 1 : 0;
    record->dhcp = hasDhcpLease(i) ? 1 : 0;
    record->macCount = i.macCount;
    STR_copy(record->name, i.name.c_str(), sizeof record->name);
    STR_copy(record->description, describe(i.name).c_str(), sizeof record->description);
    STR_copy(record->ip, ip, sizeof record->ip);
    STR_copy(record->mask, mask, sizeof record->mask);
    STR_copy(record->gateway, gatewayOf(i.name).c_str(), sizeof record->gateway);
    record->wins[0] = 0;
    std::memcpy(record->mac, i.mac, sizeof record->mac);
    if (i.macCount >= 6)
        std::snprintf(record->macText, sizeof record->macText, "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X", i.mac[0],
                      i.mac[1], i.mac[2], i.mac[3], i.mac[4], i.mac[5]);
    return i.macCount == 6 ? 0 : -1;
}

void NET_logNetwork() {
    const NET_Adapter a = NET_copyAdapter();
    LOG_printStr(0, "\nNetwork:\n", nullptr);
    LOG_printStr(0, "Hostname: %s\n", g_hostName);
    LOG_printInt(0, " IfaceNr: %d\n", a.ifaceNr);
    LOG_printStr(0, " Adapter: %s\n", a.name);
    LOG_printStr(0, " Desc.  : %s\n", a.description);
    LOG_printStr(0, " MAC    : %s\n", a.macText);
    LOG_printStr(0, " IP     : %s\n", a.ip);
    LOG_printStr(0, " Subnet : %s\n", a.mask);
    LOG_printInt(0, " Is DHCP: %d\n\n", a.dhcp);
}

void NET_loadSettings() {
    if (QP_Settings.debug_level > 1) LOG_printStr(0, "Load network settings...\n", nullptr);
    if (gethostname(g_hostName, sizeof g_hostName) != 0) {
        g_hostName[0] = 0;
        LOG_printInt(0, "Failed to get local hostname (errno: %d)!\n", errno);
    }
    // gethostname need not terminate a name it had to cut.
    g_hostName[sizeof g_hostName - 1] = 0;
    NET_Adapter fresh = {0, "", "", "127.0.0.1", "", "", "", "", {}, 0, 0, 0};
    NET_readAdapter(&fresh, g_selected.load());
    replaceAdapter(fresh);
    g_lastRefresh.store(SYS_time());
    NET_logNetwork();
    struct Row {
        const char *name;
        void (*copy)(char *);
    } rows[] = {{"QP_IpAddress", NET_copyIpAddress},
                {"QP_Subnet", NET_copySubnet},
                {"QP_Gateway", NET_copyGateway},
                {"QP_LocalHostName", NET_copyHostName}};
    for (const Row &r : rows)
        SYS_publishVariable({r.name, 0, r.copy, nullptr, nullptr, nullptr, nullptr});
    if (QP_Settings.debug_level > 1) LOG_printStr(0, "Done\n", nullptr);
}

void NET_selectAdapter(int index) {
    // Choosing the same position again requests nothing; a new one is read by the next due
    // NET_refreshCycle.
    if (g_selected.exchange(index) != index) g_refreshRequested.store(1);
}

void NET_setRefreshPeriod(int seconds) {
    // Zero or less stops NET_refreshCycle altogether, requested refreshes included.
    g_refreshPeriod.store(seconds);
}

// Meant to be called again and again; it returns at once until a refresh is due.
void NET_refreshCycle() {
    int period = g_refreshPeriod.load();
    if (period <= 0) return;
    int64_t now = SYS_time();
    int wait = g_refreshRequested.load() ? 1 : period;
    // With a period of 30 and the last refresh at 100, the next runs at 131, or at 102 when one
    // was requested.
    if (now - g_lastRefresh.load() <= wait) return;
    g_lastRefresh.store(now);
    // Starts from the current record so that NET_readAdapter can tell whether the address changed.
    NET_Adapter fresh = NET_copyAdapter();
    NET_readAdapter(&fresh, g_selected.load());
    replaceAdapter(fresh);
    if (fresh.addressChanged) {
        NET_logNetwork();
        // The id contains the address, so a new address needs a new id.
        NET_clearClientId();
    }
    g_refreshRequested.store(0);
}

NET_Adapter NET_copyAdapter() {
    std::lock_guard<std::mutex> hold(g_adapterLock);
    return g_adapter;
}

// Changes only the record, not the system's configuration; the next successful refresh overwrites
// it with what the system reports. Null texts become empty.
void NET_setAddress(const char *ip, const char *mask, const char *gateway, int dhcp) {
    NET_Adapter a = NET_copyAdapter();
    STR_copy(a.ip, ip ? ip : "", sizeof a.ip);
    STR_copy(a.mask, mask ? mask : "", sizeof a.mask);
    STR_copy(a.gateway, gateway ? gateway : "", sizeof a.gateway);
    a.dhcp = dhcp;
    replaceAdapter(a);
    NET_clearClientId();
}


const char *SYS_getClientId() {
    std::lock_guard<std::mutex> hold(g_clientIdLock);
    if (!g_clientId[0]) {
        unsigned b[4] = {};
        const NET_Adapter a = NET_copyAdapter();
        if (std::sscanf(a.ip, "%u.%u.%u.%u", &b[0], &b[1], &b[2], &b[3]) != 4)
            b[0] = b[1] = b[2] = b[3] = 0;
        // Seeded once per process, on first use; later ids continue the same sequence, and
        // g_clientIdLock keeps its use to one thread at a time.
        static std::minstd_rand random(static_cast<unsigned>(SYS_msPart()) ^
                                       static_cast<unsigned>(SYS_time()));
        int number = static_cast<int>(random() % 1000);
        std::snprintf(g_clientId, sizeof g_clientId, "%.2X%.2X%.2X%.2X_%.3d", b[0] & 0xFF, b[1] & 0xFF,
                      b[2] & 0xFF, b[3] & 0xFF, number);
    }
    return g_clientId;
}

void NET_clearClientId() {
    std::lock_guard<std::mutex> hold(g_clientIdLock);
    // An empty text marks the id as missing; the next SYS_getClientId draws a new number even if
    // the address is the same.
    g_clientId[0] = 0;
}

void NET_copyIpAddress(char *destination) {
    copyText(destination, NET_copyAdapter().ip);
    // The caller gets the value of the last refresh; asking also shortens the wait for the next
    // one from the full period to about a second.
    g_refreshRequested.store(1);
}

void NET_copySubnet(char *destination) {
    copyText(destination, NET_copyAdapter().mask);
    g_refreshRequested.store(1);
}

void NET_copyGateway(char *destination) {
    copyText(destination, NET_copyAdapter().gateway);
    g_refreshRequested.store(1);
}

void NET_copyHostName(char *destination) {
    // The host name is read once, in NET_loadSettings, so no refresh is requested here.
    copyText(destination, g_hostName);
}
