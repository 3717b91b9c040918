// The handshake of the remote framebuffer protocol comes from any VNC server: version, security
// types (with the VNC authentication's challenge), security result, the server's initialisation,
// then its first messages, taken in the order the session takes them.
//
// Input: byte 0 picks the depth the address asks for (0: the server's own format, if usable);
// the rest is what the server sends.
#include "comm/vnc_client.h"
#include "port/raster/raster.h"
#include "vnc_input.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 100000) return 0;
    fuzz::VncInput input(data + 1, size - 1);
    VNC_Client *c = input.client;
    if (!c) return 0;
    static const int depths[][2] = {{0, 0}, {32, 0}, {24, 0}, {16, 16}, {16, 15}, {8, 8}, {8, 6}, {8, 3}};
    const auto &depth = depths[data[0] % (sizeof depths / sizeof depths[0])];
    c->urlDepth = depth[0];
    c->urlBits = depth[1];

    if (vnc_exchangeVersion(c) != 0) return 0;
    if (c->major < 0 || c->major > 999 || c->minor < 0 || c->minor > 999) __builtin_trap();
    const int type = vnc_negotiateSecurity(c);
    if (type == 2) {
        if (!vnc_sendAuthResponse(c, "secret") || vnc_readSecurityResult(c) != 0) return 0;
    } else if (type == 1) {
        if ((c->minor >= 8 || c->major > 3) && vnc_readSecurityResult(c) != 0) return 0;
    } else {
        return 0;
    }
    if (vnc_init(c) != 0) return 0;
    if (c->server.width < 1 || c->server.width > VNC_MAX_SIDE || c->server.height < 1 ||
        c->server.height > VNC_MAX_SIDE || !std::memchr(c->server.name, 0, sizeof c->server.name))
        __builtin_trap();

    static RS_Surface *const view = RS_createSurface(64, 48);
    c->view = view;
    c->viewW = 64;
    c->viewH = 48;
    c->state = VNC_STATE_RUNNING;
    for (int i = 0; i < 100 && c->state == VNC_STATE_RUNNING; i++)
        vnc_readServerMessage(c);
    return 0;
}
