// UDP discovery of panels and controllers, and the UDP value transport.
#include "comm/udp_discovery.h"

#include "comm/item_lists.h"
#include "comm/sockets.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/platform_net.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/containers.h"
#include "values/station_list.h"

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Record = std::array<uint8_t, UDP_RECORD_LONG>;

// Each broadcast keeps its own socket for late answers, so at most ten searches can be listened to
// at once.
constexpr int kRing = 10;
// Used twice: as the socket's send and receive time-out, and as the total time udp_receive grants
// the rest of a batch.
constexpr int kTransportTimeoutMs = 100;

struct AnswerSocket {
    // -1 marks a free slot; udp_search skips it and closeRing has nothing to close.
    int sock = -1;
    int polls = 0;
};

// Carries a request from udp_writeVariable to udp_search, which sends the broadcast on its next
// call. Only the state is atomic; the query text, the ring and the station records are not.
std::atomic<int> g_state{UDP_IDLE};
// Empty means the default query, which broadcast puts in.
char g_query[64];
// Set for a search by unique ID: the first stored answer ends the whole search.
bool g_unique = false;
bool g_addStations = false;
AnswerSocket g_ring[kRing];
int g_ringNext = 0;
// The position in this vector is the n of "R[n].field", so records are replaced in place and not
// moved while a search runs.
std::vector<Record> g_stations;

// The transport socket, kept between requests while the server allows it.
int g_udpSock = -1;
// Address and port are both in network byte order, as they go into sockaddr_in unchanged.
uint32_t g_udpAddress = 0;
uint16_t g_udpPort = 0;
long long g_udpLastRead = 0; // seconds of the last successful read, 0 none
int g_lastSize = -1;

long long nowSeconds() {
    using namespace std::chrono;
    // The added second keeps the result above 0 even just after the clock's start, because 0 in
    // g_udpLastRead means that nothing was read yet.
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

int keepSeconds() {
    // 0 means that the transport socket is closed after each request; from version 256 on it may
    // be reused until 30 seconds have passed since the last read.
    return ILR_udpVersion() > 255 ? 30 : 0;
}

void closeRing() {
    for (AnswerSocket &a : g_ring) {
        if (a.sock >= 0) close(a.sock);
        a = AnswerSocket{};
    }
    g_ringNext = 0;
}

// The text of a NUL-terminated field of at most size bytes, copied bounded.
std::string fieldText(const uint8_t *record, int offset, int size) {
    const char *p = reinterpret_cast<const char *>(record + offset);
    // strnlen stops at the field's end, so a field filled to its last byte without a terminator
    // does not run into the next one.
    return std::string(p, strnlen(p, size_t(size)));
}

bool isWebLink(const std::string &link, bool bareAllowed) {
    // A missing link is acceptable; only a link with the wrong scheme makes udp_checkRecord drop
    // the record.
    if (link.empty()) return true;
    if (STR_startsWithNoCase("http://", link.c_str()) || STR_startsWithNoCase("https://", link.c_str())) return true;
    // A portal address may come without a scheme ("http://" is put in front), never with another.
    return bareAllowed && link.find(':') == std::string::npos;
}

uint16_t word(const uint8_t *record, int offset) {
    // Copied because the offset need not be aligned for a 16-bit read. The value is already in
    // host order, as udp_checkRecord swapped it.
    uint16_t v;
    std::memcpy(&v, record + offset, 2);
    return v;
}

std::string stationName(int index, const char *field) {
    char name[96];
    std::snprintf(name, sizeof name, "QP_STATION.url[%d].%s", index, field);
    return name;
}

// Enters a found station into the station list's containers. The list file is written only when
// the operator saves it ("QP_STATION_save"): a station that answered a broadcast is not trusted
// into the stored list on its own say.
void addStation(const uint8_t *record) {
    char uid[256], text[256];
    udp_stationField(record, "uniqueID", uid);
    int index = STN_findByUid(uid);
    const bool known = index >= 0;
    if (!known) {
        // A new station goes behind the last one: with 4 stations its index is 4 and the count
        // becomes 5. The count is raised before the fields of that index are written.
        index = STN_count();
        char count[16];
        std::snprintf(count, sizeof count, "%d", index + 1);
        CO_writeValue("QP_STATION_Nr", count);
        STN_raiseCount(index + 1);
        CO_writeValue(stationName(index, "uid").c_str(), uid);
    }
    // Runs for known stations as well, so a changed name or link replaces the old one under the
    // same index.
    for (const char *field : {"name", "href", "ovthref"}) {
        udp_stationField(record, field, text);
        CO_writeValue(stationName(index, field).c_str(), text);
    }
    udp_stationField(record, "deviceID", text);
    CO_writeValue(stationName(index, "deviceId").c_str(), text);
    char name[96];
    std::snprintf(name, sizeof name, "QP_STATION_url[%d].isLAN", index);
    CO_writeValue(name, "1");
    // Only a new entry is marked; a station that was already in the list keeps the flag it has.
    if (!known) {
        std::snprintf(name, sizeof name, "QP_STATION_url[%d].noSave", index);
        CO_writeValue(name, "1");
    }
}

// Reads every waiting answer of one socket; the answers stored.
int pollSocket(AnswerSocket &a) {
    a.polls++;
    int answers = 0;
    for (int i = 0; i < 64; i++) { // a flood cannot hold the engine cycle
        uint8_t data[UDP_RECORD_LONG + 1];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC: the datagram's real length, so a longer one is never taken for a record.
        const ssize_t n = recvfrom(a.sock, data, sizeof data, MSG_DONTWAIT | MSG_TRUNC,
                                   reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n < 0) break;
        if (n >= 7 && std::memcmp(data, "SEARCH ", 7) == 0) continue; // a query, our own among them
        Record record{};
        // n may exceed the buffer because of MSG_TRUNC. The check compares it with the two exact
        // record lengths before it copies, so such a datagram is refused without reading past
        // data.
        if (!udp_checkRecord(data, int(n), from.sin_addr.s_addr, record.data())) continue;
        // Not counted when the store is full and the station is new.
        if (udp_storeRecord(record.data())) answers++;
        if (g_unique) break;
    }
    return answers;
}

int broadcast(const char *query) {
    const bool byDefault = !query[0];
    const char *text = byDefault ? "SEARCH R*\r\n" : query;
    // The socket is not bound; the first send gives it a free local port, and the stations answer
    // to that port. It must therefore stay open in the ring after the query has gone out.
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        LOG_printStr(0, "%s", "Failed to create UDP socket!\n");
        g_state.store(UDP_FAILED);
        return 0;
    }
    int on = 1;
    // Not fatal here: without the option the system refuses the broadcast, and the sendto below
    // then reports the failure and sets the state.
    if (setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        LOG_printInt(0, "Failed to set socket option SO_BROADCAST, errno: %d\n", errno);
        LOG_echo("Failed to set socket option SO_BROADCAST, errno: %d\n", errno);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(UDP_QUERY_PORT);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    // The default query has 11 characters, so 12 bytes are sent, and anything less counts as a
    // failure.
    const size_t length = std::strlen(text) + 1; // the terminating NUL goes too
    if (sendto(sock, text, length, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) != ssize_t(length)) {
        LOG_echo("sendto() failed, errno: %d\n", errno);
        if (byDefault) LOG_error(0, "No network available!\n", nullptr);
        close(sock);
        g_state.store(UDP_FAILED);
        return 0;
    }
    // The ring takes over the socket only after a successful send; the failure paths above close
    // it themselves. The eleventh search closes the socket of the first.
    AnswerSocket &slot = g_ring[g_ringNext];
    if (slot.sock >= 0) close(slot.sock); // the oldest makes room
    slot = AnswerSocket{sock, 0};
    g_ringNext = (g_ringNext + 1) % kRing;
    return 1;
}

// ---- Containers "QP_UDP.*" -------------------------------------------------------------------------

int readName(const char *name, char *out) {
    // Skips the 7 characters of "QP_UDP.", so the variable functions see "state" or "R[0].name".
    return udp_readVariable(name + 7, out);
}

int writeName(const char *name, const char *text, int init) {
    return udp_writeVariable(name + 7, text ? text : "", init);
}

constexpr CO_SpecialName kName{"QP_UDP.*", readName, writeName, nullptr, CO_PAGE_STATE_READ | CO_PAGE_STATE_WRITE};
// The constant exists only for its initialiser, which registers the names during program start,
// before any code asks for them.
[[maybe_unused]] const bool g_registered = CO_registerName(&kName);
// The discovery records belong to heap 2's life: clearing it sets discovery up anew.
[[maybe_unused]] const bool g_heapHooked = MU_setClearHook(2, udp_init);

} // namespace

// ---- Search --------------------------------------------------------------------------------------------

void udp_init() {
    if (QP_Settings.debug_level > 1) LOG_printStr(0, "%s", "udp_init()\n");
    // With the state idle, udp_search no longer reads answers. g_addStations is left alone, so the
    // setting outlives a cleared heap.
    g_state.store(UDP_IDLE);
    g_query[0] = 0;
    g_unique = false;
    g_stations.clear();
    g_stations.shrink_to_fit();
}

void udp_stop() {
    // The stations found so far stay readable; only the listening ends.
    g_state.store(UDP_STOPPED);
    closeRing();
}

int udp_state() {
    return g_state.load();
}

int udp_stationCount() {
    return int(g_stations.size());
}

int udp_search() {
    if (g_state.load() == UDP_REQUESTED) {
        // Set before the broadcast, because a failing broadcast stores UDP_FAILED, which must not
        // be overwritten. The state is read again below for the same reason.
        g_state.store(UDP_SEARCHING);
        broadcast(g_query);
    }
    const int state = g_state.load();
    if (state != UDP_REQUESTED && state != UDP_SEARCHING) return 0;
    int answered = 0;
    for (AnswerSocket &a : g_ring) {
        if (a.sock < 0) continue;
        if (pollSocket(a) > 0) {
            // Counts sockets that brought an answer, not stations: three stations answering one
            // query give 1.
            answered++;
            if (g_unique) {
                // Closes all ring sockets and resets the slots, so the loop has to end here.
                udp_stop();
                break;
            }
        }
    }
    return answered;
}

int udp_checkRecord(const uint8_t *data, int length, uint32_t sender, uint8_t *record) {
    if (!data || !record) return 0;
    // Identifier and length must agree. The length is tested first, so a datagram too short for
    // the identifier is never compared.
    const bool shortRecord = length == UDP_RECORD_SHORT && std::memcmp(data, "R100", 4) == 0;
    const bool longRecord = length == UDP_RECORD_LONG && std::memcmp(data, "R101", 4) == 0;
    if (!shortRecord && !longRecord) {
        LOG_printInt(0, "Received Invalid UDP Packet: %d bytes!\n", length);
        return 0;
    }
    // Cleared first, so that a short record reads as zero or empty in the fields only the long one
    // has.
    std::memset(record, 0, UDP_RECORD_LONG);
    std::memcpy(record, data, size_t(length));
    // These words arrive in network order and are swapped in place: the bytes 01 02 read as 258
    // afterwards. A record must pass here exactly once, since a second pass on a little-endian
    // host would swap them back.
    for (int offset : {UDP_AT_WORD_A, UDP_AT_DEVICE_ID, UDP_AT_VENDOR_ID, UDP_AT_WORD_B}) {
        uint16_t v;
        std::memcpy(&v, record + offset, 2);
        v = ntohs(v);
        std::memcpy(record + offset, &v, 2);
    }
    // A station speaks for itself only: its address must be the one the answer came from.
    if (std::memcmp(record + UDP_AT_ADDRESS, &sender, 4) != 0) {
        LOG_printStr(0, "%s", "UDP: a station record names another address than its sender; dropped\n");
        return 0;
    }
    // The portal may lack a scheme because udp_stationField puts one in front; the href is handed
    // out as it is and so needs its own.
    if (!isWebLink(fieldText(record, UDP_AT_HREF, UDP_HREF_SIZE), false) || !isWebLink(fieldText(record, UDP_AT_PORTAL, UDP_PORTAL_SIZE), true)) {
        LOG_printStr(0, "%s", "UDP: a station record with a link other than http or https; dropped\n");
        return 0;
    }
    return length;
}

// Expects a record from udp_checkRecord and returns 1 when it was stored. A repeated unique ID
// overwrites the earlier record, keeps its index and does not enter the station again.
int udp_storeRecord(const uint8_t *record) {
    for (Record &kept : g_stations)
        if (std::memcmp(kept.data() + UDP_AT_UNIQUE_ID, record + UDP_AT_UNIQUE_ID, UDP_UNIQUE_ID_SIZE) == 0) {
            std::memcpy(kept.data(), record, UDP_RECORD_LONG);
            return 1;
        }
    // Tested after the search for duplicates, so known stations are still refreshed when the store
    // is full.
    if (int(g_stations.size()) >= UDP_MAX_STATIONS) return 0;
    Record copy;
    std::memcpy(copy.data(), record, UDP_RECORD_LONG);
    g_stations.push_back(copy);
    if (g_addStations) addStation(copy.data());
    return 1;
}

int udp_stationField(const uint8_t *r, const char *field, char *out) {
    // The buffer must hold 256 bytes, the bound used below. It is emptied first, so an unknown
    // field name leaves an empty text along with the 0.
    out[0] = 0;
    auto ip = [&](int offset) {
        std::snprintf(out, 256, "%d.%d.%d.%d", r[offset], r[offset + 1], r[offset + 2], r[offset + 3]);
    };
    if (STR_equal(field, "name")) {
        STR_copy(out, fieldText(r, UDP_AT_NAME, UDP_NAME_SIZE).c_str(), 256);
    } else if (STR_equal(field, "location") || STR_equal(field, "href")) {
        STR_copy(out, fieldText(r, UDP_AT_HREF, UDP_HREF_SIZE).c_str(), 256);
    } else if (STR_equal(field, "ovthref")) {
        const std::string portal = fieldText(r, UDP_AT_PORTAL, UDP_PORTAL_SIZE);
        const bool web = STR_startsWith("http://", portal.c_str()) || STR_startsWith("https://", portal.c_str());
        std::snprintf(out, 256, "%s%s", web ? "" : "http://", portal.c_str());
    } else if (STR_equalNoCase(field, "deviceID")) {
        std::snprintf(out, 256, "%d", word(r, UDP_AT_DEVICE_ID));
    } else if (STR_equalNoCase(field, "vendorID")) {
        // At least two hexadecimal digits: 3 gives "0x03" and 291 gives "0x123".
        std::snprintf(out, 256, "0x%.2X", word(r, UDP_AT_VENDOR_ID));
    } else if (STR_equalNoCase(field, "uniqueID")) {
        STR_bytesToHex(out, r + UDP_AT_UNIQUE_ID, UDP_UNIQUE_ID_SIZE);
    } else if (STR_equal(field, "MAC")) {
        std::snprintf(out, 256, "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X", r[UDP_AT_MAC], r[UDP_AT_MAC + 1], r[UDP_AT_MAC + 2], r[UDP_AT_MAC + 3],
                      r[UDP_AT_MAC + 4], r[UDP_AT_MAC + 5]);
    } else if (STR_equal(field, "IP")) {
        ip(UDP_AT_ADDRESS);
    } else if (STR_equal(field, "SN")) {
        ip(UDP_AT_SUBNET);
    } else if (STR_equal(field, "GW")) {
        ip(UDP_AT_GATEWAY);
    } else if (STR_equal(field, "DNS1")) {
        ip(UDP_AT_DNS1);
    } else if (STR_equal(field, "DNS2")) {
        ip(UDP_AT_DNS2);
    } else {
        return 0;
    }
    return 1;
}

int udp_readVariable(const char *name, char *out) {
    out[0] = 0;
    const int state = udp_state();
    if (STR_equal(name, "state")) {
        std::snprintf(out, 256, "%d", state);
    } else if (STR_equal(name, "scanning")) {
        STR_copy(out, state == UDP_REQUESTED || state == UDP_SEARCHING ? "1" : "0", 256);
    } else if (STR_equal(name, "size")) {
        std::snprintf(out, 256, "%d", udp_stationCount());
    } else if (STR_startsWith("R[", name)) {
        char *end = nullptr;
        const long index = std::strtol(name + 2, &end, 10);
        // For "R[3].name" strtol stops at "].name", and the field name starts two characters on.
        // "R[].name" has no digits, so end has not moved and the name is refused.
        if (!end || end == name + 2 || std::strncmp(end, "].", 2) != 0) return 0;
        if (index < 0 || index >= udp_stationCount()) return 1; // out of range: empty
        // The field's own result is not passed on: an unknown field of an existing station reads
        // as empty, like an index out of range.
        udp_stationField(g_stations[size_t(index)].data(), end + 2, out);
    } else {
        return 0;
    }
    return 1;
}

int udp_writeVariable(const char *name, const char *value, int init) {
    // Such writes are accepted and dropped, so the name counts as known although nothing changes.
    if (STR_equal(name, "state") || STR_equal(name, "size") || STR_startsWith("R[", name)) return 1; // read-only
    // Handled before the init test because it is a setting and may take a start value. The names
    // below are commands, and giving them initial values must not start or stop a search.
    if (STR_equal(name, "addStationEn")) {
        g_addStations = std::atoi(value) != 0;
        return 1;
    }
    if (init) return 1;
    if (STR_equal(name, "INIT")) {
        udp_init();
        return 0;
    }
    if (STR_equal(name, "STOP")) {
        udp_stop();
        return 0;
    }
    if (STR_equal(name, "QUERY")) {
        if (STR_equal(value, "R*")) {
            // An empty query makes broadcast send its default text, and more than one station may
            // answer.
            g_query[0] = 0;
            g_unique = false;
        } else if (STR_equal(value, "R.VID=?")) {
            STR_copy(g_query, "SEARCH R.VID=0\r\n", sizeof g_query);
            g_unique = false;
        } else if (std::strlen(value) == 24) {
            std::snprintf(g_query, sizeof g_query, "SEARCH R.UID=%s\r\n", value);
            g_unique = true;
        } else {
            return 1; // not a query: nothing changes
        }
        // Stored last, so that udp_search finds the query text and g_unique complete when it sees
        // the request.
        g_state.store(UDP_REQUESTED);
        return 1;
    }
    return 0;
}

// ---- Value transport -----------------------------------------------------------------------------------

void udp_closeTransport() {
    if (g_udpSock >= 0) close(g_udpSock);
    g_udpSock = -1;
    // Forgets the age along with the socket, so a new socket is not judged by the old one's last
    // read.
    g_udpLastRead = 0;
}

namespace {

// Reads reply datagrams into buffer from used on; the bytes now held, or -1 on an error.
int readDatagrams(char *buffer, int used, int room) {
    while (used < room) {
        // Blocks for at most the receive time-out set on the socket, counted anew for each
        // datagram.
        const ssize_t n = recv(g_udpSock, buffer + used, size_t(room - used), 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break; // the time-out ends the reading
            return -1;
        }
        used += int(n);
        // A datagram of full size means that more follows, unless it ends with a line break; a
        // shorter one is the last.
        if (n != UDP_DATAGRAM || (used > 0 && buffer[used - 1] == '\n')) break;
    }
    return used;
}

} // namespace

int udp_request(uint32_t ipv4, uint16_t port, const char *request, int length, char *reply, int *size) {
    // On entry size holds the room in reply, on success the bytes read. A server that stays silent
    // is no error: the result is 0 with a size of 0.
    if (!request || !reply || !size || *size <= 0) return -1;
    const int keep = keepSeconds();
    // The kept socket serves only the same address and port, and only while its last read is
    // recent enough. One that has not read anything yet has no age and is kept.
    if (g_udpSock >= 0 && (g_udpAddress != ipv4 || g_udpPort != port || keep <= 0 ||
                           (g_udpLastRead && nowSeconds() - g_udpLastRead > keep)))
        udp_closeTransport();
    if (g_udpSock < 0) {
        g_udpSock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (g_udpSock < 0) return -1;
        // Without time-outs a lost reply would block the caller in recv for good.
        SOCK_setTimeouts(g_udpSock, kTransportTimeoutMs, kTransportTimeoutMs);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = port;
        to.sin_addr.s_addr = ipv4;
        // Nothing is sent yet: connecting a UDP socket fixes the peer, so send needs no address
        // and recv passes on only that peer's datagrams.
        if (connect(g_udpSock, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
            const int err = SOCK_mapError(errno);
            LOG_printStr(0, "UDP: Failed to connect [%s]\n", "");
            udp_closeTransport();
            return err;
        }
        g_udpAddress = ipv4;
        g_udpPort = port;
    }
    if (send(g_udpSock, request, size_t(length), MSG_NOSIGNAL) != ssize_t(length)) {
        // Taken before logging and closing, since either may change errno.
        const int err = SOCK_mapError(errno);
        LOG_printStr(0, "UDP: Failed to write onto [%s]\n", "");
        udp_closeTransport();
        return err;
    }
    const int n = readDatagrams(reply, 0, *size);
    if (n < 0) {
        const int err = SOCK_mapError(errno);
        LOG_printStr(0, "UDP: Failed to read data from [%s]\n", "");
        udp_closeTransport();
        return err;
    }
    *size = n;
    if (QP_Settings.debug_level > 1) LOG_printInt(0, "UDP nread: %d bytes\n", n);
    // Logged only when the size differs from the previous reply's, so steady polling does not fill
    // the log.
    if (n != g_lastSize) LOG_printInt(0, "UDP: read %d bytes\n", n);
    g_lastSize = n;
    if (keep > 0) {
        // An empty reply does not renew the time, so a server that stopped answering gets a fresh
        // socket once the keep time is over.
        if (n > 0) g_udpLastRead = nowSeconds();
    } else {
        udp_closeTransport();
    }
    return 0;
}

int udp_receive(char *buffer, int size) {
    // Works only on a socket that udp_request has left open; without one there is nothing to
    // receive.
    if (g_udpSock < 0 || !buffer || size <= 0) return 0;
    int used = 0;
    bool complete = false;
    // One waiting datagram onto the batch; false when none. A datagram larger than the room left
    // is cut, and so is the batch.
    const auto take = [&] {
        // MSG_TRUNC returns the datagram's real length, which may be more than was stored. That
        // difference is how a cut is noticed.
        const ssize_t n = recv(g_udpSock, buffer + used, size_t(size - used), MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) return false;
        const bool cut = n > size - used;
        used += cut ? size - used : int(n);
        // Complete by the same rule as in readDatagrams, but never after a cut.
        complete = !cut && (n != UDP_DATAGRAM || (used > 0 && buffer[used - 1] == '\n'));
        return true;
    };
    // A push is taken only when it is already there: the engine thread never waits for one. Its
    // further datagrams follow closely; they get the transport's time-out, counted once for the batch.
    if (!take() || used == 0) return 0;
    // One deadline for the whole batch: if the second datagram comes after 60 ms, about 40 ms are
    // left for all the others.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTransportTimeoutMs);
    while (!complete && used < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{g_udpSock, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0 || !take()) break;
    }
    // From "a=1\nb=2\nc=" the first 8 bytes are kept. Without any line break nothing remains and
    // the result is 0.
    if (!complete) {
        // A batch cut short (a lost datagram, or more than the buffer holds): its last line may end
        // mid-value, and a cut value must not pass for the controller's. Whole lines are kept.
        while (used > 0 && buffer[used - 1] != '\n') used--;
    }
    // A push counts as a read and so keeps the socket alive for the next udp_request.
    g_udpLastRead = nowSeconds();
    if (QP_Settings.debug_level > 1) LOG_printInt(0, "UDP nread: %d bytes\n", used);
    return used;
}

int udp_transportSocket() {
    // The socket still belongs to this code and may be closed by the next request, so the handle
    // should be asked for again each time; it is -1 when none is open.
    return g_udpSock;
}

int CGI_readFile(const char *host, const char *listName, char *reply, int size) {
    // With at most 118 characters the request has 9 + 118 = 127 and fits its buffer. The reply
    // needs room for one byte and the terminator.
    if (!host || !listName || std::strlen(listName) > 118 || !reply || size < 2) return 0;
    if (host[0] == '[') return 0; // IPv6 addresses are not carried
    char name[256];
    STR_copy(name, host, sizeof name);
    uint16_t port = 80;
    if (char *colon = std::strchr(name, ':')) {
        *colon = 0;
        port = uint16_t(std::atoi(colon + 1));
    }
    addrinfo hints{}, *found = nullptr;
    // Restricting the lookup to IPv4 is what permits the cast to sockaddr_in below. Only the first
    // address found is tried.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    if (NET_resolve(name, &hints, &found) != 0 || !found) return 0;
    const uint32_t address = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    char request[160];
    const int length = std::snprintf(request, sizeof request, "readFile?%s", listName);
    // One byte is held back for the terminator written after the read. When no answer came, that
    // leaves an empty text and the result is still 1.
    int got = size - 1;
    // Uses the shared transport socket, so a read from another host or port closes the one kept
    // for the values.
    if (udp_request(address, htons(port), request, length, reply, &got) != 0) return 0;
    reply[got] = 0;
    return 1;
}
