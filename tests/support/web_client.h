// A plain HTTP client for the web-server tests: raw bytes over a loopback connection, so that
// tests can send what no well-behaved client would.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace qpt {

class RawClient {
  public:
    // receiveBuffer > 0: that receive buffer (a client that never reads then stalls its server soon).
    explicit RawClient(int port, int receiveBuffer = 0) {
        s_ = socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) setsockopt(s_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(s_);
            s_ = -1;
        }
    }
    ~RawClient() {
        if (s_ >= 0) close(s_);
    }
    bool ok() const { return s_ >= 0; }
    bool send(const std::string &bytes) {
        return ::send(s_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Everything until the server closes or nothing comes for waitMs.
    std::string readAll(int waitMs = 3000) {
        std::string out;
        char buf[4096];
        for (;;) {
            pollfd p{s_, POLLIN, 0};
            if (poll(&p, 1, waitMs) <= 0) break;
            ssize_t n = recv(s_, buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    // One reply: its head and Content-Length bytes of body (keep-alive), or to the close.
    std::string readReply(int waitMs = 3000) {
        std::string out;
        char buf[4096];
        for (;;) {
            size_t end = pending_.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t cl = pending_.find("Content-Length: ");
                if (cl != std::string::npos && cl < end) {
                    size_t want = end + 4 + std::stoul(pending_.substr(cl + 16));
                    if (pending_.size() >= want) {
                        out = pending_.substr(0, want);
                        pending_.erase(0, want);
                        return out;
                    }
                }
            }
            pollfd p{s_, POLLIN, 0};
            if (poll(&p, 1, waitMs) <= 0) break;
            ssize_t n = recv(s_, buf, sizeof buf, 0);
            if (n <= 0) break;
            pending_.append(buf, static_cast<size_t>(n));
        }
        out.swap(pending_);
        return out;
    }
    bool closedByPeer(int waitMs = 3000) {
        pollfd p{s_, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) return false;
        char c;
        return recv(s_, &c, 1, MSG_PEEK) == 0;
    }

  private:
    int s_ = -1;
    std::string pending_;
};

// One request on its own connection; the whole answer.
inline std::string exchange(int port, const std::string &request) {
    RawClient c(port);
    if (!c.ok() || !c.send(request)) return "";
    return c.readAll();
}

inline std::string statusOf(const std::string &reply) {
    return reply.substr(0, reply.find("\r\n"));
}

inline std::string bodyOf(const std::string &reply) {
    size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? "" : reply.substr(end + 4);
}

} // namespace qpt
