// What the engine itself reads from a text it is given as an address: the password of a user
// part, the page password, an S7 login's "password=" (VM_readUrlSecrets, the reading VM_parseUrl
// takes them by), a remote screen's password (the VNC session's own cut), and the host it
// connects to. The fuzz targets hold the rule of what may be shown against it.
#pragma once

#include "comm/vnc.h"
#include "engine/urls.h"
#include "engine/view_addresses.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace fuzz {

// Traps unless hidden (the rule's verdict on each byte of text) hides every byte the engine reads
// as a secret of text, and (with hosts) shows every byte of a host[:port] it connects to.
inline void checkAgainstEngine(const std::string &text, const std::vector<bool> &hidden, bool hosts = true) {
    VM_UrlSecrets read;
    if (VM_readUrlSecrets(text.c_str(), &read)) {
        for (const VM_Span &secret : {read.password, read.pagePassword, read.loginPassword})
            for (size_t k = secret.begin; k < secret.end; k++)
                if (!hidden[k]) __builtin_trap();
        if (hosts && URL_isHostPort(std::string_view(text).substr(read.host.begin, read.host.end - read.host.begin)))
            for (size_t k = read.host.begin; k < read.host.end; k++)
                if (hidden[k]) __builtin_trap();
    }
    if (text.size() >= 4 && strncasecmp(text.c_str(), "vnc:", 4) == 0) {
        std::vector<char> address(text.begin(), text.end());
        address.push_back(0);
        if (vnc_stripPassword(address.data()))
            for (size_t k = std::strlen(address.data()) + 1; k < text.size(); k++)
                if (!hidden[k]) __builtin_trap();
    }
}

// How many times the secret marker stands whole in what the engine reads as a secret of text.
inline size_t engineSecretMarkers(const std::string &text, const char *marker) {
    std::vector<bool> secret(text.size(), false);
    VM_UrlSecrets read;
    if (VM_readUrlSecrets(text.c_str(), &read))
        for (const VM_Span &s : {read.password, read.pagePassword, read.loginPassword})
            for (size_t k = s.begin; k < s.end; k++) secret[k] = true;
    size_t n = 0;
    const size_t length = std::strlen(marker);
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        bool whole = true;
        for (size_t k = at; k < at + length; k++) whole = whole && secret[k];
        n += whole;
    }
    return n;
}

} // namespace fuzz
