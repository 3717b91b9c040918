// What a VNC server sends, for the VNC targets: the bytes wait in a socket pair whose server end
// is shut for writing, so every read ends at once instead of waiting for a time-out, while the
// client's own messages still go out. One client record serves every input: its 1.5 MB of tables
// are made once and the record is reset between inputs.
#pragma once

#include "comm/vnc_client.h"

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fuzz {

struct VncInput {
    VNC_Client *client = nullptr; // reset, attached to the socket; null when none could be made
    int server = -1;              // the server's end, closed by the destructor

    VncInput(const uint8_t *bytes, size_t size) {
        // Out of memory is no finding of the input: the target then skips it.
        static VNC_Client *const record = []() -> VNC_Client * {
            auto *c = new VNC_Client;
            if (vnc_clientInit(c)) return c;
            delete c;
            return nullptr;
        }();
        if (!record) return;
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
        int buffer = 1 << 20;
        setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        while (size > 0) {
            ssize_t n = write(fds[1], bytes, size);
            if (n <= 0) break; // the rest does not fit: the reader sees the stream end there
            bytes += n;
            size -= static_cast<size_t>(n);
        }
        shutdown(fds[1], SHUT_WR);
        server = fds[1];
        vnc_clientReset(record);
        vnc_attachSocket(record, fds[0]);
        record->failWaitMs = 0;
        client = record;
    }
    ~VncInput() {
        if (client) vnc_disconnect(client);
        if (server >= 0) close(server);
    }
    VncInput(const VncInput &) = delete;
    VncInput &operator=(const VncInput &) = delete;
};

} // namespace fuzz
