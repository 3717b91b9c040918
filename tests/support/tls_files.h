// Certificates for the HTTPS tests, made with the openssl tool in the test's folder: a CA, a
// server certificate for 127.0.0.1 signed by it (in one PEM with its key, as lighttpd takes it),
// and the pin of the server's public key.
#pragma once

#include <string>

namespace qpt {

struct TlsFiles {
    std::string caFile;     // the CA certificate (PEM)
    std::string serverPem;  // server certificate and key (PEM)
    std::string pin;        // "sha256//" + Base64 of the server key's SHA-256
    bool ok() const { return !pin.empty(); }
};

TlsFiles makeTlsFiles(const std::string &folder); // empty pin when openssl failed

// lighttpd configuration lines that serve TLS with the server's PEM.
std::string lighttpdTls(const TlsFiles &files);

} // namespace qpt
