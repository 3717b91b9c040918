// Platform network facts, read in a private network namespace with adapters this test
// makes itself (a tap with a MAC address and a default route, a tun without a MAC), so
// every fact is known. Where the kernel refuses a namespace, the facts are compared with
// what getifaddrs reports directly.
#include "foundation/platform_net.h"
#include "log_capture.h"
#include "netns.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Builds a small known network in a private namespace and checks the adapter facts, texts and
// client id read from it. makeDevice and addDefaultRoute set it up with plain ioctl calls, then
// the first test loads the settings, compares them field by field and switches to the second
// adapter. The tun and tap descriptors stay open until the last read, since the devices disappear
// with them. The second test expects the address text from before a first read, so it needs a
// process in which NET_loadSettings has not run.
bool ifreqCall(int sock, unsigned long request, ifreq &r) {
    return ioctl(sock, request, &r) == 0;
}

// Leaves ifr_name alone, so one ifreq can serve several requests in a row. The address and netmask
// members share a union, which is why the same helper also fills the mask.
void setAddress(ifreq &r, const char *text) {
    auto *a = reinterpret_cast<sockaddr_in *>(&r.ifr_addr);
    a->sin_family = AF_INET;
    inet_pton(AF_INET, text, &a->sin_addr);
}

// A tun or tap device with an address; its descriptor keeps it alive. -1 when refused.
int makeDevice(const char *name, bool tap, const char *ip, const char *mask, std::string &why) {
    int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        why = "no /dev/net/tun";
        return -1;
    }
    ifreq r{};
    // IFF_NO_PI leaves out the packet information header; the test moves no packets and only needs
    // the device to exist.
    r.ifr_flags = static_cast<short>((tap ? IFF_TAP : IFF_TUN) | IFF_NO_PI);
    // The struct is zeroed and at most 15 characters are copied, so the name stays terminated.
    std::strncpy(r.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(fd, TUNSETIFF, &r) != 0) {
        why = std::string("TUNSETIFF: ") + std::strerror(errno);
        close(fd);
        return -1;
    }
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool ok = sock >= 0;
    // Only a tap works at Ethernet level and has a hardware address to set; a tun is left without
    // one, which the test relies on later.
    if (ok && tap) {
        ifreq h{};
        std::strncpy(h.ifr_name, name, IFNAMSIZ - 1);
        h.ifr_hwaddr.sa_family = ARPHRD_ETHER;
        // The leading 0x02 marks a locally administered unicast address. The test expects these
        // bytes back as "02-11-22-33-44-A5".
        const unsigned char mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0xA5};
        std::memcpy(h.ifr_hwaddr.sa_data, mac, 6);
        ok = ifreqCall(sock, SIOCSIFHWADDR, h);
    }
    ifreq a{};
    std::strncpy(a.ifr_name, name, IFNAMSIZ - 1);
    setAddress(a, ip);
    // The address goes before the mask: setting it gives the interface a default mask, which the
    // next request replaces. After a failure, ok keeps the remaining requests from being sent.
    ok = ok && ifreqCall(sock, SIOCSIFADDR, a);
    setAddress(a, mask);
    ok = ok && ifreqCall(sock, SIOCSIFNETMASK, a);
    ifreq f{};
    std::strncpy(f.ifr_name, name, IFNAMSIZ - 1);
    // Reads the flags first so that adding IFF_UP keeps the ones already set.
    ok = ok && ifreqCall(sock, SIOCGIFFLAGS, f);
    f.ifr_flags = static_cast<short>(f.ifr_flags | IFF_UP);
    ok = ok && ifreqCall(sock, SIOCSIFFLAGS, f);
    if (sock >= 0) close(sock);
    if (!ok) {
        why = std::string("configuring ") + name + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    // The caller owns the descriptor; closing it removes the device, because it was not made
    // persistent.
    return fd;
}

bool addDefaultRoute(const char *device, const char *gateway) {
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return false;
    rtentry rt{};
    auto *dst = reinterpret_cast<sockaddr_in *>(&rt.rt_dst);
    dst->sin_family = AF_INET;
    auto *mask = reinterpret_cast<sockaddr_in *>(&rt.rt_genmask);
    mask->sin_family = AF_INET;
    auto *gw = reinterpret_cast<sockaddr_in *>(&rt.rt_gateway);
    gw->sin_family = AF_INET;
    inet_pton(AF_INET, gateway, &gw->sin_addr);
    rt.rt_flags = RTF_UP | RTF_GATEWAY;
    // rt_dev wants a writable char pointer, hence the copy. strncpy adds no terminator when the
    // name fills the space, so the last byte is set by hand.
    char dev[IFNAMSIZ];
    std::strncpy(dev, device, IFNAMSIZ - 1);
    dev[IFNAMSIZ - 1] = 0;
    rt.rt_dev = dev;
    bool ok = ioctl(sock, SIOCADDRT, &rt) == 0;
    close(sock);
    return ok;
}

// The host name as "QP_LocalHostName" gives it.
std::string hostName() {
    char out[256] = "";
    NET_copyHostName(out);
    return out;
}

} // namespace

TEST(PlatformNet, AdaptersHostNameAndClientIdInAPrivateNetwork) {
    // This test process gets its own network and host-name namespaces.
    std::string why;
    if (!qpt::enterNetns({.routes = qpt::NetnsRoutes::Bare, .ownHostName = true})) {
        why = std::string("no private network namespace: ") + std::strerror(errno);
        // The machine's own adapters: adapter 0 is the first non-loopback IPv4 interface.
        NET_loadSettings();
        char host[128];
        gethostname(host, sizeof host);
        EXPECT_EQ(hostName(), host);
        ifaddrs *list = nullptr;
        ASSERT_EQ(getifaddrs(&list), 0);
        bool any = false;
        // ifa_addr is null for an interface without an address, so it is tested before the family
        // is read.
        for (ifaddrs *a = list; a; a = a->ifa_next)
            any = any || (a->ifa_addr && a->ifa_addr->sa_family == AF_INET && !(a->ifa_flags & IFF_LOOPBACK));
        freeifaddrs(list);
        // A machine with only loopback has no address to expect, so the check depends on what the
        // list held.
        if (any) {
            EXPECT_STRNE(NET_copyAdapter().ip, "");
        }
        GTEST_SKIP() << why << " (checked against getifaddrs only)";
    }
    ASSERT_EQ(sethostname("qp-panel-7", 10), 0);
    // The tap is made first because the test reads it as adapter 0 and the tun as adapter 1.
    int tap = makeDevice("qptap0", true, "10.1.2.3", "255.255.255.0", why);
    if (tap < 0) GTEST_SKIP() << why;
    int tun = makeDevice("qptun1", false, "10.9.9.9", "255.255.0.0", why);
    ASSERT_GE(tun, 0) << why;
    ASSERT_TRUE(addDefaultRoute("qptap0", "10.1.2.1")) << std::strerror(errno);

    // Capturing starts before the load, so that the lines written during it are caught.
    qpt::LogCapture log(2);
    NET_loadSettings();
    const NET_Adapter adapter = NET_copyAdapter();
    const NET_Adapter *a = &adapter;
    EXPECT_EQ(hostName(), "qp-panel-7");
    EXPECT_EQ(a->ifaceNr, 0);
    EXPECT_STREQ(a->name, "qptap0");
    EXPECT_STREQ(a->ip, "10.1.2.3");
    EXPECT_STREQ(a->mask, "255.255.255.0");
    EXPECT_STREQ(a->gateway, "10.1.2.1");
    EXPECT_STREQ(a->wins, "");
    EXPECT_STREQ(a->macText, "02-11-22-33-44-A5");
    EXPECT_EQ(a->macCount, 6);
    EXPECT_EQ(a->addressChanged, 1);
    std::string text = log.text();
    for (const char *line :
         {"Load network settings...\n", "\nNetwork:\nHostname: qp-panel-7\n", " IfaceNr: 0\n",
          " Adapter: qptap0\n", " MAC    : 02-11-22-33-44-A5\n", " IP     : 10.1.2.3\n",
          " Subnet : 255.255.255.0\n", " Is DHCP: 0\n\n", "Done\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

    char out[256];
    NET_copyIpAddress(out);
    EXPECT_STREQ(out, "10.1.2.3");
    NET_copyGateway(out);
    EXPECT_STREQ(out, "10.1.2.1");
    NET_copyHostName(out);
    EXPECT_STREQ(out, "qp-panel-7");
    std::string id = SYS_getClientId();
    ASSERT_EQ(id.size(), 12u) << id;
    EXPECT_EQ(id.substr(0, 9), "0A010203_");
    EXPECT_EQ(SYS_getClientId(), id) << "made once";

    // A tun carries no MAC address: its facts are read all the same, the result says -1.
    NET_Adapter second{};
    EXPECT_EQ(NET_readAdapter(&second, 1), -1);
    EXPECT_STREQ(second.ip, "10.9.9.9");
    EXPECT_STREQ(second.mask, "255.255.0.0");
    EXPECT_STREQ(second.gateway, "");
    EXPECT_EQ(second.macCount, 0);
    // Index 2 is past the last adapter. Reusing the filled struct shows that a failed read clears
    // the old texts.
    EXPECT_EQ(NET_readAdapter(&second, 2), -1);
    EXPECT_STREQ(second.ip, "");
    EXPECT_STREQ(second.name, "");

    // Selecting the second adapter: the next cycle after a second reads it, and the
    // changed address makes a new client id.
    NET_setRefreshPeriod(30);
    // Selecting only notes the wish; the address changes in NET_refreshCycle, and then only once
    // enough time has passed.
    NET_selectAdapter(1);
    NET_refreshCycle();
    EXPECT_STREQ(NET_copyAdapter().ip, "10.1.2.3") << "not within the same second";
    // More than two seconds, so a clock counting whole seconds has moved on wherever in a second
    // the load fell.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    NET_refreshCycle();
    EXPECT_STREQ(NET_copyAdapter().ip, "10.9.9.9");
    EXPECT_EQ(std::string(SYS_getClientId()).substr(0, 9), "0A090909_");
    close(tun);
    close(tap);
}

TEST(PlatformNet, NoRefreshWithoutAPeriod) {
    NET_setRefreshPeriod(0);
    NET_Adapter before = NET_copyAdapter();
    // With a period set, a new selection would lead to a read; with period 0 the address must stay
    // as it was.
    NET_selectAdapter(5);
    NET_refreshCycle();
    EXPECT_STREQ(NET_copyAdapter().ip, before.ip);
    EXPECT_STREQ(NET_copyAdapter().ip, "127.0.0.1") << "the text until the first read";
}
