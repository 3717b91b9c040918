// Peers of the remote-access agent tests: the simulated portal (tests/peers/ovt_portal.py) and a
// relay target with the answers a file server does not give (tests/peers/relay_target.py), each
// on 127.0.0.1 and free ports, stopped with the object; and curl as the independent client.
#pragma once

#include "http_servers.h"

#include <string>
#include <vector>

namespace qpt {

struct PortalOptions {
    std::string login = "tid=PORTAL-ID.1"; // the login's answer line
    std::string loginStatus = "200 OK";
    std::string cert;                       // PEM with certificate and key: TLS on the agent port
    bool managed = false;                   // browser requests go to managed polls
    int holdMs = 500;                       // an idle poll is answered after this
    int agentPort = 0;                      // the agent port; 0 a free one
};

class OvtPortal {
  public:
    explicit OvtPortal(const PortalOptions &options = {});
    bool ok() const { return agentPort_ > 0; }
    int agentPort() const { return agentPort_; }
    int browserPort() const { return browserPort_; }
    // The agent's "tunnelhost" for this portal: "127.0.0.1:port" or "https://127.0.0.1:port".
    std::string tunnelHost() const;
    std::string control(const std::string &query) const; // /__control?cmd=...; the answer's body
    int waitTunnels(int n) const;                         // tunnels opened, waiting up to 10 s for n
    std::string log() const { return control("log"); }   // the agent's requests
    std::string browse(const std::string &request) const; // a raw browser request; the whole answer
    std::string browserUrl(const std::string &path) const; // "http://127.0.0.1:<browser port>" + path

  private:
    Child child_;
    bool tls_ = false;
    int agentPort_ = 0, browserPort_ = 0;
};

class RelayTarget {
  public:
    RelayTarget();
    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string log() const; // request heads as received

  private:
    Child child_;
    std::string logPath_;
    int port_ = 0;
};

// curl -s with the arguments (no shell); its standard output, binary-safe ("" when it failed).
std::string curlGet(const std::vector<std::string> &args);
std::string patternBytes(int n); // the relay target's body bytes: i % 251

} // namespace qpt
