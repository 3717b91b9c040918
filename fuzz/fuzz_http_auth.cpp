// Challenges and cookies come from any web server: the client takes a WWW-Authenticate (or
// Proxy-Authenticate) line over for the authentication page, and the Set-Cookie lines of a head
// into its jar, then builds the Cookie line it would send. The first line of the input is the
// challenge, the whole input the head.
#include "comm/http_auth.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    HTTP_resetCookies();
    const std::string head(reinterpret_cast<const char *>(data), size); // ends in a NUL
    HTTP_Challenge ch;
    HTTP_parseChallenge(&ch, head.c_str());
    // Every text of the challenge is cut to its field, terminated.
    if (strnlen(ch.scheme, sizeof ch.scheme) == sizeof ch.scheme ||
        strnlen(ch.realm, sizeof ch.realm) == sizeof ch.realm ||
        strnlen(ch.nonce, sizeof ch.nonce) == sizeof ch.nonce ||
        strnlen(ch.opaque, sizeof ch.opaque) == sizeof ch.opaque ||
        strnlen(ch.charset, sizeof ch.charset) == sizeof ch.charset)
        __builtin_trap();
    HTTP_onAuthRequired("plc.example.com:8080", head.c_str(), 0);
    HTTP_AuthRecord record{};
    HTTP_parseAuthenticate(&record, head.c_str());
    char value[1024];
    HTTP_digestValue(value, sizeof value, "GET", "/plc/start.htm", "operator", ch.realm, "secret", ch.nonce,
                     ch.qop, 1, "0a4f113b", ch.opaque);
    // The libcurl road keeps a Digest challenge (SHA-256 too) and answers it itself: the value
    // names the algorithm it was made with and ends within its buffer.
    HTTP_Challenge kept;
    if (HTTP_parseDigestChallenge(&kept, head.c_str())) {
        if (strnlen(kept.algorithm, sizeof kept.algorithm) == sizeof kept.algorithm) __builtin_trap();
        const int n = HTTP_digestValueWith(value, sizeof value, kept.algorithm, "GET", "/plc/values.htm", "operator",
                                           kept.realm, "secret", kept.nonce, kept.qop, 2, "0a4f113b", kept.opaque);
        if (n > 0 && strnlen(value, sizeof value) == sizeof value) __builtin_trap();
        if (n > 0 && std::strcmp(kept.algorithm, "SHA-256") == 0 && !std::strstr(value, "algorithm=SHA-256"))
            __builtin_trap();
    }
    char hex[65];
    HTTP_digestResponseWith(hex, sizeof hex, 1, "GET", "/", "operator", ch.realm, "secret", ch.nonce, "00000001",
                            "0a4f113b", ch.qop);
    if (strnlen(hex, sizeof hex) == sizeof hex) __builtin_trap();
    HTTP_forgetServerAuth();

    HTTP_parseSetCookie(head.c_str(), "plc.example.com:8080", "/plc/start.htm?MAIN");
    char cookies[512];
    const int n = HTTP_buildCookieText(cookies, sizeof cookies, "plc.example.com:8080", "/plc/values.htm");
    if (n < 0 || n >= int(sizeof cookies) || std::strlen(cookies) != size_t(n)) __builtin_trap();
    HTTP_buildCookieText(cookies, sizeof cookies, "other.example.com", "/");
    HTTP_findCookie(HTTP_SESSION_COOKIE, nullptr, cookies, sizeof cookies);
    return 0;
}
