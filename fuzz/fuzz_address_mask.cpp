// What of an address may be shown is decided by one rule (foundation/address_mask.h), which every
// log line, the failed-load screen, qphost and the agent apply to texts that come from users,
// pages, controllers and portals. Feed arbitrary bytes as such a text and check:
//  - the rule hides exactly what a plain reading of it hides, each piece found on its own (the
//    one-pass reading keeps scans and skips that a plain reading does without);
//  - the secret marker "Zq7Xw" never comes out of LOG_redactUrl or the agent's mask where the
//    plain reading hides it (it may where the input also shows it elsewhere);
//  - it hides every byte the engine itself reads as a secret of the text given as an address (a
//    user part's password, the page password, an S7 login's "password=", a remote screen's
//    password) and shows the host[:port] the engine connects to; so too of every later address
//    of the text, read on its own from its scheme or "vnc:";
//  - the engine's one reading of an authority (and the agent's, which is the same) gives parts
//    within the text, a user part that ends at an '@' of the authority, a host without '/'.
#include "engine/urls.h"
#include "foundation/address_mask.h"
#include "foundation/log.h"
#include "services/agent_log.h"
#include "services/agent_transport.h"
#include "engine_secrets.h"
#include "plain_mask.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

namespace {
constexpr size_t npos = std::string::npos;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    OVTLOG_setFile(""); // the agent's mask alone, no log file
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The texts the masks take are C strings: the input up to its first zero byte.
    const std::string text(reinterpret_cast<const char *>(data),
                           strnlen(reinterpret_cast<const char *>(data), size));

    // The one pass hides what the plain reading hides, no more and no less.
    const std::vector<bool> plain = fuzz::plainHidden(text);
    std::vector<bool> ruled(text.size(), false);
    size_t last = 0;
    for (const MASK_Span &sp : MASK_spans(text)) {
        if (sp.begin >= sp.end || sp.end > text.size() || (last && sp.begin <= last)) __builtin_trap();
        for (size_t k = sp.begin; k < sp.end; k++)
            ruled[k] = true;
        last = sp.end;
    }
    if (ruled != plain) __builtin_trap();
    fuzz::checkAgainstEngine(text, ruled);
    // Each later address of the text, read on its own, keeps its secrets too (its host may be
    // hidden where an address before it names none).
    for (const fuzz::plain::Authority &a : fuzz::addresses(text))
        if (a.begin > 0)
            fuzz::checkAgainstEngine(text.substr(a.begin), std::vector<bool>(ruled.begin() + a.begin, ruled.end()), false);

    // The marker comes out only as often as the input shows it whole.
    const size_t shown = fuzz::shownMarkers(text);
    std::vector<char> out(text.size() * 3 + 16);
    LOG_redactUrl(text.c_str(), out.data(), static_cast<int>(out.size()));
    const std::string logged(out.data());
    const std::string agent = OVTLOG_mask(text.c_str());
    if (fuzz::markers(logged) > shown || fuzz::markers(agent) > shown) __builtin_trap();
    if (logged != MASK_text(text)) __builtin_trap();

    // The address prompt's put-back of the passwords a user left masked: the shown text left as it
    // was is the original; an edited one (the bytes after the first zero) that names another
    // server gets none of them.
    if (MASK_restore(text, logged) != text) __builtin_trap();
    if (size > text.size() + 1) {
        const std::string edited(reinterpret_cast<const char *>(data) + text.size() + 1,
                                 strnlen(reinterpret_cast<const char *>(data) + text.size() + 1, size - text.size() - 1));
        const std::string back = MASK_restore(text, edited);
        if (mask_detail::serverOf(text) != mask_detail::serverOf(edited) && back != edited) __builtin_trap();
        if (fuzz::markers(back) > fuzz::markers(edited) + fuzz::markers(text)) __builtin_trap();
    }

    // A part of the text (an address's path on a list) hides what the whole text hides: read from
    // anywhere, it shows no marker that the whole does not show.
    if (MASK_textFrom(text, 0) != logged) __builtin_trap();
    for (size_t from : {text.size() / 2, text.find('/', text.find("://") == npos ? 0 : text.find("://") + 3)})
        if (fuzz::markers(MASK_textFrom(text, from)) > fuzz::markers(logged)) __builtin_trap();

    // The engine's one reading of an authority, which the agent relays by.
    URL_Authority a;
    if (URL_splitAuthority(text.c_str(), &a)) {
        if (!(a.start <= a.host && a.host <= a.hostEnd && a.hostEnd <= text.size())) __builtin_trap();
        // A VNC address has no query: its authority ends at a '/' or a backslash alone.
        const char *ends = strncasecmp(text.c_str(), "vnc:", 4) == 0 ? "/\\" : "/\\?#";
        const std::string before = text.substr(a.start, a.host - a.start);
        if (a.user != (a.host > a.start) ||
            (a.user && (before.back() != '@' || before.find_first_of(ends) != npos)))
            __builtin_trap();
        if (text.substr(a.host, a.hostEnd - a.host).find_first_of(ends) != npos) __builtin_trap();
        if (a.hostEnd < text.size() && !std::strchr(ends, text[a.hostEnd])) __builtin_trap();
        AGT_AddressParts p;
        AGT_splitAddress(text.c_str(), text.size(), &p);
        if (p.authority != a.start || p.host != a.host || p.hostEnd != a.hostEnd || p.user != a.user)
            __builtin_trap();
    }
    return 0;
}
