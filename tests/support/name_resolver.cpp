/*
 * Installs or removes the engine's lookup callback; the fixed answer is an IPv4 address in network
 * byte order.
 */
#include "name_resolver.h"

#include "comm/http_target.h"

#include <arpa/inet.h>

namespace qpt {

void useDocumentationResolver() {
    HTTP_setNameResolver([](const char *, HTTP_Address *out) {
        out->family = 4;
        out->ipv4 = htonl(0xC0000201u);
        return 4;
    });
}

void useSystemResolver() {
    HTTP_setNameResolver(nullptr);
}

} // namespace qpt
