/*
 * Starts servers as child processes and lets a test address them on the loopback interface. Child
 * owns the process and a pipe from its standard output; the Python peers announce their port as
 * the first line there, which their constructors wait for. Lighttpd works the other way round: it
 * is told a port found beforehand and is probed until it accepts connections. What a server saw is
 * read back from its log file, and the controllers also answer control requests over plain HTTP.
 */
#include "http_servers.h"

#include "test_env.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qpt {

Child::~Child() {
    stop();
}

// True means only that the fork succeeded. A program that cannot be executed ends with code 127,
// which closes the pipe, and the caller notices when readLine returns "".
bool Child::start(const std::vector<std::string> &argv) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the executed program and of children started
    // later. The copy dup2 makes on descriptor 1 does not carry the flag, so standard output
    // survives the exec.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // Built before the fork, so the child need not allocate memory: another thread may have held
    // the allocator's lock at that moment. The pointers refer to argv's strings, which outlive the
    // exec call.
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    // Linux ties the death signal requested below to the thread that forks, so a server started
    // from a short-lived thread is killed when that thread ends.
    pid_t pid = fork();
    if (pid == 0) {
        // The server dies with the test process, even when that one ends without its
        // destructors (a sanitizer's abort), so nothing outlives it holding ctest's output.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl ran, no signal would follow; a changed parent id reveals
        // that case.
        if (getppid() != parent) _exit(1);
        dup2(fds[1], 1);
        execvp(args[0], args.data());
        // Not exit(), which would run the test process's exit handlers and flush its copied output
        // buffers a second time.
        _exit(127);
    }
    // While the parent held this end open, reading would never report end of file after the
    // child's death.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    pid_ = pid;
    out_ = fds[0];
    return true;
}

std::string Child::readLine(int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Bytes after the newline stay in pending_ for the next call. If "8080\n9090\n" arrives in
        // one read, the first call returns "8080" and the second "9090" without touching the pipe.
        size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        // Recomputed on each round, so the timeout covers the whole line and output arriving in
        // small pieces does not extend it.
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
        // "" stands for a timeout, end of file or an error, and an empty line looks the same.
        // Callers pass it to atoi and get port 0.
        if (left <= 0 || out_ < 0) return "";
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) return "";
        char buf[256];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return "";
        pending_.append(buf, size_t(n));
    }
}

void Child::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        // Gives the server 200 checks 10 ms apart, about two seconds, to end on SIGTERM before
        // SIGKILL.
        for (int i = 0; i < 200; i++) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // The process is reaped and its id may be reused, so this also keeps the SIGKILL
                // below from being sent.
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    if (out_ >= 0) close(out_);
    out_ = -1;
}

// ---- Simulated controller -------------------------------------------------------------------------

namespace {
int g_controllerCount = 0;

// One GET on a new connection to 127.0.0.1:port; the body of the answer ("" on failure).
std::string plainGet(int port, const std::string &path) {
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return "";
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Limits each recv, not the whole answer.
    timeval tv{5, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string text;
    if (connect(sock, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        // HTTP/1.0 without keep-alive: the server closes the connection after its answer, and that
        // ends the recv loop.
        std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        // MSG_NOSIGNAL turns a connection closed by the peer into an error instead of a SIGPIPE
        // that would end the test process.
        if (send(sock, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size())) {
            char buf[4096];
            ssize_t n;
            while ((n = recv(sock, buf, sizeof buf, 0)) > 0) text.append(buf, size_t(n));
        }
    }
    close(sock);
    // The status line is not looked at, so the body of an error answer is returned like any other.
    size_t body = text.find("\r\n\r\n");
    return body == std::string::npos ? "" : text.substr(body + 4);
}
} // namespace

Controller::Controller(const ControllerOptions &o) {
    int n = ++g_controllerCount;
    logPath_ = testDir() + "/controller" + std::to_string(n) + ".log";
    std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::vector<std::string> argv = {python, sourceDir() + "/tests/peers/controller/controller.py", "--log", logPath_};
    if (!o.root.empty()) argv.insert(argv.end(), {"--root", o.root});
    if (!o.values.empty()) {
        std::string path = testDir() + "/controller" + std::to_string(n) + ".values";
        writeFile(path, o.values);
        argv.insert(argv.end(), {"--values", path});
    }
    if (!o.caps.empty()) argv.insert(argv.end(), {"--caps", o.caps});
    if (!o.ilrPath.empty()) argv.insert(argv.end(), {"--ilr-path", o.ilrPath});
    if (!o.auth.empty()) argv.insert(argv.end(), {"--auth", o.auth});
    if (!o.animate.empty())
        argv.insert(argv.end(), {"--animate", o.animate, "--every", std::to_string(o.every)});
    if (!o.tls.empty()) argv.insert(argv.end(), {"--tls", o.tls});
    tls_ = !o.tls.empty();
    if (!child_.start(argv)) return;
    port_ = std::atoi(child_.readLine().c_str());
}

std::string Controller::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string Controller::url(const std::string &path) const {
    return (tls_ ? "https://" : "http://") + host() + "/" + path;
}

std::string Controller::control(const std::string &query) const {
    // plainGet speaks no TLS, so a TLS controller gives "" here, and value() then finds nothing.
    return port_ > 0 && !tls_ ? plainGet(port_, "/__control?cmd=" + query) : "";
}

std::string Controller::value(const std::string &name) const {
    // The added newline lets the first entry match the same pattern as the others. Searching from
    // newline to "=" also keeps "temp" from matching inside "xtemp=5".
    std::string all = "\n" + control("values");
    size_t at = all.find("\n" + name + "=");
    if (at == std::string::npos) return "";
    // Skips the newline, the name and the "=". In "\nab=5\ncd=7" the name "cd" is found at 5, so
    // its value starts at 5 + 2 + 2 = 9. For a last line without a newline, the length below
    // becomes huge and substr stops at the end of the text.
    size_t from = at + name.size() + 2;
    return all.substr(from, all.find('\n', from) - from);
}

void Controller::set(const std::string &name, const std::string &value) const {
    control("set&name=" + name + "&value=" + value);
}

void Controller::drop(bool on) const {
    control(std::string("drop&on=") + (on ? "1" : "0"));
}

std::string Controller::log() const {
    return readFile(logPath_);
}

ProtocolPeer::ProtocolPeer(const std::string &script, const std::string &root, const std::string &values,
                           const std::vector<std::string> &extra, const std::string &tlsPem)
    : tls_(!tlsPem.empty()) {
    int n = ++g_controllerCount;
    logPath_ = testDir() + "/peer" + std::to_string(n) + ".log";
    std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::vector<std::string> argv = {python, sourceDir() + "/tests/peers/controllers/" + script, "--root", root,
                                     "--log", logPath_};
    if (!values.empty()) {
        std::string path = testDir() + "/peer" + std::to_string(n) + ".values";
        writeFile(path, values);
        argv.insert(argv.end(), {"--values", path});
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (tls_) argv.insert(argv.end(), {"--tls", tlsPem});
    // Kept without a port, so each restart can append its own "--port".
    argv_ = argv;
    if (!child_.start(argv)) return;
    port_ = std::atoi(child_.readLine().c_str());
    // With TLS the peer prints a second line, the port for plain control requests; otherwise one
    // port serves both.
    controlPort_ = tls_ ? std::atoi(child_.readLine().c_str()) : port_;
}

void ProtocolPeer::stop() {
    child_.stop();
}

bool ProtocolPeer::restart() {
    // Needs a port from an earlier start, since that number is asked for again to keep addresses
    // from host() and url() valid. TLS peers are refused.
    if (port_ <= 0 || tls_) return false;
    child_.stop();
    std::vector<std::string> argv = argv_;
    argv.insert(argv.end(), {"--port", std::to_string(port_)});
    // The port was just given up: a moment may pass before it can be bound again.
    for (int attempt = 0; attempt < 50; attempt++) {
        // Success needs the old port to be reported back; any other answer stops the child before
        // the next of at most 50 attempts.
        if (child_.start(argv) && std::atoi(child_.readLine().c_str()) == port_) return true;
        child_.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string ProtocolPeer::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string ProtocolPeer::url(const std::string &path) const {
    return (tls_ ? "https://" : "http://") + host() + "/" + path;
}

std::string ProtocolPeer::control(const std::string &query) const {
    return controlPort_ > 0 ? plainGet(controlPort_, "/__control?" + query) : "";
}

std::string ProtocolPeer::log() const {
    return readFile(logPath_);
}

// ---- Scripted peer ----------------------------------------------------------------------------

namespace {
int g_peerCount = 0;
}

ScriptedPeer::ScriptedPeer(const std::string &scriptJson, bool ipv6) : ipv6_(ipv6) {
    int n = ++g_peerCount;
    std::string script = testDir() + "/peer" + std::to_string(n) + ".json";
    logPath_ = testDir() + "/peer" + std::to_string(n) + ".log";
    writeFile(script, scriptJson);
    // Debian's interpreter when there is one: wrappers in front of it cost a second per start.
    std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::vector<std::string> argv = {python, sourceDir() + "/tests/peers/http_peer.py", "--script", script, "--log",
                                     logPath_};
    if (ipv6) argv.push_back("--ipv6");
    if (!child_.start(argv)) return;
    port_ = std::atoi(child_.readLine().c_str());
}

HostilePeer::HostilePeer(const std::string &mode) {
    logPath_ = testDir() + "/hostile" + std::to_string(++g_peerCount) + ".log";
    std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    if (!child_.start({python, sourceDir() + "/tests/peers/hostile_peer.py", "--mode", mode, "--log", logPath_})) return;
    port_ = std::atoi(child_.readLine().c_str());
}

std::string HostilePeer::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

// Counts lines that begin with prefix, including a last line without a newline: "conn 1\nreq
// a\nconn 2" holds two for "conn".
int HostilePeer::count(const std::string &prefix) const {
    const std::string text = readFile(logPath_);
    int n = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, prefix.size(), prefix) == 0) n++;
        at = end + 1;
    }
    return n;
}

int HostilePeer::connections() const {
    return count("conn");
}

int HostilePeer::requests() const {
    return count("req ");
}

std::string HostilePeer::log() const {
    return readFile(logPath_);
}

std::string ScriptedPeer::host() const {
    return (ipv6_ ? "[::1]:" : "127.0.0.1:") + std::to_string(port_);
}

std::string ScriptedPeer::log() const {
    return readFile(logPath_);
}

std::vector<std::string> ScriptedPeer::requests() const {
    std::vector<std::string> out;
    std::string text = log();
    size_t pos = 0;
    while ((pos = text.find("=== conn ", pos)) != std::string::npos) {
        // The marker line itself is left out; an entry runs from the line after it to the next
        // marker. "=== conn 1\nGET /a\n=== conn 2\nGET /b\n" gives "GET /a\n" and "GET /b\n".
        size_t start = text.find('\n', pos) + 1;
        size_t next = text.find("=== conn ", start);
        out.push_back(text.substr(start, next == std::string::npos ? std::string::npos : next - start));
        pos = start;
    }
    return out;
}

int ScriptedPeer::connections() const {
    std::string text = log();
    int highest = 0;
    size_t pos = 0;
    while ((pos = text.find("=== conn ", pos)) != std::string::npos) {
        // The number follows the nine characters of the marker. Taking the highest one means
        // several markers with the same number count as one connection.
        highest = std::max(highest, std::atoi(text.c_str() + pos + 9));
        pos += 9;
    }
    return highest;
}

// ---- lighttpd -----------------------------------------------------------------------------------

int freePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    // The port in the address is still 0, which asks the kernel to choose a free one; getsockname
    // then tells which. The result stays 0 when either call fails.
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

bool haveTool(const char *name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Server programs often live in these folders, which an ordinary user's PATH may lack.
    path += ":/usr/sbin:/sbin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t colon = path.find(':', start);
        std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return false;
}

namespace {
int g_serverCount = 0;

bool portAnswers(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Shows only that something listens on the port; no request is sent.
    bool ok = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(s);
    return ok;
}
} // namespace

Lighttpd::Lighttpd(const std::string &extra) {
    if (!haveTool("lighttpd")) return;
    dir_ = testDir() + "/lighttpd" + std::to_string(++g_serverCount);
    root_ = dir_ + "/www";
    mkdir(dir_.c_str(), 0755);
    mkdir(root_.c_str(), 0755);
    int port = freePort();
    std::string conf = "server.document-root = \"" + root_ + "\"\n" + "server.port = " + std::to_string(port) +
                       "\n" + "server.bind = \"127.0.0.1\"\n" + "server.errorlog = \"" + dir_ + "/error.log\"\n" +
                       "server.pid-file = \"" + dir_ + "/pid\"\n" +
                       "mimetype.assign = (\".txt\" => \"text/plain\", \".html\" => \"text/html\", \".teq\" => \"application/octet-stream\")\n" +
                       extra;
    writeFile(dir_ + "/lighttpd.conf", conf);
    std::string binary = access("/usr/sbin/lighttpd", X_OK) == 0 ? "/usr/sbin/lighttpd" : "lighttpd";
    // "-D" keeps lighttpd in the foreground. As a daemon it would leave the process Child started,
    // and stop() would no longer reach it.
    if (!child_.start({binary, "-D", "-f", dir_ + "/lighttpd.conf", "-m", "/usr/lib/lighttpd"})) return;
    for (int i = 0; i < 300; i++) {
        if (portAnswers(port)) {
            // Set only after a connection succeeded; the loop gives up after 300 tries with 10 ms
            // pauses, about three seconds.
            port_ = port;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string Lighttpd::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string Lighttpd::errorLog() const {
    return readFile(dir_ + "/error.log");
}

} // namespace qpt
