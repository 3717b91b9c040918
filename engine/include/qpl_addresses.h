/* qpl_addresses.h - the kinds of address the engine opens (QPL_setURL, page jumps) - C++.
 *
 * One table for the engine and its hosts: the engine refuses an address whose kind it does not
 * serve (page error QPL_PAGE_ERROR_INVALID, "Address not supported!" on screen, never a
 * connection failure), and hosts list the table in their help. Whoever makes the engine serve
 * another kind adds its row here (or sets served to 1), and every host's help follows.
 */
#ifndef QPL_ADDRESSES_H
#define QPL_ADDRESSES_H

#include <cstddef>

struct QPL_AddressKind {
    const char *prefix;  /* scheme and separator, matched without regard to case; "" a local path */
    int served;          /* 1 when this build opens it */
    const char *example;
    const char *what;
};

inline constexpr QPL_AddressKind QPL_ADDRESS_KINDS[] = {
    {"http://", 1, "http://192.168.0.10/Start.html", "a controller's start page over HTTP"},
    {"https://", 1, "https://plc.example/Start.html", "the same over HTTPS (the certificate is verified)"},
    {"vnc:", 1, "vnc://host[:port][/depth[.bits][/password]]", "a remote screen over VNC"},
    {"", 1, "demo-out/Start.html", "a start page in a local folder (an .html file)"},
};

/* The row of an address's kind, or null for a scheme no row names ("ftp://..."). An address
 * without a scheme ("name://" or "vnc:") is a local path. */
inline const QPL_AddressKind *QPL_addressKind(const char *address) {
    if (!address) return nullptr;
    auto startsWith = [](const char *text, const char *prefix) {
        for (; *prefix; ++text, ++prefix) {
            char c = *text;
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (c != *prefix) return false;
        }
        return true;
    };
    for (const QPL_AddressKind &k : QPL_ADDRESS_KINDS)
        if (k.prefix[0] && startsWith(address, k.prefix)) return &k;
    // A scheme: a letter, then letters, digits, '+', '-' or '.', then "://".
    const char *p = address;
    bool scheme = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z');
    while (scheme && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
                      *p == '+' || *p == '-' || *p == '.'))
        ++p;
    if (scheme && p[0] == ':' && p[1] == '/' && p[2] == '/') return nullptr;
    for (const QPL_AddressKind &k : QPL_ADDRESS_KINDS)
        if (!k.prefix[0]) return &k;
    return nullptr;
}

#endif /* QPL_ADDRESSES_H */
