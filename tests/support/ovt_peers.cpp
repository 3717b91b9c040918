/*
 * Starts Python peers as child processes and learns their ports from the first line each prints,
 * so a constructor blocks until that line arrives or the read times out. A port left at 0 is how
 * ok() sees a failed start. The portal is then driven through its browser port, control requests
 * included.
 */
#include "ovt_peers.h"

#include "test_env.h"
#include "web_client.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qpt {

namespace {
std::atomic<int> g_count{0}; // curl runs from more than one thread of a test

std::string python() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}
} // namespace

OvtPortal::OvtPortal(const PortalOptions &o) {
    std::vector<std::string> argv = {python(), sourceDir() + "/tests/peers/ovt_portal.py", "--login", o.login,
                                     "--login-status", o.loginStatus, "--hold-ms", std::to_string(o.holdMs)};
    if (!o.cert.empty()) argv.insert(argv.end(), {"--cert", o.cert});
    if (o.managed) argv.push_back("--managed");
    if (o.agentPort) argv.insert(argv.end(), {"--agent-port", std::to_string(o.agentPort)});
    tls_ = !o.cert.empty();
    if (!child_.start(argv)) return;
    std::string line = child_.readLine();
    // The agent port comes first: "40001 40002" gives 40001, since atoi stops at the space, and
    // 40002 from behind it. A time-out gives an empty line without a space, so both ports stay 0.
    size_t sp = line.find(' ');
    if (sp == std::string::npos) return;
    agentPort_ = std::atoi(line.c_str());
    browserPort_ = std::atoi(line.c_str() + sp + 1);
}

std::string OvtPortal::tunnelHost() const {
    return (tls_ ? "https://127.0.0.1:" : "127.0.0.1:") + std::to_string(agentPort_);
}

std::string OvtPortal::control(const std::string &query) const {
    // The query goes in unescaped, so it can carry more parameters: waitTunnels(2) asks for
    // cmd=tunnels&wait=2.
    return bodyOf(browse("GET /__control?cmd=" + query + " HTTP/1.0\r\n\r\n"));
}

int OvtPortal::waitTunnels(int n) const {
    return std::atoi(control("tunnels&wait=" + std::to_string(n)).c_str());
}

std::string OvtPortal::browse(const std::string &request) const {
    RawClient c(browserPort_);
    if (!c.ok() || !c.send(request)) return "";
    return c.readAll(60000);
}

std::string OvtPortal::browserUrl(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(browserPort_) + path;
}

RelayTarget::RelayTarget() {
    logPath_ = testDir() + "/relay_target" + std::to_string(++g_count) + ".log";
    if (!child_.start({python(), sourceDir() + "/tests/peers/relay_target.py", "--log", logPath_})) return;
    port_ = std::atoi(child_.readLine().c_str());
}

std::string RelayTarget::log() const {
    return readFile(logPath_);
}

std::string curlGet(const std::vector<std::string> &args) {
    std::string out = testDir() + "/curl" + std::to_string(++g_count) + ".out";
    // Everything the child needs is made before the fork: the engine's threads may hold locks.
    std::vector<char *> argv = {const_cast<char *>("curl"), const_cast<char *>("-s"), const_cast<char *>("-m"),
                                const_cast<char *>("60")};
    // The pointers borrow from args, which must stay unchanged until the exec.
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) _exit(127);
        dup2(fd, 1);
        execvp("curl", argv.data());
        _exit(127);
    }
    int status = 0;
    // An HTTP error status still counts as success, unless args hold curl's own option to fail on
    // it.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
    std::string bytes = readFile(out);
    unlink(out.c_str());
    return bytes;
}

std::string patternBytes(int n) {
    std::string s(static_cast<size_t>(n), '\0');
    // 251 is prime, so the pattern never lines up with power-of-two blocks: byte 256 is 5, not 0,
    // and a lost or repeated block shows.
    for (int i = 0; i < n; i++) s[static_cast<size_t>(i)] = static_cast<char>(i % 251);
    return s;
}

} // namespace qpt
