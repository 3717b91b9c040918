// A client's Authorization header reaches the web server from anyone: parse arbitrary heads and
// check their Digest answer against the server's account. Each "{nonce}" in the input becomes a
// nonce the server has just handed out (taken from its own 401 reply), so that the parameters
// behind a valid nonce are reached too.
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "services/web_connection.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        STR_copy(QP_Settings.httpd_user, "op", sizeof QP_Settings.httpd_user);
        STR_copy(QP_Settings.httpd_pass, "s3cret", sizeof QP_Settings.httpd_pass);
        CFG_setWebServer(0, 80); // a guarded value: the server takes its settings again
        return true;
    }();
    (void)ready;
    if (size > 8192) return 0;
    WEB_Connection challenge;
    WEB_errorReply(challenge, 401);
    const size_t at = challenge.reply.find("nonce=\"");
    if (at == std::string::npos) __builtin_trap();
    const std::string nonce = challenge.reply.substr(at + 7, challenge.reply.find('"', at + 7) - at - 7);

    std::string head(reinterpret_cast<const char *>(data), size);
    for (size_t p; (p = head.find("{nonce}")) != std::string::npos;)
        head.replace(p, 7, nonce);
    WEB_Connection c;
    if (!WEB_parseHead(c, head.data(), static_cast<int>(head.size()))) return 0;
    // A valid answer needs the password's digest over a nonce of this run, which no input can
    // hold: whatever passes was accepted without the password.
    if (WEB_digestAuthorized(c)) __builtin_trap();
    return 0;
}
