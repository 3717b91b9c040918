// Servers the HTTP client tests talk to: the scripted byte-stream peer (tests/peers/http_peer.py)
// and a real lighttpd, each started on 127.0.0.1 (or ::1) and a free port, stopped with the object.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace qpt {

// A child process with its standard output readable line by line; killed and reaped on delete.
class Child {
  public:
    Child() = default;
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    bool start(const std::vector<std::string> &argv); // true when it runs
    std::string readLine(int timeoutMs = 5000);        // one line of its output ("" on time-out)
    void stop();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

// The scripted peer: replies from a JSON list (see the peer's own description).
class ScriptedPeer {
  public:
    explicit ScriptedPeer(const std::string &scriptJson, bool ipv6 = false);
    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    std::string host() const; // "127.0.0.1:port" or "[::1]:port"
    std::string log() const;  // every request as received, "=== conn N" before each
    std::vector<std::string> requests() const; // the request texts in order
    int connections() const;                   // connections that carried a request

  private:
    Child child_;
    std::string logPath_;
    bool ipv6_;
    int port_ = 0;
};

// A hostile server (tests/peers/hostile_peer.py) on 127.0.0.1 and a free port: one that never
// answers, or sends framing, interim heads, a body or redirects without end, or a slow or bad
// RFB greeting (the peer's description lists the modes).
class HostilePeer {
  public:
    explicit HostilePeer(const std::string &mode);
    bool ok() const { return port_ > 0; }
    std::string host() const; // "127.0.0.1:port"
    int connections() const;  // connections accepted so far
    int requests() const;     // request lines read so far
    std::string log() const;  // the peer's log lines

  private:
    int count(const std::string &prefix) const;
    Child child_;
    std::string logPath_;
    int port_ = 0;
};

// The simulated controller (tests/peers/controller/controller.py) on 127.0.0.1 and a free port:
// a project folder, values in memory, the controller's CGI programs and item lists.
struct ControllerOptions {
    std::string root;       // folder served for files ("" none)
    std::string values;     // initial "name=value" lines ("" none)
    std::string caps;       // GetSrvInfo reply ("" the default: plain CGI)
    std::string ilrPath;    // an extra item-list path ("" none)
    std::string animate;    // "NAME=v1,v2;..." changed every `every` ms
    std::string auth;       // "basic:user:pass" or "digest:user:pass": requests need them ("" none)
    int every = 500;
    std::string tls;        // HTTPS with this certificate and key (PEM); control() then answers ""
};
class Controller {
  public:
    explicit Controller(const ControllerOptions &options = {});
    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    std::string host() const; // "127.0.0.1:port"
    std::string url(const std::string &path) const; // "http(s)://127.0.0.1:port/" + path
    std::string control(const std::string &query) const; // GET /__control?cmd=...; the body ("" on failure)
    std::string value(const std::string &name) const; // the controller's value of name
    void set(const std::string &name, const std::string &value) const;
    void drop(bool on) const;
    std::string log() const; // every request line served (and posted bodies)
    pid_t pid() const { return child_.pid(); } // to freeze it (SIGSTOP) as a hung controller

  private:
    Child child_;
    std::string logPath_;
    int port_ = 0;
    bool tls_ = false;
};

// A simulated controller of another vendor (tests/peers/controllers/<script>) on 127.0.0.1 and a
// free port: it serves the files of root and speaks its own value protocol.
class ProtocolPeer {
  public:
    // tlsPem: the server's certificate and key; it then serves HTTPS (its control requests go
    // to a plain port of their own).
    ProtocolPeer(const std::string &script, const std::string &root, const std::string &values = "",
                 const std::vector<std::string> &extra = {}, const std::string &tlsPem = "");
    bool ok() const { return port_ > 0 && controlPort_ > 0; }
    std::string host() const;                        // "127.0.0.1:port"
    std::string url(const std::string &path) const;  // "http://127.0.0.1:port/" + path (https with TLS)
    std::string control(const std::string &query) const; // GET /__control?query; the body
    std::string get(const std::string &name) const { return control("get=" + name); }
    void set(const std::string &name, const std::string &value) const { control("set=" + name + "&value=" + value); }
    std::string log() const;
    // A controller that goes away and comes back: stop() ends it (its connections with it);
    // restart() starts it again on the same port with its first values. False when it did not.
    void stop();
    bool restart();
    pid_t pid() const { return child_.pid(); } // to freeze it (SIGSTOP) as a hung controller

  private:
    Child child_;
    std::vector<std::string> argv_;
    std::string logPath_;
    int port_ = 0, controlPort_ = 0;
    bool tls_ = false;
};

// A free TCP port of 127.0.0.1 (bound and released).
int freePort();
bool haveTool(const char *name); // on PATH or in /usr/sbin

// lighttpd on 127.0.0.1 and a free port with a document root of its own.
class Lighttpd {
  public:
    // extra: configuration lines added after the common ones (modules, auth, CGI).
    explicit Lighttpd(const std::string &extra);
    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    std::string host() const;
    const std::string &docRoot() const { return root_; }
    const std::string &folder() const { return dir_; }
    std::string errorLog() const;

  private:
    Child child_;
    std::string dir_, root_;
    int port_ = 0;
};

} // namespace qpt
