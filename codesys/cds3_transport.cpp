// CODESYS V3 transport: every request of the client is one POST of binary content to the
// session's service path on the controller that served the start page, carried by the own HTTP
// client's connection slots or by the second HTTP path (libcurl), as "mfc_http_en" chooses
// (bit value 2, or an https:// target, takes libcurl, which verifies the certificate).
//
// The own client's reply is read one receive wait at a time, each bounded by what is left of the
// body's time limit: a stalled server costs at most that limit, never a busy loop, and a
// shutdown (QPL_close) cancels the wait at once.
#include "codesys/cds3_internal.h"

#include "comm/cgi.h"
#include "comm/http.h"
#include "comm/http_curl.h"
#include "comm/http_target.h"
#include "comm/sockets.h"
#include "engine/view_addresses.h"
#include "foundation/log.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "foundation/strings.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kBodyLimitMs = 7000; // a body that has not arrived whole by then is dropped
constexpr int kKeptIdleMs = 30000; // a kept connection idle this long is made anew
constexpr int kHeadSize = 4096;    // the response head and the body bytes that came with it
constexpr int kPlatformHandle = 1; // the libcurl path has no connection of its own
constexpr int kPlatformMaxBody = CDS3_REPLY_MAX - 1;
constexpr char kExtraHeaders[] = "Cache-Control: no-cache\r\nPragma: no-cache\r\n";

int g_keptSlot = -1;                   // the own client's connection kept for the session
char g_checkedHost[VM_PATH_SIZE] = ""; // the target the libcurl path found an address for

// The answer of the libcurl path, kept from the request until it is received.
struct PlatformResponse {
    int status = 0;
    std::vector<uint8_t> body;
};
PlatformResponse g_platform;

bool keepAlive() {
    return QP_Settings.keep_alive != 0;
}

bool platformPath() {
    return CGI_platformPath() != 0;
}

// ---- Own client ---------------------------------------------------------------------------------------

int openOwn() {
    if (!keepAlive()) return SRVR_connectHost(HTTP_targetAddress());
    if (g_keptSlot > 0) {
        // A kept connection that the server closed while the session waited, or one to another
        // controller than the target, is not used again.
        if (SRVR_slotIsOpen(g_keptSlot) && SRVR_socketHealthy(g_keptSlot) &&
            STR_equalNoCase(SRVR_slotHost(g_keptSlot), HTTP_targetAddress()))
            return g_keptSlot;
        SRVR_freeSlot(g_keptSlot);
        g_keptSlot = -1;
    }
    const int slot = SRVR_connectHost(HTTP_targetAddress());
    if (slot > 0) g_keptSlot = slot;
    return slot;
}

// Head and body of the POST on slot, sent together: a body sent after its head would wait for
// the server's delayed acknowledgement of the head. 1 when all went out.
int sendOwn(int slot, const uint8_t *content, int length) {
    if (SRVR_sendPost(slot, "", CDS3_session().servicePath, "application/octet-stream", length, kExtraHeaders,
                      int(sizeof kExtraHeaders - 1)) <= 0)
        return 0;
    return SRVR_queueSend(slot, content, length) && SRVR_flushSend(slot) ? 1 : 0;
}

int postOwn(int slot, const uint8_t *content, int length) {
    if (sendOwn(slot, content, length)) return 1;
    // A kept connection the server closed meanwhile: the request goes once more on a new one.
    if (keepAlive() && slot == g_keptSlot && SRVR_reconnect(slot)) return sendOwn(slot, content, length);
    return 0;
}

// One receive of at most the time that is left; the body bytes it brought (decoded), 0 when
// nothing came. *ended is set when the connection closed or failed (nothing more will come).
int receiveWithin(int slot, bool chunked, uint8_t *buffer, int size, uint32_t since, bool *ended) {
    *ended = false;
    const int left = kBodyLimitMs - int(SYS_tickCount() - since);
    if (left <= 0 || size <= 0) {
        *ended = true;
        return 0;
    }
    SOC_setThreadTimeouts(0, left, 0);
    char *out = reinterpret_cast<char *>(buffer);
    int got = 0;
    if (chunked) {
        // A receive that held only chunk framing is progress, not the end.
        int raw = 0;
        got = SRVR_recvBody(slot, out, size, &raw);
        *ended = raw < 0 || (raw == 0 && SOCK_lastRecvError() == 0);
    } else {
        got = SRVR_recv(slot, out, size);
        *ended = got < 0 || (got == 0 && SOCK_lastRecvError() == 0);
    }
    SOC_setThreadTimeouts(0, 0, 0);
    return got > 0 ? got : 0;
}

int receiveOwn(int slot, uint8_t *buffer, int *status) {
    char head[kHeadSize];
    char *first = nullptr;
    int firstLength = 0, headStatus = 0;
    // The head's receives (the reader tries a silent one up to three times) share the body's limit:
    // a server that takes a request and never answers costs a poll no more than that.
    int receiveMs = 0;
    SOC_getTimeouts(nullptr, &receiveMs, nullptr);
    SOC_setThreadTimeouts(0, std::min(receiveMs, kBodyLimitMs / 3), 0);
    const int got = SRVR_readResponse(slot, head, sizeof head, &first, &firstLength, &headStatus);
    SOC_setThreadTimeouts(0, 0, 0);
    if (got <= 0) return 0;
    *status = headStatus;
    const char *body = HTTP_lastBody();
    if (headStatus != 200 || !body || body != first || firstLength < 0) return 0; // only a 200 reply is taken
    // The framing as the client's head parser read it: the one rule for a head's length.
    int chunked = 0, chunkDone = 0, lengthKnown = 0, announced = -1;
    SRVR_bodyState(slot, &chunked, &chunkDone, &lengthKnown, &announced);
    if (lengthKnown && (announced < 0 || announced > CDS3_REPLY_MAX)) {
        LOG_printInt(0, "CDS3: reply of %d bytes is larger than the buffer\n", announced);
        return 0;
    }
    int total = std::min(firstLength, lengthKnown ? announced : CDS3_REPLY_MAX);
    std::memcpy(buffer, body, size_t(total));
    const uint32_t since = SYS_tickCount();
    bool ended = false;
    if (lengthKnown) {
        while (total < announced) {
            const int got = receiveWithin(slot, false, buffer + total, announced - total, since, &ended);
            total += got;
            if (got == 0 && ended) {
                buffer[0] = 0;
                return 0; // stalled or cut: the part that came is no reply
            }
        }
        SRVR_setBodyDone(slot);
    } else {
        // Without a length the body ends with the last chunk or with the connection.
        while (!SRVR_slotNeedsConnect(slot) && total < CDS3_REPLY_MAX) {
            const int got = receiveWithin(slot, chunked, buffer + total, CDS3_REPLY_MAX - total, since, &ended);
            total += got;
            if (ended) break;
        }
        if (chunked && SRVR_slotNeedsConnect(slot)) SRVR_setBodyDone(slot);
    }
    buffer[total] = 0;
    return total;
}

void closeOwn(int slot) {
    if (keepAlive() && g_keptSlot > 0 && slot == g_keptSlot) {
        if (SRVR_slotReusable(g_keptSlot, kKeptIdleMs)) return;
        g_keptSlot = -1;
    }
    SRVR_freeSlot(slot);
}

// ---- libcurl path ---------------------------------------------------------------------------------------

// The target host has an address (a name is resolved once per target).
int checkHost() {
    const char *host = HTTP_targetHost();
    if (host[0] && STR_equal(host, g_checkedHost)) return 1;
    HTTP_Address address;
    uint16_t port = 0;
    if (!host[0] || !HTTP_parseHost(host, &address, &port)) {
        LOG_error(0, "No route to host '%s'\n", host);
        g_checkedHost[0] = 0;
        return 0;
    }
    STR_copy(g_checkedHost, host, sizeof g_checkedHost);
    return 1;
}

int postPlatform(const uint8_t *content, int length) {
    const char *path = CDS3_session().servicePath;
    const int need = URL_buildQuery(nullptr, 0, "", path);
    if (need <= 0) return 0;
    std::string url(size_t(need) + 1, '\0');
    if (URL_buildQuery(url.data(), need + 1, "", path) <= 0) return 0;
    WI_Request r;
    r.url = url.c_str();
    r.method = WI_POST;
    r.body = reinterpret_cast<const char *>(content);
    r.bodyLength = length;
    r.contentType = "application/octet-stream";
    r.noCache = 1;
    r.maxBody = kPlatformMaxBody;
    WI_perform(&r);
    g_platform.status = r.status;
    g_platform.body.assign(r.data ? reinterpret_cast<const uint8_t *>(r.data) : nullptr,
                           r.data ? reinterpret_cast<const uint8_t *>(r.data) + r.dataLength : nullptr);
    WI_releaseRequest(&r);
    return r.status > 0 ? 1 : 0;
}

int receivePlatform(uint8_t *buffer, int *status) {
    *status = g_platform.status;
    const int n = int(g_platform.body.size());
    if (g_platform.status != 200) {
        // A body that came with another status is never parsed as a reply.
        LOG_errorInt(0, "CDS3 SOCK receiveExt failed with HTTP result code %d\n", g_platform.status);
        return 0;
    }
    if (n < 1 || n > kPlatformMaxBody) {
        LOG_printInt(0, "CDS3 SOCK receiveExt done with %d bytes\n", n);
        return 0;
    }
    std::memcpy(buffer, g_platform.body.data(), size_t(n));
    buffer[n] = 0;
    return n;
}

void releasePlatform() {
    g_platform.status = 0;
    g_platform.body.clear();
    g_platform.body.shrink_to_fit();
}

} // namespace

// ---- Interface --------------------------------------------------------------------------------------------

int CDS3_openConnection() {
    if (platformPath()) return checkHost() ? kPlatformHandle : 0;
    const int slot = openOwn();
    return slot > 0 ? slot : 0;
}

int CDS3_post(int handle, const uint8_t *content, int length) {
    if (!handle || !content || length < 0) return 0;
    if (platformPath()) return postPlatform(content, length);
    SOCK_watchTransfer(SRVR_slotSocket(handle)); // QPL_close wakes the waits of this request
    const int sent = postOwn(handle, content, length);
    SOCK_watchTransfer(-1);
    return sent;
}

int CDS3_receive(int handle, uint8_t *buffer, int *status) {
    int dummy = 0;
    if (!status) status = &dummy;
    *status = 0;
    if (!buffer) return 0;
    buffer[0] = 0;
    if (!handle) return 0;
    if (platformPath()) return receivePlatform(buffer, status);
    SOCK_watchTransfer(SRVR_slotSocket(handle));
    const int n = receiveOwn(handle, buffer, status);
    SOCK_watchTransfer(-1);
    if (n <= 0) buffer[0] = 0;
    return n;
}

void CDS3_closeConnection(int handle) {
    if (!handle) return;
    if (platformPath()) {
        releasePlatform();
        return;
    }
    closeOwn(handle);
}

void CDS3_endTransport() {
    releasePlatform();
    g_checkedHost[0] = 0;
    if (g_keptSlot > 0) {
        HTTP_Guard hold;
        SRVR_freeSlot(g_keptSlot);
    }
    g_keptSlot = -1;
}

int CDS3_exchange() {
    BB_Buffer *request = CDS3_requestBuffer();
    const int length = int(BB_position(request));
    HTTP_Guard hold; // the client's slots and its send buffer
    // The own client's rounds are counted here as the HTTP paths count theirs (libcurl's transfer
    // counts its own): the engine's close tells from them whether an entry reached the controller.
    const bool own = !platformPath();
    const int handle = CDS3_openConnection();
    if (!handle) {
        if (own) HTTP_countRound(0, 0);
        return 0;
    }
    int received = 0, status = 0;
    const bool sent = CDS3_post(handle, CDS3_commBuffer(), length) > 0;
    if (sent) received = CDS3_receive(handle, CDS3_replyBytes(), &status);
    CDS3_closeConnection(handle);
    if (own) HTTP_countRound(sent, status > 0);
    return received;
}
