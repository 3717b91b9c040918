// The agent thread: settings and portal login, the connect loop with its retry pause, the direct
// tunnel with its line protocol, and the managed tunnel (poll, register, send by ticket).
#include "services/ovt_agent.h"

#include "foundation/ramdisk.h"
#include "foundation/strings.h"
#include "foundation/version.h"
#include "services/agent_log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Carries its own line end, because requestText pastes it in as a whole header line.
constexpr const char *kUserAgent = "User-Agent: OvtAgent/1.20 (Windows)\r\n";
// Milliseconds, and for connecting only: once a link is up, tunnelSoTimeout from the settings
// governs it.
constexpr int kConnectMs = 15000;

std::atomic<int> g_directState{0};  // 1 connected, 0 not, -1 the portal cannot be reached
std::atomic<int> g_managedState{0}; // 1 connected, 0 not, -1 failure, -9 shut down by the portal
// connectLoop sets it before each tunnel, so OvtAgent_isRunning knows which of the two states
// above to read.
std::atomic<int> g_fast{0};         // the form of the running tunnel

// Both tunnel forms read into it, so each AGT_getLine on it destroys the line before. Text needed
// beyond the next read must be copied first, as OvtAgent_tunnelLoop does with a request line.
char g_line[OVT_LINE_SIZE]; // the agent thread's line buffer

// The format must hold exactly one "%s". The flush makes the line appear at once even where stdout
// is a file or a pipe.
void printLine(const char *format, const char *text) {
    std::printf(format, text);
    std::fflush(stdout);
}

// Starts the text afresh and leaves the header block open: the caller adds its further headers and
// must add the blank line that ends them. The head is method and path without the HTTP version.
void requestText(std::string &out, const char *head, const AGT_Address &portal, bool http11) {
    out = head;
    out += http11 ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n";
    out += kUserAgent;
    out += "Host: ";
    out += portal.hostPort;
    out += "\r\n";
}

// The name goes in as it stands, with its "&" and "="; only the value is percent-encoded.
void addQuery(std::string &out, const char *name, const char *value) {
    out += name;
    OvtAgent_queryValue(out, value);
}

// ---- Direct tunnel -------------------------------------------------------------------------------------

// One relayed request and its answer; false when the tunnel lost its framing and must close.
bool handleRequest(AGT_Reader *in, AGT_Writer *out, const OvtAgent_Settings &s, const char *line) {
    // A request proves the tunnel is up, even when no "dummy" line came before it.
    g_directState = 1;
    static OvtAgent_Request req;
    OvtAgent_readRequest(in, line, &req);
    AGT_getLine(in, g_line, sizeof g_line); // the portal's line after the head
    OvtAgent_Relay relay;
    relay.settings = &s;
    relay.tunnel = in;
    relay.out = out;
    relay.request = &req;
    int r = OvtAgent_relayRequest(relay);
    // A result of 0 means the response was staged and still has to be sent from here.
    if (r == 0) OvtAgent_sendStaged(out);
    // Whatever the relay left of the request's body is skipped; otherwise OvtAgent_tunnelLoop
    // would read body bytes as the next command line.
    OvtAgent_drainBody(in, &req);
    AGT_flush(out);
    return r != OVT_BROKEN; // a lost framing ends the tunnel; it opens anew
}

// Opens one connection and stays in OvtAgent_tunnelLoop until that connection ends. The auth text
// is either empty or a complete header line with its line end, so it can be added to the request
// unchanged.
void openDirectTunnel(const OvtAgent_Settings &s, const char *auth) {
    OVTLOG_write(0, "\nTry to open %s tunnel...\n", s.managed ? "managed" : "UXA");
    g_directState = 0;
    AGT_Address portal;
    AGT_Link link;
    if (!AGT_parseAddress(s.tunnelhost, &portal) || !AGT_connect(&link, &portal, kConnectMs)) {
        g_directState = -1;
        return;
    }
    AGT_setTimeouts(link.sock, static_cast<int>(s.tunnelSoTimeout));
    static char inBuffer[OVT_READER_SIZE], outBuffer[OVT_WRITER_SIZE];
    AGT_Reader in;
    AGT_Writer out;
    AGT_readerInit(&in, &link, AGT_linkRead, inBuffer, sizeof inBuffer);
    AGT_writerInit(&out, &link, AGT_linkWrite, outBuffer, sizeof outBuffer);
    std::string head;
    if (s.managed) {
        head = "GET /open/";
        OvtAgent_queryValue(head, s.tunnelId);
    } else {
        head = "GET /uxaopn.dll?tid=";
        OvtAgent_queryValue(head, s.tunnelId);
        if (s.aboKey[0]) addQuery(head, "&abo=", s.aboKey);
        if (s.pass[0]) addQuery(head, "&pass=", s.pass);
    }
    std::string request;
    requestText(request, head.c_str(), portal, false);
    request += "Connection: Keep-Alive\r\n";
    request += auth;
    request += "\r\n";
    AGT_writeText(&out, request.c_str());
    AGT_flush(&out);
    std::fill(request.begin(), request.end(), '\0');
    // The portal's answer is not parsed here: its first lines reach the loop like any other line
    // of the tunnel.
    OvtAgent_tunnelLoop(&in, &out, s);
    g_directState = 0;
    AGT_close(&link);
}

// ---- Managed tunnel ------------------------------------------------------------------------------------

struct Managed {
    // Points at the settings copy that connectLoop holds for one attempt. managedTunnel sets it on
    // each run, and it must not be used between runs.
    const OvtAgent_Settings *s = nullptr;
    AGT_Address portal;
    char credentials[256] = ""; // "&bastr=" of mode 2
    // The number the last poll brought, or 0 for none; the response goes back to the portal under
    // it.
    int ticket = 0;
    // Stays 1 until a poll is answered with status 200, and makes that poll ask for the shortest
    // period.
    int firstOpen = 1;
    // 1 when the connection may serve the next exchange; readAnswerHead and endExchange decide it.
    int keepAlive = 0;
    AGT_Link link;
    char inBuffer[OVT_READER_SIZE];
    char outBuffer[OVT_WRITER_SIZE];
    AGT_Reader in;
    AGT_Writer out;
    // -1 when the length is unknown, and then the connection cannot be kept, since the end of the
    // body cannot be found.
    int64_t bodyLength = -1; // of the portal's current answer
    int64_t bodyStart = 0;   // reader position where that body began
};
Managed g_m;

// Without reset this closes only a connection that is not to be kept. With reset it closes in any
// case and forgets keepAlive, so the next managedConnect opens a new link.
void managedClose(Managed &m, bool reset) {
    if (!reset && m.keepAlive && m.link.sock >= 0) return;
    AGT_close(&m.link);
    if (reset) m.keepAlive = 0;
}

bool connectOnce(Managed &m) {
    if (!AGT_connect(&m.link, &m.portal, kConnectMs)) return false;
    AGT_setTimeouts(m.link.sock, static_cast<int>(m.s->tunnelSoTimeout));
    // Reader and writer start anew with each link, so no bytes buffered from the old connection
    // are taken for the new one's.
    AGT_readerInit(&m.in, &m.link, AGT_linkRead, m.inBuffer, sizeof m.inBuffer);
    AGT_writerInit(&m.out, &m.link, AGT_linkWrite, m.outBuffer, sizeof m.outBuffer);
    return true;
}

bool managedConnect(Managed &m) {
    // A kept connection is reused only while its reader has not met the end of the stream;
    // otherwise the portal has closed it in the meantime.
    if (m.keepAlive && m.link.sock >= 0 && !m.in.end) return true;
    AGT_close(&m.link);
    if (connectOnce(m)) return true;
    // The second try at once is for a tunnel that was already up. While none is up, one failure is
    // enough: managedPoll sets the state to -1 and connectLoop takes its retry pause.
    if (g_managedState == 1) {
        if (m.s->debug > 1) printLine("%s", " Portal retry to connect.\n");
        return connectOnce(m);
    }
    return false;
}

// Sends a request on the managed connection; false (connection reset) when it could not go out.
bool managedSend(Managed &m, const std::string &request, const char *body = nullptr, int64_t bodyLength = 0) {
    AGT_write(&m.out, request.data(), static_cast<int>(request.size()));
    if (body && bodyLength > 0) AGT_write(&m.out, body, static_cast<int>(bodyLength));
    AGT_flush(&m.out);
    // Checked once, after the flush: until then the bytes may only have been buffered, and an
    // error in one of the writes above is still on the writer.
    if (m.out.error) {
        managedClose(m, true);
        return false;
    }
    return true;
}

// Reads the status line and header lines of the portal's answer; the status line in g_line
// (empty when none came). Keeps the body's length for the end of the exchange.
bool readAnswerHead(Managed &m) {
    // Cleared first, so that the length of an earlier answer cannot be applied to this one.
    m.bodyLength = -1;
    if (AGT_getLine(&m.in, g_line, sizeof g_line) < 0) {
        g_line[0] = 0;
        return false;
    }
    std::string status = g_line;
    static char header[OVT_LINE_SIZE];
    // Ends at the blank line (0) as well as on a lost connection (below 0). An answer without a
    // Connection header leaves keepAlive as it was.
    while (AGT_getLine(&m.in, header, sizeof header) > 0) {
        if (STR_startsWithNoCase("connection:", header)) {
            if (STR_findNoCase(header, "keep-alive")) m.keepAlive = 1;
            else if (STR_findNoCase(header, "close"))
                m.keepAlive = 0;
        } else if (STR_startsWithNoCase("content-length:", header)) {
            int64_t length = 0;
            // 15 is the length of "content-length:". A value that is no valid length counts as
            // unknown, which makes endExchange close the connection.
            m.bodyLength = AGT_lengthValue(header + 15, &length) ? length : -1;
        }
    }
    // Taken right after the blank line, so that endExchange can tell how much of the body has been
    // read since.
    m.bodyStart = m.in.consumed;
    STR_copy(g_line, status.c_str(), sizeof g_line);
    return true;
}

// Ends an exchange: a kept connection must stand right after the answer's body, else it closes.
void endExchange(Managed &m) {
    if (m.keepAlive && m.bodyLength >= 0) {
        // With a body of 120 bytes of which 45 were read, 75 are left to skip. Had 130 been read,
        // the result would be -10: the loop does not run and the connection closes, as the reader
        // is past the body's end.
        int64_t left = m.bodyLength - (m.in.consumed - m.bodyStart);
        char skip[1024];
        while (left > 0) {
            int got = AGT_readSome(&m.in, skip, static_cast<int>(std::min<int64_t>(sizeof skip, left)));
            if (got <= 0) break;
            left -= got;
        }
        // Catches both a body that broke off and one that was overrun: in either case the next
        // status line would be looked for in the wrong place.
        if (left != 0) m.keepAlive = 0;
    } else {
        m.keepAlive = 0;
    }
    managedClose(m, false);
}

// The action is pasted in unencoded, so it must be a plain word. The text always begins with
// "GET", which the two senders of responses replace by "POST" through its first three characters.
std::string managedPath(const Managed &m, const char *action) {
    std::string path = "GET /ovtagent.dll?tid=";
    OvtAgent_queryValue(path, m.s->tunnelId);
    path += "&action=";
    path += action;
    return path;
}

// Gives -1 when the connection, the sending or the HTTP status fails, the number of the portal's
// "error=" line when there is one, and otherwise 0.
int registerTunnel(Managed &m) {
    if (!managedConnect(m)) return -1;
    std::string head = managedPath(m, "reg");
    if (m.credentials[0]) addQuery(head, "&bastr=", m.credentials);
    std::string request;
    requestText(request, head.c_str(), m.portal, true);
    request += "\r\n";
    if (!managedSend(m, request)) return -1;
    int result = 0;
    if (!readAnswerHead(m) || !STR_equal(g_line, "HTTP/1.1 200 OK")) {
        OVTLOG_error(0, "Failed to register: %s", g_line);
        result = -1;
    } else if (AGT_getLine(&m.in, g_line, sizeof g_line) >= 0 && STR_startsWith("OVT/1.0 200", g_line)) {
        while (AGT_getLine(&m.in, g_line, sizeof g_line) > 0)
            if (STR_startsWith("error=", g_line)) result = std::atoi(g_line + 6);
    }
    endExchange(m);
    return result;
}

// A response too large to stage goes to the portal as it arrives from the target.
int streamResponse(void *context, const char *head, int headLength, int64_t bodyLength, AGT_Reader *target) {
    Managed &m = *static_cast<Managed *>(context);
    Managed post; // its own connection: the poll's is still being read
    post.s = m.s;
    post.portal = m.portal;
    if (!connectOnce(post)) return 0;
    std::string path = managedPath(m, "send");
    // Swaps the "GET" that managedPath begins with.
    path.replace(0, 3, "POST");
    path += "&impl=3&ticket=" + std::to_string(m.ticket);
    std::string request;
    requestText(request, path.c_str(), m.portal, true);
    // The POST's body is the target's whole response, so its length counts the response's head
    // too: a head of 200 bytes and a body of 1000000 make 1000200.
    request += "Content-Type: text/plain\r\nContent-Length: " + std::to_string(headLength + bodyLength) + "\r\n\r\n";
    AGT_write(&post.out, request.data(), static_cast<int>(request.size()));
    AGT_write(&post.out, head, headLength);
    char block[16384];
    int64_t left = bodyLength;
    while (left > 0 && !post.out.error) {
        int got = AGT_readSome(target, block, static_cast<int>(std::min<int64_t>(sizeof block, left)));
        // A target that ends early leaves a rest above 0. The portal's answer is then not waited
        // for, since the announced length was never reached, and the result is 0.
        if (got <= 0) break;
        AGT_write(&post.out, block, got);
        left -= got;
    }
    AGT_flush(&post.out);
    int ok = 0;
    // This overwrites g_line, which the poll no longer needs: OvtAgent_readRequest has copied the
    // request line from it.
    if (left == 0 && !post.out.error && readAnswerHead(post) && STR_equal(g_line, "HTTP/1.1 200 OK"))
        ok = AGT_getLine(&post.in, g_line, sizeof g_line) >= 0 && STR_equal(g_line, "Done");
    if (!ok) OVTLOG_error(0, "Failed to POST response: %s\n", g_line);
    AGT_close(&post.link);
    return ok;
}

// One poll: asks the portal for work and relays the request it brings, if any. Gives 1 when a
// request was relayed, so that managedTunnel goes on to sendResponse, and 0 in all other cases;
// failures that must end the tunnel show in g_managedState instead.
int managedPoll(Managed &m) {
    if (!managedConnect(m)) {
        g_managedState = -1;
        return 0;
    }
    if (g_managedState != 1) m.firstOpen = 1;
    const OvtAgent_Settings &s = *m.s;
    std::string head = managedPath(m, "open") + "&impl=3";
    // Mode 2 identifies itself by the credentials text, the other modes by their number; the plain
    // password below goes out in mode 0 only.
    if (s.managed == 2) addQuery(head, "&bastr=", m.credentials);
    else head += "&managed=" + std::to_string(s.managed);
    if (s.aboKey[0]) addQuery(head, "&abo=", s.aboKey);
    // The first poll of a tunnel sends period=1, later ones the configured value: with 30 the
    // query gets "&period=30", with 0 no period at all.
    const unsigned period = m.firstOpen ? 1 : s.period;
    if (period) head += "&period=" + std::to_string(period);
    if (s.managed == 0 && s.pass[0]) addQuery(head, "&pass=", s.pass);
    if (s.debug > 1) head += "&debug=" + std::to_string(s.debug);
    std::string request;
    requestText(request, head.c_str(), m.portal, true);
    request += "\r\n";
    bool sent = managedSend(m, request);
    // Done before the result is looked at, so that the credentials in both texts are overwritten
    // whether or not the request went out.
    std::fill(request.begin(), request.end(), '\0');
    std::fill(head.begin(), head.end(), '\0');
    if (!sent) return 0;
    // The state is left alone here, so managedTunnel polls again at once on a new connection. A
    // wrong HTTP status below sets -1 instead, which ends the tunnel and leads to the retry pause.
    if (!readAnswerHead(m)) {
        OVTLOG_error(0, "Receive timeout. Increase \"tunnelSoTimeout\"?", nullptr);
        managedClose(m, true);
        return 0;
    }
    if (!STR_equal(g_line, "HTTP/1.1 200 OK")) {
        g_managedState = -1;
        OVTLOG_error(0, "Failed to parse GET request: %s\n", g_line);
        managedClose(m, true);
        return 0;
    }
    m.firstOpen = 0;
    int n = AGT_getLine(&m.in, g_line, sizeof g_line);
    if (n <= 0 && s.debug > 1) printLine("%s", "OVT: null\n");
    // Any "OVT/1." line counts as connected, even one that brings no work. The state check keeps
    // "Ready!" to once for each time the tunnel comes up.
    if (g_managedState != 1 && STR_startsWith("OVT/1.", g_line)) {
        g_managedState = 1;
        OVTLOG_write(1, "Ready!\n\n", nullptr);
        OVTLOG_flush();
    }
    int result = 0;
    if (STR_startsWith("OVT/1.0 200", g_line)) {
        // Reads the portal's own lines up to the blank one; the relayed request begins right after
        // it.
        while (AGT_getLine(&m.in, g_line, sizeof g_line) > 0)
            if (STR_startsWith("ticket=", g_line)) m.ticket = std::atoi(g_line + 7);
        // managedTunnel sets the ticket to 0 before each poll, so a value above 0 came with this
        // answer and not with an earlier one.
        if (m.ticket > 0 && AGT_getLine(&m.in, g_line, sizeof g_line) > 0 &&
            (STR_startsWith("GET ", g_line) || STR_startsWith("POST ", g_line) || STR_startsWith("HEAD ", g_line))) {
            static OvtAgent_Request req;
            OvtAgent_readRequest(&m.in, g_line, &req);
            OvtAgent_Relay relay;
            // No writer is set, unlike in handleRequest: the response does not go back on the
            // poll's connection but in a POST of its own, either staged for sendResponse or
            // through streamResponse.
            relay.settings = &s;
            relay.tunnel = &m.in;
            relay.request = &req;
            relay.managed = 1;
            relay.stream = streamResponse;
            relay.streamContext = &m;
            OvtAgent_relayRequest(relay);
            // Moves the reader past the request's body, which is part of the poll's answer.
            OvtAgent_drainBody(&m.in, &req);
            result = 1;
        } else if (m.ticket > 0) {
            OVTLOG_error(0, "Failed to parse GET request: %s\n", g_line);
        }
    } else if (STR_startsWith("OVT/1.0 0 ", g_line) || STR_startsWith("OVT/1.0 5 ", g_line)) {
        // nothing to do: the next poll follows
    } else if (STR_startsWith("OVT/1.0 9 ", g_line)) {
        // The negative state ends the loop in managedTunnel; clearing the running flag makes
        // connectLoop return instead of trying again.
        g_managedState = -9;
        OvtAgent_setEnabled(0);
        OVTLOG_write(1, "OVT/1.0 9 Shutdown\n", nullptr);
    } else {
        OVTLOG_error(0, "Failed to parse GET request: %s\n", g_line);
    }
    endExchange(m);
    return result;
}

// Posts the staged response under the current ticket. The result is 1 only when the portal answers
// with status 200 and the line "Done".
int sendResponse(Managed &m) {
    int h = RA_openOwned(OVT_RESP_FILE, "rb", RA_OWNER_SERVICES);
    // A handle below 16 is treated as no response to send, but one above 0 was opened and must
    // still be closed.
    if (h < 16) {
        if (h > 0) RA_close(h);
        return 0;
    }
    int result = 0;
    if (managedConnect(m)) {
        std::string path = managedPath(m, "send");
        path.replace(0, 3, "POST");
        path += "&impl=3&ticket=" + std::to_string(m.ticket);
        std::string request;
        requestText(request, path.c_str(), m.portal, true);
        request += "Content-Type: text/plain\r\nContent-Length: " + std::to_string(RA_size(h)) + "\r\n\r\n";
        AGT_write(&m.out, request.data(), static_cast<int>(request.size()));
        char block[16384];
        int n;
        while (!m.out.error && (n = RA_read(block, 1, sizeof block, h)) > 0) AGT_write(&m.out, block, n);
        AGT_flush(&m.out);
        // After a failed write no answer is awaited, and the connection is dropped because the
        // portal holds only part of the body.
        if (m.out.error) {
            managedClose(m, true);
        } else {
            if (readAnswerHead(m) && STR_equal(g_line, "HTTP/1.1 200 OK")) {
                result = AGT_getLine(&m.in, g_line, sizeof g_line) >= 0 && STR_equal(g_line, "Done");
            }
            if (!result) OVTLOG_error(0, "Failed to POST response: %s\n", g_line);
            endExchange(m);
        }
    }
    // The file goes even when sending failed: a response belongs to one ticket and must not be
    // sent under a later one.
    RA_closeDelete(h);
    return result;
}

void managedTunnel(const OvtAgent_Settings &s) {
    Managed &m = g_m;
    // Must come before the fields are set: it releases a link that an earlier run may have left.
    managedClose(m, true);
    m.s = &s;
    m.ticket = 0;
    m.firstOpen = 1;
    m.keepAlive = 0;
    m.credentials[0] = 0;
    if (!AGT_parseAddress(s.tunnelhost, &m.portal)) {
        g_managedState = -1;
        return;
    }
    if (s.managed == 2) {
        OvtAgent_managedCredentials(s, m.credentials, sizeof m.credentials);
        // The result is not acted on: polling starts even after a failed registration, and the
        // polls then show whether the portal accepts the tunnel.
        registerTunnel(m);
    }
    while (OvtAgent_enabled()) {
        m.ticket = 0;
        if (managedPoll(m) == 1) sendResponse(m);
        // Only a negative state leaves the loop. A lost send or a receive time-out keeps the state
        // and is followed by the next poll.
        if (g_managedState < 0) break;
    }
    // Removes a staged response that was never sent, so the next tunnel does not find it.
    RA_deleteOwned(OVT_RESP_FILE, RA_OWNER_SERVICES);
    managedClose(m, true);
    STR_wipe(m.credentials, sizeof m.credentials);
    g_managedState = 0;
}

// ---- Connect loop ----------------------------------------------------------------------------------------

void connectLoop() {
    OvtAgent_setEnabled(1);
    unsigned attempt = 0;
    for (;;) {
        // Taken anew for each attempt, so a value changed through the "OVT." calls takes effect
        // with the next tunnel, not in the running one.
        OvtAgent_Settings s = OvtAgent_settings();
        g_fast = s.fast ? 1 : 0;
        char auth[256];
        OvtAgent_basicAuthHeader(s, auth, sizeof auth);
        // The form depends on fast alone; managed only selects the mode within a form. Both calls
        // return only when their tunnel has ended.
        if (s.fast) openDirectTunnel(s, auth);
        else managedTunnel(s);
        std::memset(auth, 0, sizeof auth);
        STR_wipe(s.pass, sizeof s.pass);
        // Checked before the pause, so that a shutdown does not wait for it, and again after it,
        // since the flag may be cleared during the sleep.
        if (!OvtAgent_enabled() || AGT_aborted()) {
            OVTLOG_error(0, "\nTunnel shutdown!\n", nullptr);
            return;
        }
        // The pause the loop takes, as the file set it.
        char retry[96];
        // 5000 reads "retry in 5 seconds", 1000 "retry in 1 second", and 1500 "retry in 1500 ms",
        // so that no fraction is lost in the message.
        if (s.retryTimeMs % 1000 == 0)
            std::snprintf(retry, sizeof retry, "retry in %u second%s", s.retryTimeMs / 1000, s.retryTimeMs == 1000 ? "" : "s");
        else
            std::snprintf(retry, sizeof retry, "retry in %u ms", s.retryTimeMs);
        char line[128];
        // The count goes up with each round and is not reset by a tunnel that worked in between.
        std::snprintf(line, sizeof line, "Failed to connect (%u), %s...\n", ++attempt, retry);
        OVTLOG_error(0, "%s", line);
        AGT_sleep(static_cast<int>(s.retryTimeMs));
        if (!OvtAgent_enabled() || AGT_aborted()) {
            OVTLOG_error(0, "\nTunnel shutdown!\n", nullptr);
            return;
        }
    }
}

} // namespace

// ---- Requests on the tunnel ---------------------------------------------------------------------------

void OvtAgent_readRequest(AGT_Reader *tunnel, const char *requestLine, OvtAgent_Request *req) {
    // The caller reuses one record for all requests, so each field is reset before the first line
    // is taken.
    req->headLength = 0;
    req->tooLong = 0;
    req->badLength = 0;
    req->contentLength = 0;
    req->bodyTaken = 0;
    req->head[0] = 0;
    static char line[OVT_LINE_SIZE];
    // A copy, because the same buffer takes the following header lines.
    STR_copy(line, requestLine, sizeof line);
    for (bool first = true;; first = false) {
        // The first pass uses the line the caller has already read; the later ones read from the
        // tunnel up to the blank line, or until the tunnel is lost.
        int n = first ? static_cast<int>(std::strlen(line)) : AGT_getLine(tunnel, line, sizeof line);
        if (n <= 0) break;
        if (n >= OVT_LINE_SIZE - 1) req->tooLong = 1; // cut by the line buffer
        if (STR_startsWithNoCase("content-length:", line)) {
            int64_t v = 0;
            if (AGT_lengthValue(line + 15, &v)) req->contentLength = v;
            else req->badLength = 1;
        }
        // The 5 bytes are this line's end (2), the blank line that closes the head (2) and the
        // terminating zero (1). With 100 bytes stored, a line of 10 needs room for 115. This
        // reserve is why the closing line below still fits after the last line taken.
        if (req->headLength + n + 5 <= OVT_REQUEST_SIZE) {
            std::memcpy(req->head + req->headLength, line, static_cast<size_t>(n));
            // Three bytes, to include the terminating zero; the next line overwrites it.
            std::memcpy(req->head + req->headLength + n, "\r\n", 3);
            req->headLength += n + 2;
        } else {
            // A line without room is left out whole, but reading goes on, so the tunnel still ends
            // up at the start of the body.
            req->tooLong = 1;
        }
    }
    if (req->headLength + 3 <= OVT_REQUEST_SIZE) {
        std::memcpy(req->head + req->headLength, "\r\n", 3);
        req->headLength += 2;
    }
}

void OvtAgent_drainBody(AGT_Reader *tunnel, OvtAgent_Request *req) {
    char skip[4096];
    // Starts from what has already been taken: of 10000 bytes with 4000 taken, 6000 remain, read
    // as at most 4096 and then 1904. A lost tunnel just ends the loop, and the caller's next read
    // meets the same end.
    while (req->bodyTaken < req->contentLength) {
        int got = AGT_readSome(tunnel, skip, static_cast<int>(std::min<int64_t>(sizeof skip, req->contentLength - req->bodyTaken)));
        if (got <= 0) break;
        req->bodyTaken += got;
    }
}

void OvtAgent_tunnelLoop(AGT_Reader *in, AGT_Writer *out, const OvtAgent_Settings &s) {
    // Each line from the portal is one command. The loop ends when the tunnel is lost, on an ERROR
    // line, when a relayed request loses the framing, or when the writer has failed.
    bool ready = false;
    for (;;) {
        if (AGT_getLine(in, g_line, sizeof g_line) < 0) break;
        // The portal's sign of life; only the first one on a connection logs "Ready!".
        if (STR_equal(g_line, "dummy")) {
            g_directState = 1;
            if (!ready) {
                ready = true;
                OVTLOG_write(1, "Ready!\n\n", nullptr);
                OVTLOG_flush();
            }
        } else if (STR_startsWith("HANDSHAKE ", g_line)) {
            const char *rest = g_line + 10;
            if (STR_startsWith("SESSKEY ", rest)) {
                AGT_writeText(out, OVT_HANDSHAKE_ACK);
                AGT_writeText(out, "\n");
                AGT_flush(out);
            } else if (STR_startsWith("ECHO ", rest)) {
                // The whole line goes back, "HANDSHAKE " included, not just the part after it.
                AGT_writeText(out, g_line);
                AGT_writeText(out, "\n");
                AGT_flush(out);
            }
        } else if (STR_startsWith("LOG ", g_line)) {
            OVTLOG_write(0, "%s\n", g_line);
        } else if (STR_startsWith("ERROR", g_line)) {
            printLine("%s\n", OVTLOG_mask(g_line).c_str());
            // Any ERROR line closes this connection, but only the shutdown text clears the running
            // flag; after other errors connectLoop opens the tunnel again.
            if (std::strstr(g_line, "OVT/1.0 9 Shutdown")) OvtAgent_setEnabled(0);
            break;
        } else if (STR_startsWith("GET ", g_line) || STR_startsWith("POST ", g_line) || STR_startsWith("HEAD ", g_line)) {
            // Copied, because handleRequest reads further lines into g_line.
            std::string line = g_line;
            if (!handleRequest(in, out, s, line.c_str())) break;
        } else {
            // It may be a request of a method not relayed, with a login form in its query.
            std::printf("%s: T: Unknown line:\n %s\n", "OvtAgent", OVTLOG_mask(g_line).c_str());
            std::fflush(stdout);
        }
        if (out->error) break;
    }
}

// ---- Thread body ---------------------------------------------------------------------------------------

int OvtAgent_isRunning() {
    return g_fast ? (g_directState == 1 ? 1 : 0) : (g_managedState == 1 ? 1 : 0);
}

int OvtAgent_main(const char *localTarget) {
    // On the first call this applies the defaults and reads the file. The local target is set
    // after it, since the defaults would overwrite it; the second load below cannot, as the file
    // has no key for it, and it picks up a changed file when the agent is started again in the
    // same process.
    OvtAgent_settings(); // the defaults, when not yet applied
    if (localTarget) OvtAgent_setLocalTarget(localTarget);
    OvtAgent_loadSettings();
    std::string lines;
    // With redaction on, so the log shows "***" for a secret that is set.
    OvtAgent_settingsLines(lines, true);
    OVTLOG_start(lines.c_str());
    OvtAgent_Settings s = OvtAgent_settings();
    if (!s.tunnelId[0] && s.tunnelhost[0]) {
        char id[sizeof s.tunnelId] = "";
        int r = OvtAgent_portalLogin(s.tunnelhost, id, sizeof id);
        if (r == 0 && id[0]) {
            // Stored and saved at once, so that the next start finds this id and does not ask the
            // portal for another.
            OvtAgent_writeSetting("tunnel_id", id);
            OvtAgent_saveSettings();
        } else {
            OVTLOG_errorInt(r, "Portal login failed!\n", 0);
        }
        // The local copy is older than the login, so it is read again to hold the new id and file
        // version.
        s = OvtAgent_settings();
    }
    // A file of an older version is rewritten in the current form. After a successful login the
    // record already stands at 3 and this second write is skipped.
    if (s.file_version < 3) OvtAgent_saveSettings();
    int result = 0;
    if (!s.tunnelId[0] || !s.tunnelhost[0]) {
        // Without an id or a portal no tunnel can be opened; the agent ends here instead of
        // entering the retry loop.
        result = -21;
    } else if (!OvtAgent_checkTunnelId(s.tunnelId)) {
        OVTLOG_error(0, "The tunnel id holds a character that is not allowed!\n", nullptr);
        result = -22;
    }
    if (result) {
        OVTLOG_end();
        return result;
    }
    OVTLOG_write(0, "--------------------------------------------------------------\n", nullptr);
    OVTLOG_write(0, "OvtAgent V.1.20 %s\n", "");
    OVTLOG_write(0, "Build: %s\n\n", VER_buildDate());
    if (s.debug || OVTLOG_isOn()) {
        OVTLOG_write(0, "OVT-Portal: %s\n", s.tunnelhost);
        OVTLOG_write(0, "tunnelId  : %s\n", s.tunnelId);
        OVTLOG_writeInt(0, "managed   : %d\n", s.managed);
        OVTLOG_writeInt(0, "fast      : %d\n", s.fast);
        if (s.aboKey[0]) OVTLOG_write(0, "abo_key   : %s\n", "***");
        if (s.pass[0] && !s.managed) OVTLOG_write(0, "password  : %s\n", "yes");
    }
    OVTLOG_flush();
    // This copy is no longer needed: connectLoop fetches its own for each attempt.
    STR_wipe(s.pass, sizeof s.pass);
    // Returns only when the running flag is cleared or an abort is signalled, so the 0 below means
    // an orderly end.
    connectLoop();
    OVTLOG_end();
    return 0;
}
