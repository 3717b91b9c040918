// Target host of the own HTTP client, address texts, URL encoders, method names, request log.
//
// The view manager sets the target host from the URL of the page being opened; every request of
// the own client to the controller goes there. Engine thread (the texts are plain buffers).
// Declared elsewhere too: HTTP_ also in comm/http.h, comm/http_auth.h; URL_ also in
// engine/engine.h, engine/operands.h, engine/urls.h, engine/view_addresses.h, foundation/strings.h.
#pragma once

#include <cstdint>
#include <netinet/in.h>

// A resolved address: family 4 (ipv4 in network order) or 6 (ipv6 with its scope), 0 none.
struct HTTP_Address {
    int family;
    uint32_t ipv4;
    sockaddr_in6 ipv6;
};

// ---- Target host ----------------------------------------------------------------------------------
// Resolves and stores the host ("name", "name:port", "1.2.3.4:81", "[v6]:port"). Empty host: the
// client forgets its target and returns 0; an unresolvable host sets the last socket error to -10
// and returns 0. A new host forgets the server's Authorization value (not while a login is tried).
int HTTP_setTargetHost(const char *host);
const char *HTTP_targetHost();    // the host text as given, else the address text ("" when none)
const char *HTTP_targetAddress(); // the bracketed host for IPv6 literals, else the address text
void HTTP_setTargetPath(const char *path); // path part of the new target (kept beside the host)
// Writes the address text of host into out (48 bytes: "a.b.c.d[:port]", "[v6][:port]"; the port
// only when not 80). Returns the IPv4 address (network order), 0 for IPv6, -1 on failure.
int64_t HTTP_resolveHost(char *out, const char *host);
// Parses "[v6]:port", "host:port" or "host" (port 80): literals as IPv6, then IPv4, else the name
// is resolved for stream sockets, an IPv4 answer preferred. 4, 6, or 0 (logged) on failure.
int HTTP_parseHost(const char *host, HTTP_Address *out, uint16_t *port);

// ---- URL encoders (in place within size bytes) ----------------------------------------------------
// Each returns the new length, or -1 when the encoded text would not fit: the text is then left
// as it was and the caller refuses the request.
int URL_escapeChar(char *text, int size, char c);       // every c -> "%xx" (lower-case hex)
int URL_escapeNonPrintable(char *text, int size);      // bytes outside 32..126 -> "%xx"
// CODESYS V3 targets (option "encodeSpecialChar") outside "cgi-bin/": escapes % / \ = ? & ; # and,
// unless keepPlus, '+'; then blanks and non-printable bytes (spacesOnly: only those). Otherwise
// blanks become '+'.
int URL_encode(char *text, int size, int keepPlus, int spacesOnly);
int URL_encodeComponent(char *text, int size); // the special set with '+', blanks, non-printable
int URL_encodeSpaces(char *text, int size);    // blanks and non-printable bytes
int URL_encodeFormValue(char *text, int size); // % / \ = ? & + # escaped, blanks -> '+'

// ---- Method names and the request log --------------------------------------------------------------
const char *HTTP_methodName(int code); // 1 GET, 2 POST, 3 HEAD, 4 PUT, 5 DELETE, 6 LINK; else null
int HTTP_methodCode(const char *name); // the first five back (exact case); else 0
// Logs "label: http://address[:port]/path" with the path between the first two blanks of the
// request line, password-like query values redacted. A null address takes the target host.
void HTTP_logRequest(const char *address, unsigned port, const char *request, const char *label);
// What the request log shows of this thread's requests: 0 all, bit 0 the path without its query
// (requests that carry written values), bit 1 only the first ten value reads since the count was
// reset. HTTP_request sets it from its exchange.
constexpr int HTTP_LOG_HIDE_QUERY = 1, HTTP_LOG_FIRST_TEN = 2;
void HTTP_setRequestLogMode(int mode);
int HTTP_requestLogMode();
int HTTP_takeRequestLogTurn(); // 1 when a counted request may be logged (the first ten)
void HTTP_resetRequestLogCount();

// ---- Test hooks: observers and stand-ins for the tests, no engine caller -------------------
// names (not literals) go to this resolver instead of the system's; 4 or 6 filled,
// 0 unknown. Null restores the system's.
void HTTP_setNameResolver(int (*resolve)(const char *name, HTTP_Address *out));
