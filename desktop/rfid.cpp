// The RFID bridge: its socket, the containers and the WebFactory action request.
#include "desktop/rfid.h"

#include "comm/webfactory.h"
#include "engine/engine.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "qplib.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr int kContainerKind = 5;

std::thread g_thread;
std::atomic<bool> g_quit{false};
int g_listener = -1;
int g_wake[2] = {-1, -1};
char g_path[108] = "";

// Reads exactly n bytes within the deadline of the connection's poll; false otherwise.
bool readAll(int fd, void *buffer, size_t n) {
    auto *p = static_cast<char *>(buffer);
    while (n > 0) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 2000) <= 0) return false; // a sender that stalls is dropped
        const ssize_t got = recv(fd, p, n, 0);
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// One connection: the peer must be this user; the length is checked before the text is read.
void serve(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        LOG_printStr(0, "RFID: text from another user refused\n", nullptr);
        return;
    }
    unsigned char head[4];
    if (!readAll(fd, head, sizeof head)) return;
    const uint32_t size = (uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) | (uint32_t(head[2]) << 8) | head[3];
    if (size == 0) return; // an empty text changes nothing
    if (size > static_cast<uint32_t>(RFID_MAX_TEXT)) {
        LOG_printInt(0, "RFID: text of %d bytes refused\n", static_cast<int>(std::min<uint32_t>(size, 0x7fffffff)));
        return;
    }
    std::string text(size, '\0');
    if (!readAll(fd, text.data(), size)) return;
    text.resize(std::strlen(text.c_str())); // a text ends at its first NUL, as a wide string does
    RFID_onCopyData(text.c_str());
}

void listenLoop() {
    pthread_setname_np(pthread_self(), "qp-rfid");
    while (!g_quit) {
        pollfd fds[2] = {{g_listener, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) break;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        serve(fd);
        close(fd);
    }
}

void writeContainer(const char *name, const char *value) {
    QPL_write(name, value, kContainerKind); // a changed value redraws the page
}

struct ActionJob {
    std::string tag;
    char answer[256] = "";
    int id = 0;
};

int requestOnEngine(void *data) {
    auto *job = static_cast<ActionJob *>(data);
    if (!WF_hasSession()) WF_connect(nullptr);
    if (!WF_hasSession()) {
        LOG_error(0, "RequestActionFromString failed,\n Invalid Session ID !\n", nullptr);
        return 0;
    }
    std::string reply;
    if (!WF_requestAction(nullptr, job->tag.c_str(), reply)) return 0;
    return RFID_parseActionReply(reply.c_str(), job->answer, &job->id);
}

} // namespace

int RFID_start(int instance) {
    if (g_thread.joinable()) return 1;
    if (!RFID_socketPath(instance, g_path, sizeof g_path)) {
        LOG_printStr(0, "RFID: no runtime folder, the bridge is off\n", nullptr);
        return 0;
    }
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    STR_copy(a.sun_path, g_path, sizeof a.sun_path);
    // A socket left by a viewer that ended is taken over; one that answers belongs to a running
    // one, as does one whose queue is full (a viewer that does not accept: waiting for room
    // would hang this start).
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe >= 0) {
        const bool alive = connect(probe, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 || errno == EAGAIN;
        close(probe);
        if (alive) {
            LOG_printStr(0, "RFID: %s is another viewer's\n", g_path);
            g_path[0] = 0;
            return 0;
        }
    }
    struct stat st;
    if (lstat(g_path, &st) == 0 && S_ISSOCK(st.st_mode)) unlink(g_path);
    g_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (g_listener < 0) return 0;
    // The socket is born owner-only: its file takes the socket's mode (less the umask), so the
    // process-wide umask, which other threads create files under, is never touched.
    const bool owned = fchmod(g_listener, 0600) == 0;
    const int bound = owned ? bind(g_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) : -1;
    if (bound != 0 || chmod(g_path, 0600) != 0 || ::listen(g_listener, 4) != 0 || pipe2(g_wake, O_CLOEXEC) != 0) {
        LOG_printStr(0, "RFID: cannot listen on %s\n", g_path);
        close(g_listener);
        g_listener = -1;
        g_path[0] = 0;
        return 0;
    }
    g_quit = false;
    g_thread = std::thread(listenLoop);
    return 1;
}

void RFID_stop() {
    if (!g_thread.joinable()) return;
    g_quit = true;
    const char c = 1;
    if (write(g_wake[1], &c, 1) < 0) {
    }
    g_thread.join();
    close(g_listener);
    close(g_wake[0]);
    close(g_wake[1]);
    g_listener = g_wake[0] = g_wake[1] = -1;
    if (g_path[0]) unlink(g_path);
    g_path[0] = 0;
}

void RFID_onCopyData(const char *text) {
    if (!text) return;
    char value[256];
    STR_copyUtf8(value, text, sizeof value);
    writeContainer("CO_RFID", value);
    const size_t n = std::strlen(RFID_TAG_PREFIX);
    if (std::strncmp(text, RFID_TAG_PREFIX, n) == 0) RFID_handleTag(text + n);
}

void RFID_handleTag(const char *tag) {
    if (!tag) return;
    if (std::strlen(tag) < 256) writeContainer("TagContent", tag);
    // The WebFactory client belongs to the engine thread: the request is handed to it.
    ActionJob job;
    job.tag = tag;
    if (!ENG_callOnEngineWithin(requestOnEngine, &job, 30000)) return;
    writeContainer("ActionString", job.answer);
    char id[16];
    std::snprintf(id, sizeof id, "%d", job.id);
    writeContainer("ActionId", id);
}

int RFID_copyUntilTag(const char *text, char *buffer) {
    int n = 0;
    if (!buffer) return 0;
    if (text)
        while (n < 255 && text[n] && text[n] != '<') {
            buffer[n] = text[n];
            ++n;
        }
    buffer[n] = 0;
    return n;
}

int RFID_parseActionReply(const char *reply, char *answer, int *id) {
    if (answer) answer[0] = 0;
    if (!reply) return 0;
    const char *resultTag = "<RequestActionFromStringResult>";
    const char *at = std::strstr(reply, resultTag);
    if (!at) {
        if (const char *fault = std::strstr(reply, "<soap:Fault>"))
            LOG_error(0, "RequestActionFromString failed!\n%s\n", fault);
        else
            LOG_printStr(0, "%s tag not found !\n", resultTag);
        return 0;
    }
    int code = -1;
    if (std::sscanf(at + std::strlen(resultTag), "%i", &code) != 1) code = -1;
    if (code != 0) {
        LOG_errorInt(code, "RequestActionFromString failed\n", code);
        return 0;
    }
    const char *idTag = std::strstr(at, "<ActionId>");
    if (!idTag) {
        LOG_printStr(0, "%s tag not found !\n", "<ActionId>");
        return 1;
    }
    int value = 0;
    if (std::sscanf(idTag + 10, "%i", &value) == 1 && id) *id = value;
    const char *textTag = std::strstr(at, "<ActionString>");
    if (!textTag) {
        LOG_printStr(0, "%s tag not found !\n", "<ActionString>");
        return 1;
    }
    if (answer) RFID_copyUntilTag(textTag + 14, answer);
    return 1;
}
