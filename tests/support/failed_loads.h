// Start pages that do not load, and the reason said for each: qphost's line, and the headline
// that the failed-load screen, the desktop program's status bar and qphost give alike. A project
// folder holds what the addresses name: the demo's pages (a page that loads), a damaged page
// behind a start page, a start page that names a missing page, files that are no start page
// (HTML, a picture, a text) and a folder. HTTPS servers whose certificate is refused, and why.
#pragma once

#include "http_servers.h"
#include "test_env.h"
#include "tls_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>

namespace qpt {

struct FailedLoad {
    const char *name;
    const char *address;  // "@PORT" stands for a closed port on 127.0.0.1
    const char *headline; // the reason's first words, on every screen that says it
    const char *detail;   // what follows the headline on every screen ("" the address itself)
    const char *says;     // qphost's line (a part of it)
    bool failedScreen;    // the engine's failed-load screen is drawn
    bool desktop;         // the desktop program opens it (it takes no TEQ page, folder or bare host)
    const char *secret = ""; // a password in the address: "***" on every screen, and nowhere else
};

inline const FailedLoad kFailedLoads[] = {
    {"MissingStartPage", "Nope.html", "File not found!", "", "error 2: File not found! Nope.html", true, true},
    {"NotAStartPage", "plain.html", "Invalid URL or HTML file!", "",
     "error 5: Invalid URL or HTML file! plain.html is no start page", true, true},
    {"TeqPageGivenDirectly", "Main.teq", "Invalid URL or HTML file!", "", "Main.teq is a TEQ page: open the start page",
     true, false},
    {"Folder", "folder", "Invalid URL or HTML file!", "", "folder is a folder: name the start page in it", true, false},
    {"PictureFile", "pic.svg", "Invalid URL or HTML file!", "", "error 5: Invalid URL or HTML file! pic.svg is no start page",
     true, false},
    {"TextFile", "notes.txt", "Invalid URL or HTML file!", "",
     "error 5: Invalid URL or HTML file! notes.txt is no start page", true, false},
    {"BareAddress", "127.0.0.1", "Invalid URL or HTML file!", "", "a controller is opened as http://127.0.0.1/Start.html",
     true, false},
    {"NoHostInAddress", "http://", "Invalid URL or HTML file!", "",
     "error 5: Invalid URL or HTML file! http:// names no controller", true, true},
    {"MissingPageFile", "MissingTeq.html", "File not found!", "Missing.teq",
     "error 2: File not found! Missing.teq: the page that the start page MissingTeq.html names is not there", true, true},
    {"DamagedPage", "damaged/Start.html", "Failed to load!", "Main.teq",
     "error 5: Failed to load! Main.teq: the start page damaged/Start.html was read, but this page of it could not be",
     true, true},
    {"UnservedKind", "ftp://127.0.0.1/Start.html", "Address not supported!", "",
     "error 5: Address not supported! ftp://127.0.0.1/Start.html is not a kind of address this build opens", true, true},
    {"NobodyListens", "http://127.0.0.1:@PORT/Start.html", "Connection refused!", "",
     "error 8: Connection refused! http://127.0.0.1:", true, true},
    // Passwords of the address: "***" wherever the address is named, whatever the user part holds.
    {"EmptyUserPassword", "http://:Zq7Xe@127.0.0.1:@PORT/Start.html", "Connection refused!", "",
     "error 8: Connection refused! http://:***@127.0.0.1:", true, true, "Zq7Xe"},
    {"PasswordWithSlash", "http://adm:Zq7Xs/x@127.0.0.1:@PORT/Start.html", "Unknown host!", "",
     "error 7: Unknown host! http://adm:***@127.0.0.1:", true, true, "Zq7Xs/x"},
    {"RemoteScreenUserPart", "vnc://adm:Zq7Xv@127.0.0.1/24", "Unknown host!", "",
     "error 7: Unknown host! vnc://adm:***@127.0.0.1/24", true, true, "Zq7Xv"},
    // A page password or a login's "password=" runs to the next '&' or '#', as the engine reads it.
    {"PagePasswordWithAQuote", "http://127.0.0.1:@PORT/Start.html?pwd=Ab'Zq7Xq&lang=de", "Connection refused!", "",
     "error 8: Connection refused! http://127.0.0.1:", true, true, "Ab'Zq7Xq"},
    {"LoginPasswordWithABlank", "http://127.0.0.1:@PORT/awp/Start.html?login=adm&password=Ab Zq7Xl", "Connection refused!",
     "", "error 8: Connection refused! http://127.0.0.1:", true, true, "Ab Zq7Xl"},
    // An '@' of a query behind the host the engine connects to: the address is named as given.
    {"AtInTheQuery", "http://127.0.0.1:@PORT/Start.html?to=a@b", "Connection refused!", "",
     "error 8: Connection refused! http://127.0.0.1:", true, true},
};

inline void PrintTo(const FailedLoad &f, std::ostream *os) {
    *os << f.name;
}

// The address with "@PORT" made a port nobody listens on.
inline std::string failedLoadAddress(const FailedLoad &f) {
    std::string a = f.address;
    if (const size_t at = a.find("@PORT"); at != std::string::npos) a.replace(at, 5, std::to_string(freePort()));
    return a;
}

// The address as every screen names it: its password as "***".
inline std::string failedLoadShown(const FailedLoad &f, std::string address) {
    if (const size_t at = f.secret[0] ? address.find(f.secret) : std::string::npos; at != std::string::npos)
        address.replace(at, std::strlen(f.secret), "***");
    return address;
}

// The password's marker: its longest run of letters and digits, which must appear nowhere a
// program writes ("" for an address without a password).
inline std::string failedLoadMarker(const FailedLoad &f) {
    std::string marker, run;
    for (const char *p = f.secret;; ++p) {
        if (*p && std::isalnum(static_cast<unsigned char>(*p))) {
            run += *p;
            continue;
        }
        if (run.size() > marker.size()) marker = run;
        run.clear();
        if (!*p) return marker;
    }
}

// The reason every screen gives for a failed load of address: headline, then the detail.
inline std::string failedLoadReason(const FailedLoad &f, const std::string &address) {
    return std::string(f.headline) + " " + (f.detail[0] ? f.detail : failedLoadShown(f, address));
}

// An HTTPS server whose certificate is refused, by what the settings name: the hint that follows
// the address on the failed-load screen, in the host's reason and in qphost's line.
struct RefusedCertificate {
    const char *name;
    const char *caFile; // https_ca_file: "" none, "missing" a file that is not there, "other" another CA's
    const char *hint;
};

inline const RefusedCertificate kRefusedCertificates[] = {
    {"NoCaFile", "", "name its CA in https_ca_file, or its pin in https_pin"},
    {"CaFileMissing", "missing", "the file named in https_ca_file could not be read"},
    {"OtherCa", "other", "not signed by the CA named in https_ca_file"},
};

inline void PrintTo(const RefusedCertificate &c, std::ostream *os) {
    *os << c.name;
}

// The case's https_ca_file ("" none) beside the run's TLS files in folder; "other" makes the files
// of a second CA there, one that did not sign the server's certificate.
inline std::string refusedCertificateCaFile(const RefusedCertificate &c, const std::string &folder) {
    const std::string kind = c.caFile;
    if (kind == "missing") return folder + "/no-such-ca.pem";
    if (kind == "other") return makeTlsFiles(folder + "/other").caFile;
    return "";
}

// A folder for one run with what the addresses name.
inline std::string failedLoadsFolder(const std::string &name) {
    const std::string dir = testDir() + "/" + name;
    ::mkdir(dir.c_str(), 0700);
    const std::string demo = sourceDir() + "/examples/demo/";
    for (const char *f : {"Start.html", "Main.teq", "Details.teq", "values.txt"})
        EXPECT_TRUE(writeFile(dir + "/" + f, readFile(demo + f))) << f;
    ::mkdir((dir + "/damaged").c_str(), 0700);
    EXPECT_TRUE(writeFile(dir + "/damaged/Start.html", readFile(demo + "Start.html")));
    EXPECT_TRUE(writeFile(dir + "/damaged/Main.teq", std::string("\x69\x10\x06garbage\0\x01", 12)));
    EXPECT_TRUE(writeFile(dir + "/plain.html", "<html><body>hello</body></html>"));
    EXPECT_TRUE(writeFile(dir + "/pic.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>"));
    EXPECT_TRUE(writeFile(dir + "/notes.txt", "a note"));
    // A start page that names a page that is not there.
    std::string start = readFile(demo + "Start.html");
    const size_t at = start.find("\"Main.teq\"");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) start.replace(at, 10, "\"Missing.teq\"");
    EXPECT_TRUE(writeFile(dir + "/MissingTeq.html", start));
    ::mkdir((dir + "/folder").c_str(), 0700);
    return dir;
}

// The demo's pages without Details.teq, and values with ShowDetails=1: the main page's event object
// asks for the missing page on every redraw. values: the values file's text.
inline std::string demoWithoutDetails(const std::string &name, std::string *values) {
    const std::string dir = testDir() + "/" + name;
    ::mkdir(dir.c_str(), 0700);
    const std::string demo = sourceDir() + "/examples/demo/";
    for (const char *f : {"Start.html", "Main.teq", "SC_Styles.css"})
        EXPECT_TRUE(writeFile(dir + "/" + f, readFile(demo + f))) << f;
    std::string v = readFile(demo + "values.txt");
    const size_t at = v.find("ShowDetails=0");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) v.replace(at, 13, "ShowDetails=1");
    EXPECT_TRUE(writeFile(dir + "/values.txt", v));
    if (values) *values = v;
    return dir;
}

} // namespace qpt
