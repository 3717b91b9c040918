// The RFID bridge's socket path and its sending end. Nothing here needs the engine: the sender
// program is built from this file alone.
#include "desktop/rfid_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int RFID_socketPath(int instance, char *out, int size) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return 0;
    char path[512];
    int n;
    if (instance > 0)
        n = std::snprintf(path, sizeof path, "%s/quillpane-rfid-%d", runtime, instance);
    else
        n = std::snprintf(path, sizeof path, "%s/quillpane-rfid", runtime);
    if (n < 0 || n >= static_cast<int>(sizeof path) || n >= size || n >= static_cast<int>(sizeof(sockaddr_un::sun_path)))
        return 0;
    std::memcpy(out, path, static_cast<size_t>(n) + 1);
    return n;
}

int RFID_send(int instance, const char *text, int timeoutMs) {
    const size_t n = text ? std::strlen(text) : 0;
    if (n == 0 || n > static_cast<size_t>(RFID_MAX_TEXT)) return 0;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (!RFID_socketPath(instance, a.sun_path, sizeof a.sun_path)) return 0;
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    // A viewer that does not accept leaves its queue full: the connect waits for room no longer
    // than the answer would be waited for.
    if (timeoutMs > 0) {
        const timeval limit{timeoutMs / 1000, timeoutMs % 1000 * 1000};
        setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    const unsigned char head[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                                   static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    bool ok = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && send(s, head, 4, MSG_NOSIGNAL) == 4 &&
              send(s, text, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
    if (ok) {
        // The viewer closes the connection once the text is handled (or refused unread).
        pollfd p{s, POLLIN, 0};
        char c;
        ok = poll(&p, 1, timeoutMs) == 1 && recv(s, &c, 1, 0) == 0;
    }
    close(s);
    return ok ? 1 : 0;
}
