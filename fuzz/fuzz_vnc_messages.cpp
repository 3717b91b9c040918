// Server messages of the remote framebuffer protocol come from any VNC server: feed the client's
// message reader arbitrary bytes over a socket pair, into a small view.
//
// Input: byte 0 picks the pixel format, bytes 1 and 2 the framebuffer's width and height (1 to
// 256), byte 3 the origin's x; the rest is what the server sends. The server's end is closed once
// all is written, so every read ends at once instead of waiting for a time-out.
#include "comm/vnc_client.h"
#include "port/raster/raster.h"

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4 || size > 200000) return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    int buffer = 1 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const uint8_t *body = data + 4;
    size_t left = size - 4;
    while (left > 0) {
        ssize_t n = write(fds[1], body, left);
        if (n <= 0) break; // the rest does not fit: the reader sees the stream end there
        body += n;
        left -= static_cast<size_t>(n);
    }
    close(fds[1]);

    VNC_Client *c = new VNC_Client;
    if (!vnc_clientInit(c)) {
        delete c;
        close(fds[0]);
        return 0;
    }
    vnc_attachSocket(c, fds[0]);
    c->failWaitMs = 0;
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
    RS_Surface *view = RS_createSurface(64, 48);
    c->view = view;
    c->viewW = 64;
    c->viewH = 48;
    c->originX = data[3] % 32;
    for (int i = 0; i < 10000 && c->state == VNC_STATE_RUNNING; i++) vnc_readServerMessage(c);
    vnc_clientFree(c);
    delete c;
    RS_freeSurface(view);
    return 0;
}
