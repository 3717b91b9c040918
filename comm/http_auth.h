// HTTP authentication (Basic and Digest, for the server and a proxy) and the cookie jar.
//
// A challenge (401 or 407) is handed to the operator through the built-in authentication page
// and its "QP_AUTH." containers; the answer becomes an Authorization (or Proxy-Authorization)
// value. Each value, and each cookie, belongs to the origin that asked for it (host and port; this
// client speaks plain http only) and is sent to that origin alone. Digest follows RFC 2617 (MD5,
// qop "auth", a fresh cnonce from the kernel's generator per request, the nonce count never reset).
// Values, cookies and the jar are under one small lock that is never held across I/O.
// Declared elsewhere too: HTTP_ also in comm/http.h, comm/http_target.h. SYS_ also in engine/pointer.h
// and the foundation's platform headers (SYS_makeBasicAuth is here: the values are this client's).
#pragma once

#include <cstdint>
#include <string>

// A parsed challenge line.
struct HTTP_Challenge {
    char scheme[16]; // "Basic", "Digest", or the refused word
    char realm[256];
    char nonce[256];
    char qop[64];
    char algorithm[32];
    char opaque[256];
    char charset[32];
    int stale; // "stale=true"
    int digest; // the challenge asks for Digest
};

// The authentication page's values: the nonce count and the "QP_AUTH." container texts.
struct HTTP_AuthRecord {
    uint32_t nc;
    const char *scheme, *user, *pass, *realm, *nonce, *qop, *uri, *algorithm, *response, *charset, *opaque,
        *cancelEn, *isProxy, *hostname;
};

// ---- Digest, for this client and the web server alike -------------------------------------------------
// The next parameter of a challenge or Authorization list from p ("name=value" or 'name="value"' with
// backslash escapes, apart by commas and blanks): name in lower case, the unquoted value without
// trailing blanks. The text after it; null at the end of the list (of the text or of its line).
const char *HTTP_nextAuthParam(const char *p, std::string &name, std::string &value);
// The response of RFC 2617 (MD5) as 32 lower-case hex digits: with a qop
// MD5(HA1:nonce:nc:cnonce:qop:HA2), else MD5(HA1:nonce:HA2), where HA1 = MD5(user:realm:password)
// and HA2 = MD5(method:uri). nc is the count as sent (8 hex digits); cnonce is read only with a qop.
void HTTP_digestResponse(char out[33], const char *method, const char *uri, const char *user, const char *realm,
                         const char *password, const char *nonce, const char *nc, const char *cnonce,
                         const char *qop);
// The same with SHA-256 (RFC 7616) when sha256 is set: 64 hex digits (size at least 65; else
// out is emptied). The libcurl path answers a kept SHA-256 challenge with it.
void HTTP_digestResponseWith(char *out, int size, int sha256, const char *method, const char *uri, const char *user,
                             const char *realm, const char *password, const char *nonce, const char *nc,
                             const char *cnonce, const char *qop);

// ---- Challenges ------------------------------------------------------------------------------------
// Parses "WWW-Authenticate: Basic realm=..." (or a bare "Digest nonce=..."). 1 when it can be answered
// (Basic, or Digest with a nonce, qop auth or none, algorithm MD5 or none); the scheme is kept either way.
int HTTP_parseChallenge(HTTP_Challenge *out, const char *line);
// A Digest challenge as the libcurl path keeps it: the rules above, and algorithm "SHA-256" taken
// too (out->algorithm then "SHA-256"). 1 for a Digest challenge it can answer.
int HTTP_parseDigestChallenge(HTTP_Challenge *out, const char *line);
int HTTP_parseAuthenticate(HTTP_AuthRecord *record, const char *line); // into the containers; 1 ok
void HTTP_publishAuth(HTTP_AuthRecord *record); // the nonce count and the container texts
// Takes a challenge over for the operator: the "QP_AUTH." containers are filled for the page;
// origin ("host:port" of the connection) is where the answer will be sent. 1 when taken.
int HTTP_onAuthRequired(const char *origin, const char *line, int proxy);
// After a 401 or 407 of the last response: takes its challenge and opens the authentication page
// (dialog 106). 1 when the page was opened.
int HTTP_onAuthStatus(int status);
// Opens the authentication page (dialog 106) for a server's or controller's challenge. Its answer
// goes through the page's system-variable row, never to a login's one-shot handler left behind
// by a login page that was closed unanswered.
void HTTP_openAuthenticationPage();
// The retry rule for a 401 (407 with proxy): with a stored server (proxy) user, prepares the
// answer for the origin (Digest: the credentials go to the page's containers and every request
// line computes the value; Basic: the value is built) and returns 1; 0 when no retry is made
// (no stored user, a refused challenge, or a login form being tried).
int HTTP_prepareCredentialRetry(int status, const char *origin, const char *challengeLine);
// After a load that ran while a login form was tried: on success the page's user and password
// become the stored credentials; the login-form mode ends either way.
void HTTP_endLoginForm(int succeeded);

// ---- Values -----------------------------------------------------------------------------------------
// Builds "Basic " + Base64(user ":" password) in the charset of "QP_AUTH.charset" and keeps it as
// the server's (proxy 0) or proxy's (1) value for the origin of the last challenge (else the
// target host). 1 when kept; 0 when too long (the value is then empty).
int HTTP_basicAuth(int proxy, const char *user, const char *password);
int HTTP_basicValue(char *out, int size, const char *user, const char *password, const char *charset);
// The Digest value for the method code and uri from the page's containers, kept for the origin.
// 1 written; 0 (nothing kept) when a part is missing or the value is too long.
int HTTP_digestAuth(int methodCode, const char *uri);
// The Digest value from explicit parts (cnonce given; nc the nonce count). Length, or 0.
int HTTP_digestValue(char *out, int size, const char *method, const char *uri, const char *user, const char *realm,
                     const char *password, const char *nonce, const char *qop, uint32_t nc, const char *cnonce,
                     const char *opaque);
// The same for algorithm "MD5" (or null/empty) or "SHA-256" (named in the value); 0 for another.
int HTTP_digestValueWith(char *out, int size, const char *algorithm, const char *method, const char *uri,
                         const char *user, const char *realm, const char *password, const char *nonce, const char *qop,
                         uint32_t nc, const char *cnonce, const char *opaque);
// A fresh client nonce for a Digest value: 16 upper-case hex digits of eight random bytes. 1, or 0
// (out empty) when size is below 17 or the kernel gave no bytes.
int HTTP_makeCnonce(char *out, int size);
int HTTP_digestActive(); // the last challenge was Digest: request lines compute a value
// The host's credentials (QPL_setCredentials): "Basic " + Base64 of "user:password" in the ANSI
// code page becomes the server's (proxy 0) or proxy's (1) value, sent from the first request on
// to the target host (the libcurl path sends the proxy's to its proxy), and the login is marked
// as tried (ENG_FLAG_AUTH_SERVER set, ENG_FLAG_AUTH_PROXY cleared) so that a refusal is not
// answered with the same credentials again. User and password are stored in the settings (UTF-8,
// 40 bytes each) in every case. 1 when the value was made; 0 when it would be too long.
int SYS_makeBasicAuth(const char *user, const char *password, int proxy);
int HTTP_hostAuthorization(int proxy); // 1 while a value the host's credentials made is kept
// Copies the value to send to origin for the server (proxy 0) or proxy (1); length, 0 when none.
int HTTP_authorizationFor(int proxy, const char *origin, char *out, int size);
// Computes the Digest value for a request line to origin when Digest is active there. 1 when none
// is needed or it was made, 0 when it could not be made.
int HTTP_digestForRequest(const char *origin, const char *method, const char *uri);
int HTTP_convertCharset(char *out, const char *text, int size, const char *charset); // length
void HTTP_forgetServerAuth(); // not while a login form is tried: Digest off, server value cleared
void HTTP_forgetProxyAuth();
void HTTP_setPagePassword(const char *pwd); // the "pwd=" value taken out of a page URL (secret)

// ---- Cookies -------------------------------------------------------------------------------------------
// The session cookie: a server's becomes the session id; the web server hands one to each browser.
inline constexpr char HTTP_SESSION_COOKIE[] = "KwkSessionId";
// Configured cookies ("cookie" setting, the host's QPL_setCookie) go to the current target host;
// cookies a server sets go to its domain and path.
int HTTP_setCookie(const char *name, const char *value); // 1 kept or changed, 0 ignored
int HTTP_setCookieString(const char *text); // 'name=value; name=value' (the host); pairs taken
// Takes the Set-Cookie lines of a response head from host ("name[:port]") for request path. Count.
int HTTP_parseSetCookie(const char *head, const char *host, const char *path);
// 1 and the value of the cookie name; with a host ("host[:port]"), only one set by that host.
int HTTP_findCookie(const char *name, const char *host, char *out, int size);
// 'name=value; name=value' of the cookies for host and path (256 bytes at most); the length.
int HTTP_buildCookieText(char *out, int size, const char *host, const char *path);
// The jar is emptied and read again from the "cookie" setting on next use. A server's
// HTTP_SESSION_COOKIE becomes the session id (SV_setSessionId), which goes with its cookie.
void HTTP_resetCookies();
