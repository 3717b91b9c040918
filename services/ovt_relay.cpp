// Relaying: a request from the portal goes to the local target (the panel's web server, or the
// controller of its start page) or to a target of the relays file, and its answer goes back,
// framed on the direct tunnel or staged in the RAM-disk file OVT_RESP_FILE.
#include "services/ovt_agent.h"

#include "foundation/address_mask.h"
#include "foundation/platform_files.h"
#include "foundation/ramdisk.h"
#include "foundation/strings.h"
#include "services/agent_log.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace {

// Complete error answers.
constexpr const char *k400 = "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
constexpr const char *k404 = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
constexpr const char *k431 = "HTTP/1.0 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n\r\n";
constexpr const char *k501 = "HTTP/1.0 501 Not Implemented\r\nContent-Length: 0\r\n\r\n";
constexpr const char *k502 = "HTTP/1.0 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
constexpr const char *k504 = "HTTP/1.0 504 Gateway Timeout\r\nContent-Length: 0\r\n\r\n";
constexpr const char *k302 = "HTTP/1.0 302 Redirect\r\nLocation: /\r\nContent-Length: 0\r\n\r\n";
constexpr const char *k301Head = "HTTP/1.0 301 Moved Permanently\r\nContent-Length: 0\r\nLocation: ";
constexpr const char *k307Head = "HTTP/1.0 307 Temporary Redirect\r\nContent-Length: 0\r\nLocation: ";

// Marks every request the agent passes on, so that the panel's web server never takes a request
// from the portal for one of its own machine's.
constexpr const char *kViaLine = "Via: 1.0 OvtAgent\r\n";

constexpr int kBlock = 16384;
constexpr int kHeadSize = 16384;
constexpr uint32_t kTargetTimeoutMs = 30000; // when the setting names none

int textLength(const char *t) {
    return static_cast<int>(std::strlen(t));
}

int writeRam(void *user, const char *bytes, int n) {
    int handle = static_cast<int>(reinterpret_cast<intptr_t>(user));
    return RA_write(bytes, 1, n, handle);
}

// ---- Answers ----------------------------------------------------------------------------------------

// A staged answer being written: the RAM-disk file behind a writer.
struct Stage {
    int handle = -1;
    char buffer[OVT_WRITER_SIZE];
    AGT_Writer writer;
    bool open() {
        RA_deleteOwned(OVT_RESP_FILE, RA_OWNER_SERVICES);
        handle = RA_openOwned(OVT_RESP_FILE, "wb", RA_OWNER_SERVICES);
        if (handle < 16) {
            if (handle > 0) RA_close(handle);
            handle = -1;
            return false;
        }
        AGT_writerInit(&writer, reinterpret_cast<void *>(static_cast<intptr_t>(handle)), writeRam, buffer, sizeof buffer);
        return true;
    }
    // Closes the file; a file the disk could not take whole is removed.
    bool close() {
        AGT_finish(&writer);
        bool ok = writer.error == 0;
        if (ok) RA_close(handle);
        else RA_closeDelete(handle);
        handle = -1;
        return ok;
    }
};

int stageBytes(const char *a, int n, const char *b = nullptr, int m = 0) {
    Stage s;
    if (!s.open()) return -1;
    AGT_write(&s.writer, a, n);
    if (b && m > 0) AGT_write(&s.writer, b, m);
    return s.close() ? 0 : -1;
}

void answerParts(AGT_Writer *out, const char *a, int n, const char *b, int m) {
    char count[24];
    std::snprintf(count, sizeof count, "%d\n", n + m);
    AGT_writeText(out, count);
    AGT_write(out, a, n);
    if (m > 0) AGT_write(out, b, m);
}

// An error answer: on the tunnel in the direct form, staged in the managed form.
void answerError(OvtAgent_Relay &relay, const char *text) {
    if (relay.managed) stageBytes(text, textLength(text));
    else OvtAgent_answer(relay.out, textLength(text), text);
}

void answerRedirect(OvtAgent_Relay &relay, const char *head, const std::string &location) {
    std::string text = std::string(head) + location + "\r\n\r\n";
    if (relay.managed) stageBytes(text.data(), static_cast<int>(text.size()));
    else OvtAgent_answer(relay.out, static_cast<int>(text.size()), text.c_str());
}

// ---- The request --------------------------------------------------------------------------------------

// The value of a request header (name with its ':'), spaces skipped, up to the line end.
std::string_view requestHeader(const OvtAgent_Request &req, const char *name) {
    std::string_view head(req.head, static_cast<size_t>(req.headLength));
    size_t at = head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < head.size()) {
        size_t start = at + 2;
        size_t end = head.find("\r\n", start);
        if (end == std::string_view::npos || end == start) break;
        std::string_view line = head.substr(start, end - start);
        size_t n = std::strlen(name);
        if (line.size() >= n && STR_equalNNoCase(line.data(), name, static_cast<int>(n))) {
            line.remove_prefix(n);
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
            return line;
        }
        at = end;
    }
    return {};
}

// Relayed requests in the log: all above debug 1; at 1 those that are no value requests (and
// in the managed form only GETs).
bool logRequest(const OvtAgent_Settings &s, std::string_view method, std::string_view line, bool managed) {
    if (s.debug > 1) return true;
    return s.debug == 1 && line.find("cgi-bin") == std::string_view::npos && (!managed || method == "GET");
}

// ---- Forwarding ---------------------------------------------------------------------------------------

// What the target answered, read through a reader on the target's connection.
struct Target {
    AGT_Link link;
    char in[OVT_READER_SIZE];
    AGT_Reader reader;
    char head[kHeadSize];
    int headLength = 0;
    int status = 0;
    const char *body = nullptr;
    int bodyCount = 0;
    int64_t startMs = 0;   // when the relay of this request began
    int64_t timeoutMs = kTargetTimeoutMs;
    int64_t received = 0;  // bytes read from the target
    ~Target() { AGT_close(&link); }
};

// Reads from the target within the request's deadline: the tunnel serves one request at a time,
// so a target that answers slowly or never ends must not hold every other remote user. The head
// is due within one time-out, the body at least OVT_STAGE_LIMIT bytes per further time-out.
int targetRead(void *user, char *buffer, int size) {
    Target &t = *static_cast<Target *>(user);
    t.link.deadlineMs = t.startMs + t.timeoutMs * (1 + t.received / OVT_STAGE_LIMIT);
    const int n = AGT_linkRead(&t.link, buffer, size);
    if (n > 0) t.received += n;
    return n;
}

// Sends the request to the target: the request line with the target path, our Via line, the
// rest of the head, and a POST's body from the tunnel. false when nothing could be sent.
bool sendRequest(OvtAgent_Relay &relay, Target &t, std::string_view method, std::string_view path,
                 std::string_view rest) {
    char buffer[OVT_WRITER_SIZE];
    AGT_Writer w;
    AGT_writerInit(&w, &t.link, AGT_linkWrite, buffer, sizeof buffer);
    std::string line(method);
    line += " /";
    line += path;
    line += ' ';
    size_t eol = rest.find("\r\n");
    if (eol == std::string_view::npos) eol = rest.size();
    line += rest.substr(0, eol);
    line += "\r\n";
    line += kViaLine;
    AGT_write(&w, line.data(), static_cast<int>(line.size()));
    if (eol + 2 <= rest.size()) AGT_write(&w, rest.data() + eol + 2, static_cast<int>(rest.size() - eol - 2));
    OvtAgent_Request &req = *relay.request;
    if (method == "POST" && req.contentLength > 0) {
        char block[kBlock];
        while (req.bodyTaken < req.contentLength && !w.error) {
            int want = static_cast<int>(std::min<int64_t>(sizeof block, req.contentLength - req.bodyTaken));
            int got = AGT_readSome(relay.tunnel, block, want);
            if (got <= 0) break;
            req.bodyTaken += got;
            AGT_write(&w, block, got);
        }
        if (relay.settings->debug > 1) OVTLOG_writeInt(0, "POST: %d bytes\n", static_cast<int>(req.bodyTaken));
    }
    AGT_flush(&w);
    return w.error == 0;
}

// Copies the rest of a known-length body (want bytes) from the target into w; false when the
// target fell short (it closed, failed or timed out first).
bool copyBody(Target &t, AGT_Writer *w, int64_t want, const char *host) {
    char block[kBlock];
    while (want > 0 && !w->error) {
        int got = AGT_readSome(&t.reader, block, static_cast<int>(std::min<int64_t>(sizeof block, want)));
        if (got <= 0) {
            OVTLOG_error(0,
                         t.link.timedOut ? "Failed to read all content from the target, timeout!\n host: %s\n"
                                         : "Failed to read all content from the target!\n host: %s\n",
                         host);
            return false;
        }
        AGT_write(w, block, got);
        want -= got;
    }
    return want == 0;
}

// Stages head and body: a known length, a chunked body (framed anew), or everything until the
// target closes, at most OVT_STAGE_LIMIT bytes. 0 staged, -1 nothing staged (caller answers).
int stageAnswer(Target &t, bool withBody, const char *host) {
    Stage s;
    if (!s.open()) return -1;
    AGT_write(&s.writer, t.head, t.headLength);
    if (withBody) {
        AGT_Reader &r = t.reader;
        if (r.flags & AGT_CHUNKED) AGT_setChunked(&s.writer, 1);
        if (r.flags & AGT_HAS_LENGTH) {
            copyBody(t, &s.writer, r.contentLength, host); // a short body: what arrived is sent
        } else {
            char block[kBlock];
            int64_t total = 0;
            int got;
            while ((got = AGT_readSome(&r, block, sizeof block)) > 0 && !s.writer.error) {
                total += got;
                if (total > OVT_STAGE_LIMIT) {
                    OVTLOG_error(0, "Answer too large to stage!\n host: %s\n", host);
                    RA_closeDelete(s.handle);
                    return -1;
                }
                AGT_write(&s.writer, block, got);
            }
        }
    }
    if (!s.close()) {
        OVTLOG_error(0, "The RAM disk cannot hold the answer!\n host: %s\n", host);
        return -1;
    }
    return 0;
}

// The answer of the target, passed on: 0 staged, 1 answered, OVT_BROKEN.
int passAnswer(OvtAgent_Relay &relay, Target &t, std::string_view method, const char *host) {
    AGT_Reader &r = t.reader;
    const bool withBody = method != "HEAD" && t.status != 204 && t.status != 304;
    if ((r.flags & AGT_CHUNKED) && withBody && !relay.managed) {
        // The head, then the body in chunked coding on the tunnel itself.
        char line[32];
        std::snprintf(line, sizeof line, "%d;CHUNK\n", t.headLength);
        AGT_writeText(relay.out, line);
        AGT_write(relay.out, t.head, t.headLength);
        AGT_flush(relay.out);
        AGT_setChunked(relay.out, 1);
        char block[kBlock];
        int got;
        while ((got = AGT_readSome(&r, block, sizeof block)) > 0 && !relay.out->error)
            AGT_write(relay.out, block, got);
        AGT_finish(relay.out);
        AGT_setChunked(relay.out, 0);
        return 1;
    }
    const int64_t length = (r.flags & AGT_HAS_LENGTH) ? r.contentLength : -1;
    if (t.status > 399 || (t.status != 200 && t.status != 304 && length < 0))
        OVTLOG_error(t.status, "returned by the target: %s\n", host);
    if ((!(r.flags & AGT_CHUNKED) && length < 0 && t.status != 200) || !withBody) {
        // No body to pass (HEAD, 204, 304), or a head of its own (a redirect without length).
        if (relay.managed) return stageBytes(t.head, t.headLength) == 0 ? 0 : -1;
        OvtAgent_answer(relay.out, t.headLength, t.head);
        return 1;
    }
    const int whole = length > 0 && length == t.bodyCount;
    const bool htmlDone = length < 0 && t.bodyCount > 0 && !(r.flags & AGT_CHUNKED) &&
                          STR_findNoCase(t.head, "content-type: text/html") &&
                          std::string_view(t.body, static_cast<size_t>(t.bodyCount)).find("</html>") != std::string_view::npos;
    if ((whole || htmlDone) && !relay.managed) {
        answerParts(relay.out, t.head, t.headLength, t.body, t.bodyCount);
        r.pos = r.size;
        return 1;
    }
    if (length > OVT_STAGE_LIMIT) {
        // Too large to stage: it streams as it arrives.
        if (relay.managed) {
            if (!relay.stream) return -1;
            relay.stream(relay.streamContext, t.head, t.headLength, length, &r);
            return 1;
        }
        char count[24];
        std::snprintf(count, sizeof count, "%lld\n", static_cast<long long>(t.headLength + length));
        AGT_writeText(relay.out, count);
        AGT_write(relay.out, t.head, t.headLength);
        // A body that falls short leaves the tunnel waiting for bytes that never come: the
        // tunnel is closed (and opened anew) rather than read out of step.
        return copyBody(t, relay.out, length, host) ? 1 : OVT_BROKEN;
    }
    if (stageAnswer(t, true, host) == 0) return 0;
    answerError(relay, k502);
    return relay.managed ? 0 : 1;
}

// Whether sent (a request path as a browser sends it) is shown (the path as the list page or the
// redirect of an empty path gives it): a byte of it may come escaped ("%20" for a blank).
bool sentAsShown(std::string_view sent, std::string_view shown) {
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    size_t i = 0, j = 0;
    while (i < sent.size() && j < shown.size()) {
        if (sent[i] == shown[j]) {
            i++, j++;
        } else if (sent[i] == '%' && i + 2 < sent.size() && hex(sent[i + 1]) >= 0 && hex(sent[i + 2]) >= 0 &&
                   hex(sent[i + 1]) * 16 + hex(sent[i + 2]) == static_cast<unsigned char>(shown[j])) {
            i += 3, j++;
        } else {
            return false;
        }
    }
    return i == sent.size() && j == shown.size();
}

// The path the target is asked for. The list page and the redirect of an empty path show the
// target's path as the one rule of what may be shown has it (a page password as "***"): a
// request for that path is one for the target's own path, which the relays file (or the start
// page) holds whole, and which goes as a browser sends it (without its fragment, a blank escaped).
std::string pathToAsk(std::string_view sent, const char *targetUrl, const char *targetPath) {
    const std::string_view own = std::string_view(targetPath).substr(0, std::strcspn(targetPath, "#"));
    std::string shown = MASK_textFrom(targetUrl, size_t(targetPath - targetUrl));
    shown.resize(std::min(shown.size(), shown.find('#')));
    if (shown == own || !sentAsShown(sent, shown)) return std::string(sent);
    std::string out;
    URL_percentEncodeTo(out, std::string(own).c_str(), "\"<>\\^`{|}",
                        URL_PCT_SPACE | URL_PCT_CONTROLS | URL_PCT_NON_ASCII | URL_PCT_UPPER);
    return out;
}

// Forwards the request to target; see OvtAgent_relayRequest for the results.
int forwardToTarget(OvtAgent_Relay &relay, std::string_view rest, const char *targetUrl, std::string_view method) {
    const OvtAgent_Settings &s = *relay.settings;
    // The engine's own reading of the address: the request goes to the server the engine reads
    // its start page from, never behind an '@' of its path or query. No line names more than the
    // host, and that only where the one rule of what may be shown shows it whole (a host that
    // may be a user and a part of a password, as in "http://user:12/34@plc/", is "***").
    AGT_AddressParts parts;
    AGT_splitAddress(targetUrl, std::strlen(targetUrl), &parts);
    const size_t hostLength = parts.hostEnd - parts.host;
    const bool hostShown = MASK_shows(targetUrl, parts.host, parts.hostEnd);
    if (STR_startsWithNoCase("https://", targetUrl)) {
        // Never sent in plain text to a target that asked for TLS.
        const std::string host =
            hostShown ? std::string(targetUrl + parts.host, std::min<size_t>(hostLength, 127)) : "***";
        OVTLOG_error(0, "An https target is not relayed!\n host: %s\n", host.c_str());
        return -501;
    }
    if (!STR_startsWithNoCase("http://", targetUrl)) return -501;
    if (!AGT_authorityIsHostPort(targetUrl)) {
        // No line names it: a part of a password may stand where its host should be.
        OVTLOG_error(0, "The target's address has no host[:port]: not relayed\n", nullptr);
        answerError(relay, k404);
        return -1;
    }
    // The host behind any user part: a start page may name the controller's user, but the
    // portal's users log in themselves.
    if (hostLength > 126) return -2;
    char host[136];
    std::memcpy(host, targetUrl + parts.host, hostLength);
    host[hostLength] = 0;
    const char *targetPath = targetUrl + parts.hostEnd;
    if (*targetPath == '/' || *targetPath == '\\') targetPath++;
    if (!rest.empty() && rest.front() == ' ' && *targetPath && method == "GET") {
        // An empty path asks for the target's own page: the browser is sent there through the portal.
        std::string_view portalHost = requestHeader(*relay.request, "Host:");
        if (portalHost.size() > 127) portalHost = portalHost.substr(0, 127);
        // The portal's users see it: a page password of the target's query stays hidden.
        std::string location =
            "https://" + std::string(portalHost) + "/" + MASK_textFrom(targetUrl, size_t(targetPath - targetUrl));
        answerRedirect(relay, k307Head, location);
        return 1;
    }
    if (s.forwardPort && s.forwardPort != 80) {
        if (char *colon = std::strchr(host, ':')) *colon = 0;
        char port[8];
        std::snprintf(port, sizeof port, ":%hu", s.forwardPort);
        STR_append(host, port, sizeof host);
    }
    if (!host[0]) return -400;
    const char *shown = hostShown ? host : "***";
    size_t sp = rest.find(' ');
    const std::string asked = pathToAsk(rest.substr(0, sp == std::string_view::npos ? rest.size() : sp), targetUrl,
                                        targetPath);
    std::string_view path = asked;
    std::string_view tail = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);

    Target t;
    t.startMs = AGT_nowMs();
    if (s.targetTimeoutMs) t.timeoutMs = s.targetTimeoutMs;
    const int timeoutMs = static_cast<int>(std::min<int64_t>(t.timeoutMs, INT32_MAX));
    if (!AGT_connectText(&t.link, host, 80, timeoutMs)) {
        OVTLOG_error(0, "Unreachable target!\n host: %s\n", shown);
        answerError(relay, k404);
        return -1;
    }
    AGT_setTimeouts(t.link.sock, timeoutMs);
    if (!sendRequest(relay, t, method, path, tail)) {
        OVTLOG_error(0, "Failed to send request on target!\n host: %s\n", shown);
        answerError(relay, k404);
        return -1;
    }
    AGT_readerInit(&t.reader, &t, targetRead, t.in, sizeof t.in);
    t.headLength = AGT_readResponseHead(&t.reader, t.head, sizeof t.head, &t.status, &t.body, &t.bodyCount);
    if (relay.out) AGT_setChunked(relay.out, 0);
    if (t.headLength < 0) {
        // A head that does not end within its buffer is not read on: the gateway's answer.
        OVTLOG_error(0, "The target's answer head is too long!\n host: %s\n", shown);
        answerError(relay, k502);
        return -1;
    }
    if (t.link.timedOut) {
        OVTLOG_error(0, "The target did not answer in time!\n host: %s\n", shown);
        answerError(relay, k504);
        return -1;
    }
    if (t.status == 0) {
        OVTLOG_error(0, "Failed to send request on target!\n host: %s\n", shown);
        answerError(relay, k404);
        return -1;
    }
    return passAnswer(relay, t, method, shown);
}

} // namespace

// ---- Entry -----------------------------------------------------------------------------------------------

int OvtAgent_answer(AGT_Writer *out, int n, const char *text) {
    char count[24];
    std::snprintf(count, sizeof count, "%d\n", n);
    AGT_writeText(out, count);
    if (n > 0) AGT_write(out, text, n);
    return n;
}

int OvtAgent_sendStaged(AGT_Writer *out) {
    int h = RA_openOwned(OVT_RESP_FILE, "rb", RA_OWNER_SERVICES);
    if (h < 16) {
        if (h > 0) RA_close(h);
        return 0;
    }
    char count[24];
    std::snprintf(count, sizeof count, "%lld\n", static_cast<long long>(RA_size(h)));
    AGT_writeText(out, count);
    char block[kBlock];
    int n;
    while (!out->error && (n = RA_read(block, 1, sizeof block, h)) > 0) AGT_write(out, block, n);
    RA_closeDelete(h);
    return 1;
}

int OvtAgent_relayRequest(OvtAgent_Relay &relay) {
    const OvtAgent_Settings &s = *relay.settings;
    OvtAgent_Request &req = *relay.request;
    if (req.tooLong) {
        OVTLOG_error(0, "431 Request head too long!\n", nullptr);
        answerError(relay, k431);
        return -431;
    }
    if (req.badLength) {
        // Its body cannot be told from the tunnel's next lines: refused, and the tunnel opens anew.
        OVTLOG_error(0, "400 Bad Request!\n", nullptr);
        answerError(relay, k400);
        return OVT_BROKEN;
    }
    std::string_view head(req.head, static_cast<size_t>(req.headLength));
    std::string_view line = head.substr(0, head.find("\r\n"));
    size_t sp = head.find(' ');
    if (sp == std::string_view::npos || sp > line.size()) {
        OVTLOG_error(0, "400 Bad Request!\n", nullptr);
        answerError(relay, k400);
        return -400;
    }
    std::string_view method = head.substr(0, sp);
    std::string_view rest = head.substr(sp + 1);
    if (method != "GET" && method != "POST" && method != "HEAD") {
        OVTLOG_error(0, "501 Not Implemented\n", nullptr);
        answerError(relay, k501);
        return -501;
    }
    if (logRequest(s, method, line, relay.managed))
        OVTLOG_write(1, "%s\n", std::string(line.substr(0, line.rfind(' '))).c_str());

    std::string target = s.localTarget;
    std::string_view forward; // the request after the path's first '/'
    std::string_view uri = line.substr(sp + 1); // the request line after the method
    if (uri.substr(0, 7) == "/relay/") {
        std::string_view after = uri.substr(7);
        size_t end = after.find(' ');
        if (end == std::string_view::npos) {
            OVTLOG_error(0, "400 Bad Request!\n", nullptr);
            answerError(relay, k400); // a request line without its protocol
            return -400;
        }
        size_t slash = after.substr(0, end).find('/');
        if (slash == std::string_view::npos) {
            std::string_view number = after.substr(0, end);
            if (number.empty()) {
                if (relay.managed) OVTLOG_write(0, "404 Not Found!\n", nullptr);
                answerError(relay, k404);
                return -404;
            }
            if (relay.managed) answerRedirect(relay, k301Head, "/");
            else OvtAgent_answer(relay.out, textLength(k302), k302);
            return 1;
        }
        std::string name(after.substr(0, slash));
        char value[640];
        if (!OvtAgent_lookupRelay(s.relaysFile, name.c_str(), value, sizeof value)) {
            OVTLOG_error(0, relay.managed ? "404 Undefined name in relay.txt\n" : "Undefined name in relay.txt\n", nullptr);
            answerError(relay, k404);
            return -2;
        }
        if (!STR_startsWithNoCase("http://", value)) {
            OVTLOG_error(0, "501 Not Implemented\n", nullptr);
            answerError(relay, k501);
            return -501;
        }
        if (AGT_hasUserInfo(value)) {
            // The relay passes the portal's requests as they come; it logs in nowhere itself.
            OVTLOG_error(0, "Relay %s: a target with a user and password is not relayed\n", name.c_str());
            answerError(relay, k404);
            return -2;
        }
        if (!AGT_authorityIsHostPort(value)) {
            // Refused before any line names it: its "host" may be a user and part of a password.
            OVTLOG_error(0, "Relay %s: a target whose host is not host[:port] is not relayed\n",
                         name.c_str());
            answerError(relay, k404);
            return -2;
        }
        target = value;
        forward = rest.substr(7 + slash + 1);
    } else {
        size_t slash = rest.find('/');
        forward = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    int r = forwardToTarget(relay, forward, target.c_str(), method);
    switch (r) {
    case -400:
        OVTLOG_error(0, "400 Bad Request!\n", nullptr);
        answerError(relay, k400);
        break;
    case -2:
        OVTLOG_error(0, "Undefined name in relay.txt\n", nullptr);
        answerError(relay, k404);
        break;
    case -501:
        OVTLOG_error(0, "501 Not Implemented\n", nullptr);
        answerError(relay, k501);
        break;
    default: break;
    }
    return r;
}

// ---- Relays file ---------------------------------------------------------------------------------------------

namespace {
// The last line read from the relays file, split at '=' (the agent thread looks up, the host's
// thread may rewrite the file and forget it).
std::mutex g_cacheMutex;
char g_cacheFile[260] = "";
char g_cacheName[640] = "";
char g_cacheValue[640] = "";
} // namespace

void OvtAgent_forgetRelayCache() {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cacheFile[0] = g_cacheName[0] = g_cacheValue[0] = 0;
}

int OvtAgent_lookupRelay(const char *file, const char *name, char *out, int size) {
    if (size > 0) out[0] = 0;
    if (!name || !file || !*file) return 0;
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    if (g_cacheName[0] && STR_equal(name, g_cacheName) && STR_equal(file, g_cacheFile)) {
        STR_copy(out, g_cacheValue, size);
        return 1;
    }
    FILE *f = SYS_fopen(file, "rb");
    if (!f) return 0;
    char line[640];
    int atEnd = 0, found = 0;
    while (!atEnd && !found) {
        int n = SYS_fgetln(f, line, sizeof line, &atEnd);
        if (n <= 0 || line[0] == '#') continue;
        char *eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        if (!STR_equal(line, name)) continue;
        STR_copy(g_cacheFile, file, sizeof g_cacheFile);
        STR_copy(g_cacheName, line, sizeof g_cacheName);
        STR_copy(g_cacheValue, eq + 1, sizeof g_cacheValue);
        STR_copy(out, eq + 1, size);
        found = 1;
    }
    std::fclose(f);
    return found;
}
