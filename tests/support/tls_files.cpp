/*
 * Creates throwaway TLS material with the openssl command: a test CA, a server certificate signed
 * by it, a combined PEM for the server and a pin of its public key. The steps feed one another
 * through files in one folder. When one of them fails, the result comes back with its paths empty.
 */
#include "tls_files.h"

#include "test_env.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace qpt {

namespace {

bool run(const std::string &command) {
    return std::system((command + " 2>/dev/null").c_str()) == 0;
}

} // namespace

TlsFiles makeTlsFiles(const std::string &folder) {
    // The result is not looked at, so an existing folder is fine; if there is none, the write
    // below fails.
    mkdir(folder.c_str(), 0755);
    const std::string d = folder + "/";
    TlsFiles f;
    const std::string ca = d + "ca.pem", caKey = d + "ca.key", key = d + "server.key", csr = d + "server.csr",
                      cert = d + "server.crt", ext = d + "server.ext", pin = d + "pin.txt";
    if (!writeFile(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n")) return f;
    // The order is fixed: signing needs the CA pair and the request, and the pin needs the server
    // key. The chain stops at the first command that fails.
    if (!run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Quillpane-Test-CA -keyout " + caKey +
             " -out " + ca) ||
        !run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + key + " -out " + csr) ||
        !run("openssl x509 -req -in " + csr + " -CA " + ca + " -CAkey " + caKey + " -CAcreateserial -days 2 -extfile " +
             ext + " -out " + cert) ||
        !run("openssl pkey -in " + key + " -pubout -outform der | openssl dgst -sha256 -binary | openssl base64 -A > " +
             pin))
        return f;
    // Certificate and private key go into one file, which lighttpd reads through ssl.pemfile.
    const std::string pem = readFile(cert) + readFile(key);
    if (!writeFile(d + "server.pem", pem)) return f;
    f.caFile = ca;
    f.serverPem = d + "server.pem";
    const std::string hash = readFile(pin);
    // A SHA-256 hash is 32 bytes, or 44 base64 characters; anything under 40 leaves the pin empty.
    // The prefix is the form curl expects for a pinned public key.
    if (hash.size() >= 40) f.pin = "sha256//" + hash.substr(0, hash.find_first_of("\r\n"));
    return f;
}

std::string lighttpdTls(const TlsFiles &files) {
    return "server.modules += (\"mod_openssl\")\nssl.engine = \"enable\"\nssl.pemfile = \"" + files.serverPem + "\"\n";
}

} // namespace qpt
