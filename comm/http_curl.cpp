// The second HTTP path on libcurl: request rounds, fetch wrappers, uploads and the link layer.
#include "comm/http_curl.h"

#include "comm/cgi.h"
#include "comm/http_auth.h"
#include "comm/http_target.h"
#include "comm/sockets.h"
#include "engine/engine_flags.h"
#include "engine/page_loading.h"
#include "engine/urls.h"
#include "engine/view_addresses.h"
#include "foundation/archive.h"
#include "foundation/host_hooks.h"
#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/platform_time.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/process_points.h"
#include "values/value_access.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr const char *kUserAgent = "Quillpane/V.1.6.51.166"; // "%s/V.%s": program name and version
constexpr int kHeadLimit = 65536;                            // bytes of one response head kept for cookies
// Header lines of one round, interim heads and chunk trailers included: libcurl keeps every line,
// so a server that never ends them would grow memory without bound.
constexpr int64_t kHeaderBytesMax = 256 * 1024;
constexpr int kLoggedRequests = 10;                          // repeated requests logged at most this often
constexpr int kRetryAuth = 1; // a round's result: a kept answer was refused, ask again

// ---- Library set-up and the share of connections, names and TLS sessions ---------------------------------

CURLSH *g_share = nullptr;
std::mutex g_shareLocks[CURL_LOCK_DATA_LAST];
std::once_flag g_setUp;

void shareLock(CURL *, curl_lock_data data, curl_lock_access, void *) {
    g_shareLocks[data].lock();
}
void shareUnlock(CURL *, curl_lock_data data, void *) {
    g_shareLocks[data].unlock();
}

std::atomic<bool> g_isSetUp{false};

void setUp() {
    if (g_isSetUp.load(std::memory_order_acquire)) return; // every request asks
    std::call_once(g_setUp, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        g_share = curl_share_init();
        if (!g_share) return;
        curl_share_setopt(g_share, CURLSHOPT_LOCKFUNC, shareLock);
        curl_share_setopt(g_share, CURLSHOPT_UNLOCKFUNC, shareUnlock);
        curl_share_setopt(g_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(g_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(g_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    });
    g_isSetUp.store(true, std::memory_order_release);
}

// ---- Running transfers (for WI_abort) --------------------------------------------------------------------

struct Running {
    std::atomic<int> aborted{0};
    CURLM *multi = nullptr; // written by the owner only while the run is not registered
};
std::mutex g_runLock;
std::vector<Running *> g_running;

struct Registration {
    Running *run;
    explicit Registration(Running *r) : run(r) {
        std::lock_guard<std::mutex> hold(g_runLock);
        g_running.push_back(run);
    }
    ~Registration() {
        // After this the aborting thread no longer sees the multi handle, so the owner may free it.
        std::lock_guard<std::mutex> hold(g_runLock);
        g_running.erase(std::remove(g_running.begin(), g_running.end(), run), g_running.end());
    }
};

// A cancel of the engine's transfer stands until the engine takes it back: a fetch that tries
// again after it (another round, another path) ends at once rather than running its time-outs.
bool stopRequested(const Running *run) {
    return run->aborted.load() || ENG_hasFlag(ENG_FLAG_STOP) || SOCK_cancelRaised();
}

// ---- Small helpers -----------------------------------------------------------------------------------------

std::atomic<int> g_loggedPosts{0}, g_loggedReads{0}, g_loggedSizes{0};

bool isSuccess(int status) {
    return status == 200 || status == 204 || status == 4000;
}
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
}

// Authority ("host[:port]", user information dropped) and path (up to '?' or '#') of an http(s) URL.
bool splitUrl(const std::string &url, std::string *authority, std::string *path) {
    URL_Authority parts;
    if (!URL_isHttp(url.c_str()) || !URL_splitAuthority(url.c_str(), &parts)) return false;
    std::string a = url.substr(parts.host, parts.hostEnd - parts.host);
    if (a.empty()) return false;
    if (authority) *authority = a;
    if (path) {
        const char *p = url.c_str() + parts.hostEnd;
        std::string full = *p == '/' ? std::string(p, std::strcspn(p, "?#")) : "/";
        *path = full;
    }
    return true;
}

// The URL as libcurl gets it: no user information (credentials never travel in the address) and
// bytes that an address may not hold escaped.
std::string wireUrl(const std::string &url) {
    std::string out;
    URL_Authority parts;
    const bool scheme = URL_stripScheme(url.c_str(), nullptr) && URL_splitAuthority(url.c_str(), &parts);
    std::string tail = scheme ? url.substr(parts.hostEnd) : url;
    if (scheme) out = url.substr(0, parts.start) + url.substr(parts.host, parts.hostEnd - parts.host);
    URL_percentEncodeTo(out, tail.c_str(), "\"<>\\^`{|}",
                        URL_PCT_SPACE | URL_PCT_CONTROLS | URL_PCT_NON_ASCII | URL_PCT_UPPER);
    return out;
}

// The request target of a wire URL as it goes on the request line: path and query.
std::string requestTarget(const std::string &wire) {
    URL_Authority parts;
    if (!URL_stripScheme(wire.c_str(), nullptr) || !URL_splitAuthority(wire.c_str(), &parts)) return "/";
    const char *p = wire.c_str() + parts.hostEnd;
    std::string target(p, std::strcspn(p, "#"));
    if (target.empty() || target[0] != '/') target = "/" + target;
    return target;
}

// The address for the log: password-like values redacted; a quiet request shows no query at all.
void shownUrl(const char *url, int quiet, char *out, int size) {
    LOG_redactUrl(url, out, size);
    if (quiet) {
        char *q = std::strchr(out, '?');
        if (q && q + 5 < out + size) std::strcpy(q, "?***");
    }
}

bool sameOrigin(const std::string &a, const char *b) {
    if (!b || !*b) return false;
    auto norm = [](std::string h) {
        for (char &c : h)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        const size_t close = h[0] == '[' ? h.find(']') : std::string::npos;
        const size_t colon = h.find(':', close == std::string::npos ? 0 : close);
        if (colon == std::string::npos || (close == std::string::npos && h.find(':', colon + 1) != std::string::npos))
            h += ":80";
        return h;
    };
    return norm(a) == norm(b);
}

// Bounded sleep that an abort (WI_abort wakes the registered run's multi handle) and the engine's
// stop end at once; it never outlasts the calling thread's deadline.
void waitSeconds(int seconds, Running *run) {
    CURLM *multi = curl_multi_init();
    if (!multi) return;
    run->multi = multi;
    {
        Registration registered(run);
        const uint32_t end = SYS_tickCount() + uint32_t(seconds) * 1000;
        for (int left; !stopRequested(run) && (left = SOCK_deadlineLeftMs(int(end - SYS_tickCount()))) > 0;)
            curl_multi_poll(multi, nullptr, 0, left, nullptr);
    }
    run->multi = nullptr;
    curl_multi_cleanup(multi);
}

// ---- One round: one request, one answer -------------------------------------------------------------------

struct Round {
    WI_Request *request = nullptr;
    HttpResponseInfo *record = nullptr;
    Running *run = nullptr;
    std::string url, authority, path; // the address of the round and its parts
    bool https = false;
    int storedServer = 0, storedProxy = 0; // stored credentials were offered to the server, the proxy
    bool usedKept = false;                 // the kept answer to the server's challenge was sent
    int64_t contentLength = -1;
    std::string head;        // the last response head
    unsigned char first[3]{}; // the first body bytes (gzip check)
    int firstCount = 0;
    bool refused = false;
    bool headDone = false;
    int64_t headerBytes = 0; // header lines of the round so far
    // The challenges of a 401 and a 407 that libcurl answered itself within this round.
    bool saw401 = false, saw407 = false, basic401 = false, basic407 = false;
    std::string digest401;
    // A status line came after the last request went out: the 401 that libcurl answers itself
    // within a round is no answer to the request that follows it.
    bool lastAnswered = false;
};

// Called before each request of the round goes out, the one after a 401 libcurl answers too.
int onRequest(void *user, char *, char *, int, int) {
    static_cast<Round *>(user)->lastAnswered = false;
    return CURL_PREREQFUNC_OK;
}

size_t onHeader(char *bytes, size_t size, size_t count, void *user) {
    Round *x = static_cast<Round *>(user);
    const size_t n = size * count;
    x->headerBytes += int64_t(n);
    if (x->headerBytes > kHeaderBytesMax) {
        LOG_printInt(0, "HTTP header lines beyond %d bytes refused\n", int(kHeaderBytesMax));
        x->refused = true;
        return 0; // ends the transfer with a write error
    }
    if (n >= 5 && std::strncmp(bytes, "HTTP/", 5) == 0) {
        // An interim head ("100 Continue") answers nothing: the response is the head after it.
        const char *space = static_cast<const char *>(std::memchr(bytes, ' ', n));
        x->lastAnswered = !(space && size_t(space - bytes) + 1 < n && space[1] == '1');
        x->head.clear();
        x->headDone = false;
    }
    WI_takeHeaderLine(x->record, &x->contentLength, bytes, int(std::min<size_t>(n, 0x7fffffff)));
    if (x->head.size() + n <= size_t(kHeadLimit)) x->head.append(bytes, n);
    const bool empty = n <= 2 && (n == 0 || bytes[0] == '\r' || bytes[0] == '\n');
    if (empty && !x->headDone) {
        x->headDone = true;
        if (x->record->status == 401) {
            x->saw401 = true;
            x->basic401 = x->record->basicChallenge[0] != 0;
            x->digest401 = x->record->digestChallenge;
        } else if (x->record->status == 407) {
            x->saw407 = true;
            x->basic407 = x->record->basicChallenge[0] != 0 && !x->record->digestChallenge[0];
        }
        if (isSuccess(x->record->status) && x->request->onLength && x->contentLength >= 0)
            x->request->onLength(x->request, x->contentLength);
    }
    return n;
}

size_t onBody(char *bytes, size_t size, size_t count, void *user) {
    Round *x = static_cast<Round *>(user);
    const size_t n = size * count;
    if (!isSuccess(x->record->status)) return n; // the body of another answer is drained
    for (size_t i = 0; i < n && x->firstCount < 3; i++)
        x->first[x->firstCount++] = static_cast<unsigned char>(bytes[i]);
    WI_Request *r = x->request;
    const int piece = int(std::min<size_t>(n, 0x7fffffff));
    const int taken = r->onData ? r->onData(r, bytes, piece) : WI_appendBody(r, bytes, piece);
    if (taken > 0) r->received += taken;
    if (taken != piece) {
        x->refused = true;
        return 0; // ends the transfer with a write error
    }
    return n;
}

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return stopRequested(static_cast<Round *>(user)->run) ? 1 : 0;
}

// The handles of a round. A thread keeps the pair of its last round for its next one: a value
// poll sends a request or three every cycle, and making the pair anew each time (buffers, the
// multi handle's wake-up sockets) cost more than the request. A kept handle is reset to its
// defaults, so a round sees none of the last one's options, credentials or authentication state;
// connections, names and TLS sessions live in the share either way.
struct KeptPair {
    CURL *easy = nullptr;
    CURLM *multi = nullptr;
    ~KeptPair() {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }
};
thread_local KeptPair t_kept;

struct Easy {
    CURL *easy = nullptr;
    CURLM *multi = nullptr;
    curl_slist *headers = nullptr;
    Easy() {
        // A round within a round (none is known, but it would find the pair taken) makes its own.
        std::swap(easy, t_kept.easy);
        std::swap(multi, t_kept.multi);
        if (easy) curl_easy_reset(easy);
        else easy = curl_easy_init();
        if (!multi) multi = curl_multi_init();
    }
    ~Easy() {
        if (multi && easy) curl_multi_remove_handle(multi, easy);
        curl_slist_free_all(headers);
        if (!t_kept.easy && !t_kept.multi && easy && multi) {
            t_kept.easy = easy;
            t_kept.multi = multi;
            return;
        }
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }
    Easy(const Easy &) = delete;
    Easy &operator=(const Easy &) = delete;
    void header(const std::string &line) {
        if (curl_slist *l = curl_slist_append(headers, line.c_str())) headers = l;
    }
};

long timeoutMs(int32_t setting) {
    return setting > 0 ? long(setting) : 10000L;
}

// What the socket layer would have said of a transfer that found no server (0: not such a
// failure), so that the viewer tells the same reasons on both paths.
int connectionError(CURL *c, CURLcode result) {
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return SOCK_ERR_RESOLVE;
    case CURLE_OPERATION_TIMEDOUT:
        return SOCK_ERR_TIMEDOUT;
    case CURLE_COULDNT_CONNECT: {
        long os = 0;
        curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &os);
        return os ? SOCK_mapError(int(os)) : SOCK_ERR_FAILED;
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return SOCK_ERR_FAILED;
    default:
        return 0;
    }
}

bool isCertificateError(CURLcode c) {
    return c == CURLE_PEER_FAILED_VERIFICATION || c == CURLE_SSL_CACERT_BADFILE ||
           c == CURLE_SSL_PINNEDPUBKEYNOTMATCH || c == CURLE_SSL_CERTPROBLEM || c == CURLE_SSL_ISSUER_ERROR ||
           c == CURLE_SSL_CRL_BADFILE;
}

// Why a certificate was refused, as the socket layer's error says it. Where the settings name a CA
// file, the hint to name one is no help: that file could not be read, or its CA did not sign the
// server's certificate (the chain ends at an issuer it does not hold). Every other refusal (a pin
// that does not match, a name the certificate does not carry, one that expired) keeps the hint
// that names both settings, beside libcurl's own reason in the log.
int certificateRefusal(CURL *c, CURLcode result) {
    if (!QP_Settings.https_ca_file[0]) return SOCK_ERR_CERTIFICATE;
    if (result == CURLE_SSL_CACERT_BADFILE) return SOCK_ERR_CA_FILE_UNREAD;
    if (result != CURLE_PEER_FAILED_VERIFICATION) return SOCK_ERR_CERTIFICATE;
    long verify = X509_V_OK;
    curl_easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &verify);
    switch (verify) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return SOCK_ERR_NOT_BY_CA;
    default:
        return SOCK_ERR_CERTIFICATE;
    }
}

// ---- Authentication kept per origin ----------------------------------------------------------------
// With stored credentials and both schemes allowed, libcurl sends every request first without
// them and answers the 401 (407) that follows: two round trips per poll, and a protected
// controller's log full of refusals. What a server (or the proxy) asked for is kept instead:
// Basic then goes out at once, and a server's Digest answers its kept nonce with the next nonce
// count (a proxy's Digest is still negotiated by libcurl per request). A refusal of a kept answer
// forgets it.

struct KeptAuth {
    std::string origin; // the server's "host:port", or the proxy's address
    bool proxy = false;
    bool digest = false;
    HTTP_Challenge challenge{}; // Digest: realm, nonce, qop, opaque
    uint32_t nc = 0;            // the last nonce count sent
};
std::mutex g_keptLock;
std::vector<KeptAuth> g_kept;

KeptAuth *findKept(const std::string &origin, bool proxy) {
    for (KeptAuth &k : g_kept)
        if (k.proxy == proxy && (proxy ? k.origin == origin : sameOrigin(k.origin, origin.c_str()))) return &k;
    return nullptr;
}

// The scheme an answer used: the challenge of the 401 (407) it answered. A Digest challenge is
// kept whole; nc: the count libcurl sent with that nonce.
void keepAuth(const std::string &origin, bool proxy, const std::string &digestLine, bool basic) {
    HTTP_Challenge ch;
    // SHA-256 too: libcurl answers it, and a kept answer spares the refused probe before each request.
    const bool digest = !digestLine.empty() && HTTP_parseDigestChallenge(&ch, digestLine.c_str());
    if (!digest && !basic) return;
    std::lock_guard<std::mutex> hold(g_keptLock);
    KeptAuth *k = findKept(origin, proxy);
    if (!k) {
        if (g_kept.size() >= 16) g_kept.erase(g_kept.begin());
        g_kept.push_back(KeptAuth{});
        k = &g_kept.back();
    }
    k->origin = origin;
    k->proxy = proxy;
    k->digest = digest;
    if (digest) k->challenge = ch;
    k->nc = 1;
}

void forgetKept(const std::string &origin, bool proxy) {
    std::lock_guard<std::mutex> hold(g_keptLock);
    for (auto it = g_kept.begin(); it != g_kept.end(); ++it)
        if (it->proxy == proxy && (proxy ? it->origin == origin : sameOrigin(it->origin, origin.c_str()))) {
            g_kept.erase(it);
            return;
        }
}

// The scheme kept for origin: 0 none, CURLAUTH_BASIC or CURLAUTH_DIGEST.
long keptScheme(const std::string &origin, bool proxy) {
    std::lock_guard<std::mutex> hold(g_keptLock);
    const KeptAuth *k = findKept(origin, proxy);
    return !k ? 0 : k->digest ? long(CURLAUTH_DIGEST) : long(CURLAUTH_BASIC);
}

// The Digest Authorization value of a request to a server whose challenge is kept: its nonce
// with the next nonce count and a fresh client nonce. false when none could be made.
bool keptDigestValue(const std::string &origin, const char *user, const char *pass, const char *method,
                     const std::string &uri, char *value, int size) {
    HTTP_Challenge ch;
    uint32_t nc;
    {
        std::lock_guard<std::mutex> hold(g_keptLock);
        KeptAuth *k = findKept(origin, false);
        if (!k || !k->digest) return false;
        ch = k->challenge;
        nc = ++k->nc;
    }
    char cnonce[20];
    if (!HTTP_makeCnonce(cnonce, sizeof cnonce)) return false;
    return HTTP_digestValueWith(value, size, ch.algorithm, method, uri.c_str(), user, ch.realm, pass, ch.nonce, ch.qop,
                                nc, cnonce, ch.opaque) > 0;
}

// Credentials of the server for this host: typed on the authentication page or made from the
// host's (a value of the own client's store) while a login is tried, when none are stored or
// while the host's value is kept, else the stored ones; and only when the host is the target's.
// 1 when the stored ones were given (their scheme may be kept).
int setServerCredentials(Easy &e, const std::string &authority, const char *method, const std::string &path,
                         bool *usedKept) {
    char user[40], pass[40];
    CFG_copyCredentials(0, user, pass);
    const bool target = sameOrigin(authority, HTTP_targetHost());
    const bool typed = ENG_hasFlag(ENG_FLAG_AUTH_SERVER) || !user[0] || HTTP_hostAuthorization(0);
    char value[1024];
    int stored = 0;
    *usedKept = false;
    if (typed && HTTP_digestForRequest(authority.c_str(), method, path.c_str()) &&
        HTTP_authorizationFor(0, authority.c_str(), value, sizeof value) > 0) {
        e.header(std::string("Authorization: ") + value);
    } else if (target && user[0]) {
        stored = 1;
        const long kept = keptScheme(authority, false);
        *usedKept = kept != 0;
        if (kept == CURLAUTH_DIGEST && keptDigestValue(authority, user, pass, method, path, value, sizeof value)) {
            e.header(std::string("Authorization: ") + value);
        } else {
            curl_easy_setopt(e.easy, CURLOPT_USERNAME, user);
            curl_easy_setopt(e.easy, CURLOPT_PASSWORD, pass);
            curl_easy_setopt(e.easy, CURLOPT_HTTPAUTH,
                             kept == CURLAUTH_BASIC ? long(CURLAUTH_BASIC) : long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        }
    }
    STR_wipe(value, sizeof value);
    STR_wipe(pass, sizeof pass);
    return stored;
}

// The proxy the platform names for a URL (http_proxy, https_proxy; libcurl reads them itself).
std::string proxyOf(bool https) {
    const char *names[2] = {https ? "https_proxy" : "http_proxy", https ? "HTTPS_PROXY" : nullptr};
    for (const char *name : names)
        if (const char *v = name ? std::getenv(name) : nullptr; v && *v) return v;
    return "";
}

// Its stored credentials go to the proxy alone; a proxy that asked for Basic gets it at once,
// and so does one whose credentials the host gave.
int setProxyCredentials(Easy &e, bool https) {
    char user[40], pass[40];
    CFG_copyCredentials(1, user, pass);
    int stored = 0;
    if (user[0]) {
        stored = 1;
        const long kept = HTTP_hostAuthorization(1) ? long(CURLAUTH_BASIC) : keptScheme(proxyOf(https), true);
        curl_easy_setopt(e.easy, CURLOPT_PROXYUSERNAME, user);
        curl_easy_setopt(e.easy, CURLOPT_PROXYPASSWORD, pass);
        curl_easy_setopt(e.easy, CURLOPT_PROXYAUTH,
                         kept == CURLAUTH_BASIC ? long(CURLAUTH_BASIC) : long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    }
    STR_wipe(pass, sizeof pass);
    return stored;
}

void setTls(Easy &e) {
    curl_easy_setopt(e.easy, CURLOPT_SSL_VERIFYHOST, 2L);
    const bool pinned = QP_Settings.https_pin[0] != 0;
    // A pin is the trust anchor of a controller whose certificate no CA signed: the key must
    // match before a byte is sent. With a CA file as well, both must hold.
    curl_easy_setopt(e.easy, CURLOPT_SSL_VERIFYPEER, pinned && !QP_Settings.https_ca_file[0] ? 0L : 1L);
    if (QP_Settings.https_ca_file[0]) curl_easy_setopt(e.easy, CURLOPT_CAINFO, QP_Settings.https_ca_file);
    if (pinned) curl_easy_setopt(e.easy, CURLOPT_PINNEDPUBLICKEY, QP_Settings.https_pin);
}

const char *methodName(int method) {
    switch (method) {
    case WI_POST: return "POST";
    case WI_HEAD: return "HEAD";
    case WI_PUT: return "PUT";
    case WI_DELETE: return "DELETE";
    default: return "GET";
    }
}

// Sets the handles of e up for one round of x's request to url; x keeps what the round's end
// needs. 0, or a WI_ERR_ code.
int setUpRound(const std::string &url, Easy &e, Round &x) {
    WI_Request *r = x.request;
    x.url = url;
    if (!splitUrl(url, &x.authority, &x.path)) return WI_ERR_READ;
    if (!e.easy || !e.multi) {
        LOG_printStr(0, "Not enough memory to download http page\n", nullptr);
        return WI_ERR_READ;
    }
    const std::string &authority = x.authority, &path = x.path;
    const std::string wire = wireUrl(url);
    const bool https = x.https = STR_startsWithNoCase("https:", url.c_str());
    CURL *c = e.easy;
    curl_easy_setopt(c, CURLOPT_URL, wire.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    if (g_share) curl_easy_setopt(c, CURLOPT_SHARE, g_share);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // An abort during a name lookup leaves libcurl's resolver thread to end on its own: without
    // this libcurl would wait for a name server that does not answer, and QPL_close with it.
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs(QP_Settings.soc_contimeo_ms));
    if (r->fresh) {
        curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    }
    // A transfer that stalls for the receive time-out has failed; a slow, steady one goes on.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, (timeoutMs(QP_Settings.soc_rcvtimeo_ms) + 999) / 1000);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, onRequest);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &x);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
    setTls(e);

    // Cache: this path keeps no cache of its own (the RAM disk is the page cache), so "mfc_http_cache"
    // 0, https, the start page and posts ask every cache on the way to reload.
    if (r->noCache || QP_Settings.mfc_http_cache == 0 || https || HTTP_isStartPageFetch() || r->method == WI_POST) {
        e.header("Pragma: no-cache");
        e.header("Cache-Control: no-cache");
    }
    if (r->soapAction && *r->soapAction) e.header(std::string("SOAPAction: ") + r->soapAction);
    if (r->contentType && *r->contentType) e.header(std::string("Content-Type: ") + r->contentType);
    if (r->referer && *r->referer) e.header(std::string("Referer: ") + r->referer);
    char cookies[256];
    if (HTTP_buildCookieText(cookies, sizeof cookies, authority.c_str(), path.c_str()) > 0)
        curl_easy_setopt(c, CURLOPT_COOKIE, cookies);
    x.storedServer = setServerCredentials(e, authority, methodName(r->method), requestTarget(wire), &x.usedKept);
    x.storedProxy = setProxyCredentials(e, https);

    switch (r->method) {
    case WI_POST:
    case WI_PUT:
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r->body ? r->bodyLength : 0));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, r->body ? r->body : "");
        if (r->method == WI_PUT) curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PUT");
        e.header("Expect:"); // no "100 Continue" round trip
        break;
    case WI_HEAD:
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        break;
    case WI_DELETE:
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    default:
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        break;
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, e.headers);

    return 0;
}

// The end of a round whose transfer ended with result: its answer taken into the record. 0 when
// an answer came (its status in the record), else a WI_ERR_ code.
int endRound(Easy &e, Round &x, CURLcode result) {
    WI_Request *r = x.request;
    HttpResponseInfo *record = x.record;
    const std::string &url = x.url, &authority = x.authority, &path = x.path;
    CURL *c = e.easy;
    STR_copy(r->finalUrl, url.c_str(), sizeof r->finalUrl);
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    long sent = 0;
    curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &sent);
    HTTP_countRound(result == CURLE_OK || sent > 0, code > 0 && x.lastAnswered);

    if (result != CURLE_OK) {
        r->unsent = sent == 0;
        if (isCertificateError(result)) {
            // Never waved through: a controller with its own certificate is named in the settings.
            char shown[1100];
            shownUrl(url.c_str(), r->quiet, shown, sizeof shown);
            const int why = certificateRefusal(c, result);
            LOG_error(0, "Certificate of %s refused: ", shown);
            LOG_printStr(0, "%s\n", curl_easy_strerror(result));
            LOG_printStr(0, "%s\n",
                         why != SOCK_ERR_CERTIFICATE
                             ? WI_certificateHint(why)
                             : "Name the CA that signed it in the setting \"https_ca_file\", or the pin of its "
                               "public key in \"https_pin\"");
            SOCK_setLastError(why);
            return WI_ERR_CERT;
        }
        if (x.refused) return WI_ERR_REFUSED;
        if (const int err = connectionError(c, result)) SOCK_setLastError(err);
        if (result != CURLE_ABORTED_BY_CALLBACK && !stopRequested(x.run) && QP_Settings.debug_level > 0)
            LOG_printStr(0, " libcurl: %s\n", curl_easy_strerror(result));
        return WI_ERR_READ; // includes a body shorter than announced and an abort
    }
    if (code <= 0) return WI_ERR_NO_STATUS;
    record->status = int(code);
    if (code == 401 && x.usedKept) {
        // The kept answer was refused (the nonce expired, the path asks for another scheme):
        // forgotten; the next round asks anew.
        forgetKept(authority, false);
        return kRetryAuth;
    }
    if (code != 401 && code != 407) {
        if (x.storedServer && !x.usedKept && x.saw401) keepAuth(authority, false, x.digest401, x.basic401);
        if (x.storedProxy && x.saw407 && x.basic407) keepAuth(proxyOf(x.https), true, "", true);
    }
    if (x.firstCount == 3 && x.first[0] == 0x1f && x.first[1] == 0x8b && x.first[2] == 0x08) record->gzip = 1;
    if (code >= 200 && code < 400) HTTP_parseSetCookie(x.head.c_str(), authority.c_str(), path.c_str());
    if ((code == 401 || code == 407) && QP_Settings.debug_level > 1) LOG_printInt(0, " HTTP status %d\n", int(code));
    return 0;
}

// Sends one request to url and reads its answer into the record, waiting for it. 0 when an
// answer came (its status in the record), else a WI_ERR_ code.
int oneRound(WI_Request *r, const std::string &url, HttpResponseInfo *record, Running *run) {
    Easy e;
    Round x;
    x.request = r;
    x.record = record;
    x.run = run;
    if (const int failed = setUpRound(url, e, x)) return failed;
    CURLcode result = CURLE_OK;
    {
        run->multi = e.multi;
        Registration registered(run);
        curl_multi_add_handle(e.multi, e.easy);
        int active = 1;
        bool late = false;
        while (active) {
            if (curl_multi_perform(e.multi, &active) != CURLM_OK) break;
            if (!active) break;
            if (stopRequested(run)) break;
            // A value refresh gives its requests a deadline of their own (comm/sockets.h).
            if ((late = SOCK_deadlinePassed())) break;
            curl_multi_poll(e.multi, nullptr, 0, SOCK_deadlineLeftMs(200), nullptr);
        }
        int left = 0;
        result = late ? CURLE_OPERATION_TIMEDOUT : CURLE_ABORTED_BY_CALLBACK;
        while (CURLMsg *m = curl_multi_info_read(e.multi, &left))
            if (m->msg == CURLMSG_DONE) result = m->data.result;
        // run->multi stays as it is: the aborting thread reads it under the lock while the run is
        // registered, and the handle is freed only after the registration ended.
    }
    return endRound(e, x, result);
}

std::string requestUrl(const WI_Request *r) {
    if (r->url) return r->url;
    const char *scheme = ENG_hasFlag(ENG_FLAG_HTTPS) ? "https:" : "http:";
    const char *host = r->host ? r->host : "";
    const char *path = r->path ? r->path : "";
    char out[2048];
    if (r->base && *r->base) {
        const size_t n = std::strlen(r->base);
        std::snprintf(out, sizeof out, r->base[n - 1] == '/' ? "%s//%s/%s%s" : "%s//%s/%s/%s", scheme, host, r->base,
                      path);
    } else {
        std::snprintf(out, sizeof out, "%s//%s/%s", scheme, host, path);
    }
    return out;
}

void logRequest(const WI_Request *r, const std::string &url) {
    if (QP_Settings.debug_level <= 1) return;
    char shown[1100];
    shownUrl(url.c_str(), r->quiet, shown, sizeof shown);
    const char *m = methodName(r->method);
    if (r->method == WI_POST) {
        const bool counted = STR_findNoCase(shown, "cgi-bin/") || STR_findNoCase(shown, "webvisu.htm") ||
                             std::strstr(shown, "WebVisuV3.bin");
        if (counted && g_loggedPosts.fetch_add(1) >= kLoggedRequests) return;
    } else if (r->method == WI_GET && std::strstr(shown, "cgi-bin/ReadFile.")) {
        if (g_loggedReads.fetch_add(1) >= kLoggedRequests) return;
    }
    char line[1200];
    std::snprintf(line, sizeof line, "%s: %s\n", m, shown);
    LOG_printStr(0, "%s", line);
}

} // namespace

// ---- Header lines ---------------------------------------------------------------------------------------------

void WI_takeHeaderLine(HttpResponseInfo *record, int64_t *contentLength, const char *line, int length) {
    if (!record || !line || length <= 0) return;
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) length--;
    // A terminated copy of the line; the short ones (nearly all) stay on the stack.
    char shortLine[512];
    std::string longLine;
    char *text = shortLine;
    if (length < int(sizeof shortLine)) {
        std::memcpy(shortLine, line, size_t(length));
        shortLine[length] = 0;
    } else {
        longLine.assign(line, size_t(length));
        text = longLine.data();
    }
    const size_t size = size_t(length);
    if (size >= 5 && std::memcmp(text, "HTTP/", 5) == 0) {
        // A new response (an interim one, or the next round of an authentication).
        HttpRange *range = record->range;
        *record = HttpResponseInfo{};
        record->range = range;
        if (contentLength) *contentLength = -1;
        int major = 0, minor = 0, status = 0;
        if (HTTP_parseStatusLine(text, int(size), &major, &minor, &status)) {
            record->version = major * 100 + minor;
            record->status = status;
        }
        return;
    }
    const char *colonAt = static_cast<const char *>(std::memchr(text, ':', size));
    if (!colonAt) return;
    const size_t colon = size_t(colonAt - text);
    auto named = [&](const char *name) {
        const size_t n = std::strlen(name);
        return colon == n && STR_equalNNoCase(text, name, int(n));
    };
    size_t v = colon + 1;
    while (v < size && (text[v] == ' ' || text[v] == '\t')) v++;
    const char *value = text + v;
    const size_t valueLength = size - v;
    auto number = [&](int64_t limit, int64_t *out) {
        if (valueLength == 0 || valueLength > 18) return false;
        int64_t n = 0;
        for (size_t i = 0; i < valueLength; i++) {
            const char ch = value[i];
            if (ch < '0' || ch > '9') return false;
            n = n * 10 + (ch - '0');
        }
        if (n > limit) return false;
        *out = n;
        return true;
    };
    const int status = record->status;
    int64_t n = 0;
    if (named("server")) {
        STR_copy(record->server, value, sizeof record->server);
    } else if (named("location") && (isRedirect(status) || status == 201)) {
        STR_copy(record->location, value, sizeof record->location);
    } else if (named("retry-after")) {
        if (number(86400, &n)) record->retryAfter = int32_t(n);
    } else if (named("content-encoding")) {
        if (STR_findNoCase(value, "gzip")) record->gzip = 1;
    } else if (named("content-length")) {
        if (contentLength && number(INT64_C(0x7fffffffffff), &n)) *contentLength = n;
    } else if (named("refresh") && (status == 200 || status == 206)) {
        record->refresh = std::atoi(value);
        if (const char *u = STR_findNoCase(value, "url=")) STR_copy(record->location, u + 4, sizeof record->location);
    } else if (named("accept-ranges") && (status == 200 || status == 206)) {
        record->acceptRanges = valueLength == 0 ? 0 : value[0];
    } else if ((named("www-authenticate") && status == 401) || (named("proxy-authenticate") && status == 407)) {
        char *field = STR_startsWithNoCase("digest", value)  ? record->digestChallenge
                      : STR_startsWithNoCase("basic", value) ? record->basicChallenge
                                                             : nullptr;
        if (field && !field[0]) STR_copy(field, text, sizeof record->digestChallenge);
    }
}

int WI_absoluteLocation(char *out, int size, const char *requestUrl, const char *location) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    if (!requestUrl || !location || !*location) return 0;
    std::string result;
    if (URL_isHttp(location)) {
        result = location;
    } else {
        const char *rest = URL_stripScheme(requestUrl, nullptr);
        if (!rest || !URL_isHttp(requestUrl)) return 0;
        const size_t origin = size_t(rest - requestUrl) + std::strcspn(rest, "/?#");
        if (location[0] == '/' && location[1] == '/') {
            result = std::string(requestUrl, size_t(rest - requestUrl) - 2) + location; // "//host/x": same scheme
        } else if (location[0] == '/') {
            result = std::string(requestUrl, origin) + location; // "%s%s"
        } else {
            std::string dir(requestUrl, origin + std::strcspn(requestUrl + origin, "?#"));
            size_t slash = dir.rfind('/');
            dir = slash != std::string::npos && slash >= origin ? dir.substr(0, slash) : dir;
            result = dir + "/" + location; // "%s/%s"
        }
    }
    if (result.size() + 1 > size_t(size)) return 0;
    STR_copy(out, result.c_str(), size);
    return 1;
}

// ---- Requests ---------------------------------------------------------------------------------------------------

int WI_perform(WI_Request *r) {
    if (!r) return WI_ERR_READ;
    setUp();
    HttpResponseInfo *record = r->response ? r->response : HTTP_lastResponse();
    r->status = r->retryAfter = r->gzip = r->redirected = r->unsent = 0;
    r->received = 0;
    std::string url = requestUrl(r);
    char shown[1100];
    if (!URL_isHttp(url.c_str())) {
        LOG_printStr(0, "Error: can only use URLs beginning with http://\n", nullptr);
        HTTP_clearResponse(record);
        return r->status = WI_ERR_READ;
    }
    Running run;
    int rounds = 0;
    bool askedAgain = false;
    for (;;) {
        HTTP_clearResponse(record);
        int failed = oneRound(r, url, record, &run);
        if (failed == kRetryAuth && !askedAgain) {
            askedAgain = true;
            continue;
        }
        if (failed == kRetryAuth) failed = 0; // its 401 stands
        r->retryAfter = record->retryAfter;
        r->gzip = record->gzip;
        if (failed) return r->status = failed;
        const int status = record->status;
        r->status = status;
        if (isSuccess(status)) return status;
        if (++rounds >= WI_MAX_ROUNDS) {
            if (isRedirect(status)) LOG_errorInt(0, "Too many redirects (%d in a row)\n", WI_MAX_ROUNDS);
            return status;
        }
        if (isRedirect(status)) {
            if (!record->location[0]) {
                LOG_printStr(0, "Error: Site redirects with no new location\n", nullptr);
                return status;
            }
            if (std::strstr(record->location, "?InvalidLogin=true") && HTTP_findCookie("siemens_ad_session", nullptr, nullptr, 0)) {
                // The S7 web server answers a login this way: it succeeded.
                record->status = r->status = 200;
                return 200;
            }
            char next[1024];
            if (!WI_absoluteLocation(next, sizeof next, url.c_str(), record->location)) {
                LOG_printStr(0, "Error: the redirected URL could not be parsed\n", nullptr);
                return status;
            }
            if (!URL_isHttp(next)) {
                LOG_printStr(0, "Error: the redirected URL does not reference a HTTP resource\n", nullptr);
                return status;
            }
            STR_copy(record->location, next, sizeof record->location);
            shownUrl(next, r->quiet, shown, sizeof shown);
            LOG_printStr(0, "Caution: redirected to %s\n", shown);
            // A post, and the start page, are not followed: the viewer opens the location as a page.
            if (r->method == WI_POST || HTTP_isStartPageFetch()) {
                if (r->method == WI_POST) VM_openUrl(next);
                return status;
            }
            url = next;
            r->redirected = 1;
            continue;
        }
        if (status == 503) {
            if (record->retryAfter < 1 || record->retryAfter > 4) return status;
            waitSeconds(record->retryAfter, &run);
            if (stopRequested(&run) || SOCK_deadlinePassed()) return r->status = WI_ERR_READ;
            continue;
        }
        if (status == 401 || status == 407) {
            const bool proxy = status == 407;
            const char *line = record->digestChallenge[0] ? record->digestChallenge : record->basicChallenge;
            std::string authority;
            splitUrl(url, &authority, nullptr);
            if (!proxy) HTTP_forgetServerAuth();
            forgetKept(proxy ? proxyOf(STR_startsWithNoCase("https:", url.c_str())) : authority, proxy);
            // The challenge goes to the authentication page's containers; that page asks the user.
            if (line[0] && sameOrigin(authority, HTTP_targetHost())) HTTP_onAuthRequired(authority.c_str(), line, proxy);
            if (WI_credentialDialog(proxy, r)) continue;
            LOG_error(0, proxy ? "Proxy authentication is required\n" : "Access to the secured http site is denied!\n",
                      nullptr);
            return status;
        }
        return status;
    }
}

// ---- Requests that do not wait -----------------------------------------------------------------------------

struct WI_Transfer {
    Running run;
    Easy easy;
    Round round;
    bool done = false;
};

namespace {

// A transfer that ended (result), or was ended: its answer into its record.
void finishTransfer(WI_Transfer *t, CURLcode result) {
    WI_Request *r = t->round.request;
    // It runs between the thread's own requests: their last socket error stays as they left it.
    const int saved = SOCK_lastError();
    int failed = endRound(t->easy, t->round, result);
    SOCK_setLastError(saved);
    if (failed == kRetryAuth) failed = 0; // its 401 stands
    r->retryAfter = t->round.record->retryAfter;
    r->gzip = t->round.record->gzip;
    r->status = failed ? failed : t->round.record->status;
    t->done = true;
}

} // namespace

WI_Transfer *WI_begin(WI_Request *r) {
    if (!r) return nullptr;
    setUp();
    HttpResponseInfo *record = r->response ? r->response : HTTP_lastResponse();
    r->status = r->retryAfter = r->gzip = r->redirected = r->unsent = 0;
    r->received = 0;
    HTTP_clearResponse(record);
    const std::string url = requestUrl(r);
    if (!URL_isHttp(url.c_str())) {
        r->status = WI_ERR_READ;
        return nullptr;
    }
    auto *t = new (std::nothrow) WI_Transfer;
    if (!t) {
        r->status = WI_ERR_READ;
        return nullptr;
    }
    t->round.request = r;
    t->round.record = record;
    t->round.run = &t->run;
    int failed = setUpRound(url, t->easy, t->round);
    if (!failed && curl_multi_add_handle(t->easy.multi, t->easy.easy) != CURLM_OK) failed = WI_ERR_READ;
    if (failed) {
        r->status = failed;
        delete t;
        return nullptr;
    }
    return t;
}

int WI_step(WI_Transfer *t) {
    if (!t || t->done) return 1;
    int active = 0;
    const bool broken = curl_multi_perform(t->easy.multi, &active) != CURLM_OK;
    if (!broken && active && !stopRequested(&t->run)) return 0;
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    int left = 0;
    while (CURLMsg *m = curl_multi_info_read(t->easy.multi, &left))
        if (m->msg == CURLMSG_DONE) result = m->data.result;
    finishTransfer(t, result);
    return 1;
}

void WI_end(WI_Transfer *t) {
    if (!t) return;
    if (!t->done) {
        t->run.aborted = 1; // told as an abort, never logged as a failure of its own
        finishTransfer(t, CURLE_ABORTED_BY_CALLBACK);
    }
    delete t;
}

int WI_run(WI_Request *r) {
    if (!r) return 0;
    const std::string url = requestUrl(r);
    logRequest(r, url);
    const int status = WI_perform(r);
    if (QP_Settings.debug_level > 1 && isSuccess(status) && g_loggedSizes.fetch_add(1) < kLoggedRequests)
        LOG_printInt(0, "  %d bytes\n", int(std::min<int64_t>(r->received, 0x7fffffff)));
    if (r->method == WI_GET && (r->redirected || (isSuccess(status) && HTTP_isStartPageFetch())))
        VM_setTargetFromUrl(r->finalUrl);
    if (isSuccess(status)) return 1;
    char shown[1100];
    shownUrl(url.c_str(), r->quiet, shown, sizeof shown);
    LOG_printInt(0, "Error %d: ", status);
    LOG_printStr(0, "Failed to load %s\n", shown);
    return 0;
}

int WI_execute(WI_Request *r, int *status) {
    const int ok = WI_run(r);
    if (status) *status = r ? r->status : WI_ERR_READ;
    if (r && r->response && r->response != HTTP_lastResponse()) {
        HttpResponseInfo *shared = HTTP_lastResponse();
        shared->status = r->status > 0 ? r->status : 0;
        shared->retryAfter = r->retryAfter;
        shared->gzip = r->gzip;
    }
    return ok ? 0 : -1;
}

int WI_request(WI_Request *r) {
    int status = 0;
    const int result = WI_execute(r, &status);
    WI_releaseRequest(r);
    return result;
}

void WI_releaseRequest(WI_Request *r) {
    if (!r) return;
    if (r->onComplete) r->onComplete(r);
    if (r->onRelease) r->onRelease(r);
    std::free(r->data);
    r->data = nullptr;
    r->dataLength = r->dataCapacity = 0;
}

int WI_appendBody(WI_Request *r, const char *bytes, int n) {
    if (!r || !bytes || n < 0) return 0;
    const int64_t limit = r->maxBody > 0 ? r->maxBody : WI_MAX_BODY;
    if (r->dataLength + n > limit) {
        LOG_printInt(0, "HTTP reply larger than %d bytes refused\n", int(std::min<int64_t>(limit, 0x7fffffff)));
        return 0;
    }
    if (r->dataLength + n + 1 > r->dataCapacity) {
        int64_t capacity = std::max<int64_t>(r->dataCapacity * 2, 4096);
        while (capacity < r->dataLength + n + 1) capacity *= 2;
        capacity = std::min<int64_t>(capacity, limit + 1);
        char *grown = static_cast<char *>(std::realloc(r->data, size_t(capacity)));
        if (!grown) {
            LOG_printInt(0, "Out of memory in system heap, malloc(%u)!\n", int(capacity));
            return 0;
        }
        r->data = grown;
        r->dataCapacity = capacity;
    }
    std::memcpy(r->data + r->dataLength, bytes, size_t(n));
    r->dataLength += n;
    r->data[r->dataLength] = 0;
    return n;
}

void WI_setUp() {
    setUp();
}

void WI_abort() {
    bool any = false;
    {
        std::lock_guard<std::mutex> hold(g_runLock);
        for (Running *run : g_running) {
            run->aborted = 1;
            if (run->multi) curl_multi_wakeup(run->multi);
            any = true;
        }
    }
    if (any) SYS_sleep(100);
}

// ---- Fetch wrappers ------------------------------------------------------------------------------------------

char *WI_fetch(const char *url, int *length, int *result, int *status, HttpResponseInfo *record) {
    if (length) *length = 0;
    if (result) *result = -1;
    if (status) *status = 0;
    if (!url) return nullptr;
    WI_Request r;
    r.url = url;
    r.response = record;
    const int ok = WI_run(&r);
    if (status) *status = r.status;
    if (!ok) {
        std::free(r.data);
        return nullptr;
    }
    if (!r.data) r.data = static_cast<char *>(std::calloc(1, 1));
    if (length) *length = int(r.dataLength);
    if (result) *result = r.data ? 0 : -1;
    return r.data;
}

char *WI_get(const char *url, int *length, int *result, int *status) {
    return WI_fetch(url, length, result, status, nullptr);
}

namespace {

// A body on its way into a RAM-disk file; a gzip body goes to "<name>.gz" first.
struct RamTarget {
    const char *name;
    std::string gzName;
    int handle = -1;
    bool gz = false;
    bool failed = false;
    unsigned char head[3]{};
    int headCount = 0;
};

} // namespace

int WI_getToRamDisk(const char *url, const char *localName, HttpResponseInfo *record, int *status) {
    if (status) *status = 0;
    if (!url || !localName || !*localName) return 0;
    RamTarget target;
    target.name = localName;
    WI_Request r;
    r.url = url;
    r.response = record;
    r.user = &target;
    r.onData = [](WI_Request *req, const char *bytes, int n) -> int {
        RamTarget *t = static_cast<RamTarget *>(req->user);
        if (t->handle >= 0) return RA_write(bytes, 1, n, t->handle) == n ? n : (t->failed = true, 0);
        // Gather the first three bytes; they decide between the file and its ".gz" copy.
        int used = 0;
        while (t->headCount < 3 && used < n) t->head[t->headCount++] = static_cast<unsigned char>(bytes[used++]);
        if (t->headCount < 3) return n;
        t->gz = t->head[0] == 0x1f && t->head[1] == 0x8b && t->head[2] == 0x08;
        t->gzName = std::string(t->name) + ".gz";
        t->handle = RA_open(t->gz ? t->gzName.c_str() : t->name, "wb");
        if (t->handle < 0 || RA_write(t->head, 1, 3, t->handle) != 3 ||
            (n > used && RA_write(bytes + used, 1, n - used, t->handle) != n - used)) {
            t->failed = true;
            return 0;
        }
        return n;
    };
    const int ok = WI_run(&r);
    if (status) *status = r.status;
    if (target.handle < 0 && ok && !target.failed) {
        // Fewer than three bytes (or none): written as they are.
        target.handle = RA_open(localName, "wb");
        if (target.handle < 0 || (target.headCount && RA_write(target.head, 1, target.headCount, target.handle) !=
                                                          target.headCount))
            target.failed = true;
    }
    if (target.handle >= 0) RA_close(target.handle);
    if (!ok || target.failed) {
        if (target.failed && QP_Settings.debug_level > 0) LOG_printStr(0, "RAM disk: %s not written\n", localName);
        RA_delete(target.gz ? target.gzName.c_str() : localName);
        return 0;
    }
    if (target.gz) {
        const int z = GZ_decompressFile(target.gzName.c_str(), localName);
        RA_delete(target.gzName.c_str());
        if (z != 0) {
            LOG_printStr(0, "Decompression of '%s' failed!\n", localName);
            RA_delete(localName);
            return 0;
        }
    }
    return 1;
}

namespace {

// Downloads url into fp, the temporary in folder (committed or removed here). 0 when the whole
// body came with status 200 and replaced name; else the status of another answer, a WI_ERR_ code
// (WI_ERR_READ: no connection, a body cut short), or -1 for a write or replace that failed.
// libcurl tells a body shorter than its "Content-Length:" or its chunks (CURLE_PARTIAL_FILE) and
// a connection reset in it (CURLE_RECV_ERROR) as failures of the run, whatever status the head
// carried; a body that the server ends by closing the connection without announcing its length
// cannot be told from a whole one.
int downloadInto(const char *url, FILE *fp, int folder, const char *temporary, const char *name) {
    WI_Request r;
    r.url = url;
    r.user = fp;
    r.onData = [](WI_Request *req, const char *bytes, int n) -> int {
        return std::fwrite(bytes, 1, size_t(n), static_cast<FILE *>(req->user)) == size_t(n) ? n : 0;
    };
    const bool whole = WI_run(&r) != 0 && r.status == 200;
    if (SYS_commitTemporaryAt(fp, folder, temporary, name, whole) && whole) return 0;
    return r.status != 0 && r.status != 200 ? r.status : -1;
}

// Posts the bytes of fp (closed here) to the controller as uploadName.
int uploadFrom(FILE *fp, const char *path, const char *uploadName) {
    if (!fp) {
        LOG_printStr(0, "Upload: cannot read %s\n", path);
        return 0;
    }
    std::string body;
    char piece[65536];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, fp)) > 0) {
        if (body.size() + n > size_t(WI_MAX_BODY)) {
            std::fclose(fp);
            LOG_printStr(0, "Upload: %s is too large\n", path);
            return 0;
        }
        body.append(piece, n);
    }
    // A read that failed part way (a folder, an I/O error) is no file's content.
    const bool readFailed = std::ferror(fp) != 0;
    std::fclose(fp);
    if (readFailed) {
        LOG_printStr(0, "Upload: cannot read %s\n", path);
        return 0;
    }
    const char *name = uploadName && *uploadName ? uploadName : nullptr;
    if (!name) {
        name = path;
        for (const char *p = path; *p; p++)
            if (*p == '/' || *p == '\\') name = p + 1;
    }
    if (!*name) {
        LOG_printStr(0, "Upload: no name to upload %s as\n", path);
        return 0;
    }
    char url[2048];
    if (!KLHTTP_makeUrl(url, sizeof url, name)) return 0;
    WI_Request r;
    r.url = url;
    r.method = WI_POST;
    r.kind = CGI_UPLOAD;
    r.body = body.data();
    r.bodyLength = int(body.size());
    r.contentType = "unknown/unknown";
    WI_run(&r);
    WI_releaseRequest(&r);
    return r.status == 200 ? 1 : 0;
}

} // namespace

int WI_downloadToFile(const char *url, const char *path) {
    if (!url || !path || !*path) return -1;
    char absolute[SYS_PATH_SIZE], native[SYS_PATH_SIZE];
    SYS_makeAbsPath(absolute, path);
    if (!SYS_nativePath(native, sizeof native, absolute)) return -1;
    std::string target = native;
    // A link is written through, as an open of its name would: the file it names (made when
    // there is none) takes the download, and the link stays.
    struct stat st {};
    for (int depth = 0; lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode); depth++) {
        char link[SYS_PATH_SIZE];
        const ssize_t n = depth < 40 ? readlink(target.c_str(), link, sizeof link - 1) : -1;
        if (n <= 0 || n >= ssize_t(sizeof link) - 1) return -1;
        link[n] = 0;
        target = link[0] == '/' ? std::string(link) : target.substr(0, target.rfind('/') + 1) + link;
    }
    const size_t slash = target.rfind('/');
    if (slash == std::string::npos || slash + 1 == target.size()) return -1;
    const int folder = open(slash == 0 ? "/" : target.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return -1;
    const int result = WI_downloadIntoFolder(url, folder, target.c_str() + slash + 1);
    close(folder);
    return result;
}

int WI_downloadIntoFolder(const char *url, int folder, const char *name) {
    if (!url || folder < 0 || !name || !*name || std::strchr(name, '/')) return -1;
    if (!SYS_isReplaceableAt(folder, name)) {
        LOG_printStr(0, "Download: %s is no file that may be replaced\n", name);
        return -1;
    }
    char temporary[64];
    FILE *fp = SYS_openTemporaryAt(folder, name, 0666, SYS_TEMP_UNIQUE | SYS_TEMP_TARGET_MODE, temporary,
                                   sizeof temporary);
    return fp ? downloadInto(url, fp, folder, temporary, name) : -1;
}

int WI_uploadFile(const char *path, const char *uploadName) {
    if (!path || !*path) return 0;
    return uploadFrom(SYS_fopen(path, "rb"), path, uploadName);
}

int WI_uploadDescriptor(int fd, const char *shownPath, const char *uploadName) {
    if (fd < 0) return 0;
    const int own = dup(fd);
    FILE *fp = own >= 0 ? fdopen(own, "rb") : nullptr;
    if (!fp && own >= 0) close(own);
    if (fp) std::rewind(fp);
    return uploadFrom(fp, shownPath ? shownPath : "", uploadName);
}

int WI_uploadChosenFile(const char *target) {
    if (PPO_accessMode() == 0) return 0; // only a controller takes uploads
    char path[1024];
    if (!HOST_openFile(path, sizeof path, "*.*", nullptr)) return 0;
    return WI_uploadFile(path, target);
}

// ---- Cookies, credentials, errors ---------------------------------------------------------------------------

int WI_credentialDialog(int, WI_Request *) {
    return 0;
}

const char *WI_certificateHint(int socketError) {
    switch (socketError) {
    case SOCK_ERR_CA_FILE_UNREAD:
        return "the file named in https_ca_file could not be read";
    case SOCK_ERR_NOT_BY_CA:
        return "not signed by the CA named in https_ca_file";
    default:
        return "name its CA in https_ca_file, or its pin in https_pin";
    }
}

// ---- Link layer --------------------------------------------------------------------------------------------

namespace {

std::mutex g_postLock;
std::string g_postData;
int g_postStatus = 0;
int g_emptyAnswers = 0;

} // namespace

int KLHTTP_makeUrl(char *out, int size, const char *path) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    if (!path) return 0;
    if (URL_isHttp(path)) {
        if (std::strlen(path) + 1 > size_t(size)) return 0;
        STR_copy(out, path, size);
        return int(std::strlen(out));
    }
    const bool cgi = STR_startsWith("cgi-bin/", path) || STR_startsWith("__S7Sys/", path) || STR_equal(path, "plcpost");
    const int n = URL_buildFromPath(out, size, cgi ? VM_getCgiRoot() : nullptr, path);
    return n > 0 && n < size ? n : 0;
}

int KLHTTP_lastPost(int *length, const char **data) {
    std::lock_guard<std::mutex> hold(g_postLock);
    if (length) *length = int(g_postData.size());
    if (data) *data = g_postData.c_str();
    return g_postStatus;
}

void KLHTTP_receiveData(WI_Request *r, HttpResponseInfo *) {
    if (!r) return;
    const int kind = r->kind;
    if (r->status == 200 && r->data && r->dataLength > 0) {
        if (r->out && r->outSize > 0) {
            const int n = int(std::min<int64_t>(r->dataLength, r->outSize - 1));
            std::memcpy(r->out, r->data, size_t(n));
            r->out[n] = 0;
        }
        if (kind == CGI_READ_TIMESTAMP) PPO_setValuesValid(1);
    } else if (r->status == 200) {
        g_emptyAnswers++;
    } else {
        LOG_printInt(0, "KLHTTP_receiveData() status: %d\n", r->status);
    }
}

namespace {

void receiveDone(WI_Request *r) {
    KLHTTP_receiveData(r, r->response);
}

void keepPostDone(WI_Request *r) {
    std::lock_guard<std::mutex> hold(g_postLock);
    g_postStatus = r->status;
    g_postData.assign(r->data ? r->data : "", size_t(r->data ? r->dataLength : 0));
}

void collectDone(WI_Request *r) {
    if (!r->out || r->outSize <= 0) return;
    const int n = r->status == 200 && r->data ? int(std::min<int64_t>(r->dataLength, r->outSize - 1)) : 0;
    if (n > 0) std::memcpy(r->out, r->data, size_t(n));
    r->out[n] = 0;
}

} // namespace

int KLHTTP_sendHttpPostRequestWithBody(int kind, const char *path, const char *body, int bodyLength,
                                       const char *contentType, char *out, int outSize) {
    if (kind == CGI_READ_TIMESTAMP || kind < CGI_ITEM_LIST || kind > CGI_POST_COLLECT) {
        LOG_echo("Unknown action (%d) in KLHTTP_sendHttpPostRequestWithBody()\n", kind);
        return -1;
    }
    char url[2048];
    if (!path || !KLHTTP_makeUrl(url, sizeof url, path)) return -1;
    WI_Request r;
    r.url = url;
    r.kind = kind;
    r.method = WI_POST;
    r.body = body;
    r.bodyLength = body ? bodyLength : 0;
    r.contentType = contentType;
    r.out = out;
    r.outSize = outSize;
    r.maxBody = out && outSize > 0 ? outSize : WI_MAX_BODY;
    r.onComplete = kind == CGI_ORDER_POST || kind == CGI_POST_COLLECT ? collectDone
                   : kind == CGI_FORM_POST                             ? keepPostDone
                                                                       : receiveDone;
    return WI_request(&r);
}

int KLHTTP_postForm(const char *body, int *status, const char *path) {
    const int result = KLHTTP_sendHttpPostRequestWithBody(CGI_FORM_POST, path, body,
                                                          body ? int(std::strlen(body)) : 0,
                                                          "application/x-www-form-urlencoded", nullptr, 0);
    const int s = KLHTTP_lastPost(nullptr, nullptr);
    if (status) *status = s;
    return result == 0 && s == 200 ? 1 : 0;
}

int KLHTTP_postOrder(const char *path, const char *body, int *status) {
    const int result = KLHTTP_sendHttpPostRequestWithBody(CGI_FORM_POST, path, body,
                                                          body ? int(std::strlen(body)) : 0,
                                                          "application/x-www-form-urlencoded", nullptr, 0);
    int length = 0;
    const int s = KLHTTP_lastPost(&length, nullptr);
    if (status) *status = s;
    return result == 0 && s == 200 && length == 5 ? 1 : 0;
}
