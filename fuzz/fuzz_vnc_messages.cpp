// Server messages of the remote framebuffer protocol come from any VNC server: feed the client's
// message reader arbitrary bytes over a socket pair, into a small view.
//
// Input: byte 0 picks the pixel format, bytes 1 and 2 the framebuffer's width and height (1 to
// 256), byte 3 the origin's x; the rest is what the server sends.
#include "comm/vnc_client.h"
#include "port/raster/raster.h"
#include "vnc_input.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4 || size > 200000) return 0;
    fuzz::VncInput input(data + 4, size - 4);
    VNC_Client *c = input.client;
    if (!c) return 0;
    static RS_Surface *const view = RS_createSurface(64, 48);
    c->state = VNC_STATE_RUNNING;
    static const VNC_PixelFormat formats[] = {
        {32, 24, 0, 1, 255, 255, 255, 0, 8, 16}, {32, 24, 1, 1, 255, 255, 255, 16, 8, 0},
        {16, 16, 0, 1, 31, 63, 31, 0, 5, 11},    {16, 15, 1, 1, 31, 31, 31, 10, 5, 0},
        {8, 8, 0, 1, 7, 7, 3, 0, 3, 6},          {8, 8, 0, 0, 0, 0, 0, 0, 0, 0},
        {32, 32, 0, 0, 0, 0, 0, 0, 0, 0},        {16, 16, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    vnc_setFormat(c, &formats[data[0] % (sizeof formats / sizeof formats[0])]);
    c->server.width = data[1] + 1;
    c->server.height = data[2] + 1;
    c->view = view;
    c->viewW = 64;
    c->viewH = 48;
    c->originX = data[3] % 32;
    for (int i = 0; i < 10000 && c->state == VNC_STATE_RUNNING; i++)
        vnc_readServerMessage(c);
    return 0;
}
