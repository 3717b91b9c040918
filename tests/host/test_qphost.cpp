// qphost as a newcomer meets it: every wrong argument and every address that does not load is
// answered with an exit code and a line that says what happened; a page that loads gives its first
// frame even with one poll; a stop by signal still leaves the picture.
#include "demo_host.h"
#include "failed_loads.h"
#include "host_harness.h"
#include "http_servers.h"
#include "qpl_addresses.h"
#include "test_env.h"
#include "tests/support/cds3_batch.h"

#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Outcome {
    int exitCode = -1; // 128 + signal when killed
    std::string output; // standard output and error together
};

// Starts qphost in folder with the arguments; its output goes to a file there.
pid_t start(const std::string &folder, const std::vector<std::string> &args) {
    const std::string out = folder + "/qphost.out";
    std::vector<std::string> argv{QP_QPHOST};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> raw;
    for (auto &a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::chdir(folder.c_str()) != 0) _exit(127);
        dup2(fd, 1);
        dup2(fd, 2);
        execv(raw[0], raw.data());
        _exit(127);
    }
    return pid;
}

Outcome finish(const std::string &folder, pid_t pid) {
    Outcome r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.output = qpt::readFile(folder + "/qphost.out");
    return r;
}

Outcome run(const std::string &folder, const std::vector<std::string> &args) {
    return finish(folder, start(folder, args));
}

struct Picture {
    int width = 0, height = 0;
    std::vector<png_byte> rgb; // empty when it cannot be read
    const png_byte *at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

Picture readPicture(const std::string &path) {
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return p;
    p.width = static_cast<int>(image.width), p.height = static_cast<int>(image.height);
    p.rgb = std::move(rgb);
    return p;
}

// The number of pixels of the picture that are not white; -1 when it cannot be read.
long inkOf(const std::string &path) {
    const Picture p = readPicture(path);
    if (p.rgb.empty()) return -1;
    long ink = 0;
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3)
        ink += p.rgb[i] != 255 || p.rgb[i + 1] != 255 || p.rgb[i + 2] != 255;
    return ink;
}

// A folder for one run: the demo's pages and what the failing addresses name.
std::string projectFolder(const std::string &name) {
    return qpt::failedLoadsFolder(name);
}

struct BadInput {
    const char *name;
    std::vector<std::string> args; // "@PORT" stands for a closed port on 127.0.0.1
    int exitCode;
    const char *says;
    bool failedScreen; // the picture shows the engine's failed-load screen
    const qpt::FailedLoad *load = nullptr; // an address that does not load: the reason every screen gives
};

const BadInput kBadInputs[] = {
    // Arguments: exit 2 and the argument named, before the engine starts.
    {"NoAddress", {"--png", "x.png"}, 2, "no address given", false},
    {"SizeWithoutHeight", {"--size", "800", "Start.html"}, 2, "--size wants WIDTHxHEIGHT, each 1 to 16384 (got '800')", false},
    {"CyclesZero", {"--cycles", "0", "Start.html"}, 2, "--cycles wants a whole number from 1 to", false},
    {"CyclesHuge", {"--cycles", "99999999999999999999", "Start.html"}, 2, "--cycles wants a whole number", false},
    {"ValuesIsAFolder", {"--values", "folder", "Start.html"}, 2, "--values wants a file of name=value lines", false},
    {"PngInAMissingFolder", {"--png", "no/such/x.png", "Start.html"}, 2, "--png: its folder does not exist", false},
    {"ClickOutside", {"--size", "100x100", "--click", "150,10", "Start.html"}, 2, "--click lies outside", false},
    {"UnknownOption", {"--colour", "Start.html"}, 2, "unknown option (got '--colour')", false},
    {"TwoAddresses", {"Start.html", "Main.teq"}, 2, "one address only", false},
};

// The arguments, then the addresses: exit 1 with the engine's error code and the reason.
std::vector<BadInput> badInputs() {
    std::vector<BadInput> all(std::begin(kBadInputs), std::end(kBadInputs));
    for (const qpt::FailedLoad &f : qpt::kFailedLoads)
        all.push_back({f.name, {f.address}, 1, f.says, f.failedScreen, &f});
    return all;
}

void PrintTo(const BadInput &c, std::ostream *os) {
    *os << c.name;
}

class QphostBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(QphostBadInput, SaysWhatWentWrong) {
    const BadInput &c = GetParam();
    const std::string dir = projectFolder(c.name);
    std::vector<std::string> args{"--png", "view.png"};
    for (std::string a : c.args) {
        if (const size_t at = a.find("@PORT"); at != std::string::npos)
            a.replace(at, 5, std::to_string(qpt::freePort()));
        args.push_back(a);
    }
    const Outcome r = run(dir, args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    if (c.load) {
        // The headline and the detail of the failed-load screen and the desktop program's status bar.
        EXPECT_NE(r.output.find(": " + qpt::failedLoadReason(*c.load, args.back())), std::string::npos)
            << qpt::failedLoadReason(*c.load, args.back()) << "\n" << r.output;
        // A password of the address: in no line, and (with the log at its most) in no log line.
        if (const std::string marker = qpt::failedLoadMarker(*c.load); !marker.empty()) {
            EXPECT_EQ(r.output.find(marker), std::string::npos) << r.output;
        }
    }
    if (c.exitCode == 2) {
        EXPECT_NE(r.output.find("--help"), std::string::npos) << "points at the help";
        EXPECT_FALSE(::access((dir + "/view.png").c_str(), F_OK) == 0) << "no engine run, no picture";
    } else {
        EXPECT_NE(r.output.find("wrote view.png"), std::string::npos) << r.output;
        if (c.failedScreen) {
            EXPECT_GT(inkOf(dir + "/view.png"), 0) << "the failed-load screen is in the picture";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, QphostBadInput, ::testing::ValuesIn(badInputs()),
                         [](const auto &info) { return std::string(info.param.name); });

// A refused certificate: qphost says why after the address (its password masked), as the engine's
// screen does, and the picture shows that screen.
class QphostRefusedCertificate : public ::testing::TestWithParam<qpt::RefusedCertificate> {};

TEST_P(QphostRefusedCertificate, SaysWhyAfterTheAddress) {
    const qpt::RefusedCertificate &c = GetParam();
    const std::string dir = projectFolder(std::string("certificate-") + c.name);
    const qpt::TlsFiles tls = qpt::makeTlsFiles(dir + "/tls");
    ASSERT_TRUE(tls.ok()) << "openssl made no certificate";
    qpt::Lighttpd server(qpt::lighttpdTls(tls));
    ASSERT_TRUE(server.ok()) << server.errorLog();
    ASSERT_TRUE(qpt::writeFile(server.docRoot() + "/Start.html", "<html></html>"));
    std::map<std::string, std::string> settings{{"debug_level", "1"}};
    const std::string caFile = qpt::refusedCertificateCaFile(c, dir + "/tls");
    if (!caFile.empty()) settings["https_ca_file"] = caFile;
    ASSERT_TRUE(qpt::writeFile(dir + "/qplib.xml", qpt::settingsXml(settings)));
    const Outcome r = run(dir, {"--png", "view.png", "https://operator:secret@" + server.host() + "/Start.html"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("error 9: Certificate refused! https://operator:"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(server.host() + "/Start.html: " + c.hint), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("secret"), std::string::npos) << r.output;
    EXPECT_GT(inkOf(dir + "/view.png"), 0) << "the failed-load screen is in the picture";
}

INSTANTIATE_TEST_SUITE_P(Table, QphostRefusedCertificate, ::testing::ValuesIn(qpt::kRefusedCertificates),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Qphost, HelpListsTheAddressKindsOfThisBuild) {
    const std::string dir = projectFolder("help");
    const Outcome r = run(dir, {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const QPL_AddressKind &k : QPL_ADDRESS_KINDS) {
        EXPECT_NE(r.output.find(k.example), std::string::npos) << k.example;
        EXPECT_NE(r.output.find(k.what), std::string::npos) << k.what;
    }
    const Outcome v = run(dir, {"--version"});
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_NE(v.output.find("version 126"), std::string::npos) << v.output;
}

// "--timeout 5" against a server that never answers ends after about 5 s on both request paths,
// not after the socket time-outs (the own client's used to hold it a minute).
TEST(Qphost, TimeoutHoldsAgainstASilentServer) {
    qpt::HostilePeer peer("silent");
    ASSERT_TRUE(peer.ok());
    for (const char *path : {"0", "3"}) {
        SCOPED_TRACE(path);
        const std::string dir = qpt::testDir() + "/silent" + path;
        mkdir(dir.c_str(), 0755);
        ASSERT_TRUE(qpt::writeFile(dir + "/qplib.xml",
                                   qpt::settingsXml({{"mfc_http_en", path}, {"soc_rcvtimeo_ms", "30000"}})));
        const auto t0 = std::chrono::steady_clock::now();
        const Outcome r = run(dir, {"--timeout", "5", "--png", "view.png", "http://" + peer.host() + "/Start.html"});
        const auto s = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        EXPECT_NE(r.output.find("no page was shown within 5 s"), std::string::npos) << r.output;
        EXPECT_LT(s.count(), 30000) << "5 s, and the start and end of a sanitizer build on a busy machine (60 s and more before)\n" << r.output;
    }
}

// A server that closes the connection at once fails the load within moments, not after a
// time-out: qphost does not say that it waited for one.
TEST(Qphost, ADroppedConnectionIsNotCalledATimeOut) {
    qpt::HostilePeer peer("drop");
    ASSERT_TRUE(peer.ok());
    const std::string dir = projectFolder("dropped");
    const std::string address = "http://" + peer.host() + "/Start.html";
    const Outcome r = run(dir, {"--png", "view.png", address});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("error 1: Connection Failed! " + address + ": "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("or the connection broke"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("did not answer within"), std::string::npos) << r.output;
    EXPECT_GT(inkOf(dir + "/view.png"), 0) << "the failed-load screen is in the picture";
}

TEST(Qphost, OnePollStillGivesTheFirstFrame) {
    const std::string dir = projectFolder("one-poll");
    const Outcome r = run(dir, {"--size", "800x480", "--values", "values.txt", "--cycles", "1", "--png", "view.png",
                            "Start.html"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("view Main.teq"), std::string::npos) << r.output;
    EXPECT_GT(inkOf(dir + "/view.png"), 800 * 480 / 2) << "the page, not a blank picture";
}

TEST(Qphost, WritesThePictureWhenStopped) {
    const std::string dir = projectFolder("stopped");
    const pid_t pid = start(dir, {"--size", "320x200", "--cycles", "180000", "--png", "view.png", "Start.html"});
    ASSERT_GT(pid, 0);
    // Stopped once the page is up.
    for (int i = 0; i < 200 && qpt::readFile(dir + "/qphost.out").find("first frame") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid, SIGTERM);
    const Outcome r = finish(dir, pid);
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.output;
    EXPECT_NE(r.output.find("stopped by signal"), std::string::npos) << r.output;
    EXPECT_GT(inkOf(dir + "/view.png"), 0) << r.output;
}

// Without --size the picture takes the size of the page's view (800 x 480 for the demo), not a
// surface with an empty band under the page; one poll after the first frame is still the page.
TEST(Qphost, WithoutSizeThePictureHasThePagesSize) {
    const std::string dir = projectFolder("page-size");
    const Outcome r = run(dir, {"--values", "values.txt", "--cycles", "1", "--png", "view.png", "Start.html"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const Picture p = readPicture(dir + "/view.png");
    ASSERT_FALSE(p.rgb.empty()) << r.output;
    EXPECT_EQ(p.width, 800);
    EXPECT_EQ(p.height, 480);
    // The bottom rows hold the page's ramp, a dark blue at its left end.
    const png_byte *bottom = p.at(10, 475);
    EXPECT_GT(bottom[2], bottom[0] + 60) << "the page's ramp in the last rows";
    EXPECT_GT(inkOf(dir + "/view.png"), 800 * 480 / 2) << "the page, not a blank picture";
}

// Without --size, on a page whose values never change, every run takes the page's size and its
// picture, from a folder and from a controller: the surface made at the page's size gets the frame
// that stands, though no pixel of the page changes after the first frame. Runs go four at a time,
// as a loaded machine would order them, so a race between the first frame and the new surface shows.
TEST(Qphost, WithoutSizeEveryRunOfAStillPageHasThePagesPicture) {
    const std::string dir = projectFolder("still");
    qpt::ControllerOptions co;
    co.root = dir;
    co.values = qpt::readFile(dir + "/values.txt");
    const qpt::Controller plc(co);
    ASSERT_TRUE(plc.ok());
    constexpr int kRuns = 20, kAtOnce = 4;
    for (int first = 0; first < kRuns; first += kAtOnce) {
        std::vector<std::pair<std::string, pid_t>> runs;
        for (int i = first; i < first + kAtOnce; ++i) {
            const std::string run = projectFolder("still" + std::to_string(i));
            const std::vector<std::string> args =
                i % 2 ? std::vector<std::string>{"--cycles", "1", "--timeout", "20", "--png", "view.png", plc.url("Start.html")}
                      : std::vector<std::string>{"--values", "values.txt", "--cycles", "1", "--timeout", "20",
                                                 "--png", "view.png", "Start.html"};
            runs.emplace_back(run, start(run, args));
        }
        for (auto &[run, pid] : runs) {
            const Outcome r = finish(run, pid);
            EXPECT_EQ(r.exitCode, 0) << run << "\n" << r.output;
            const Picture p = readPicture(run + "/view.png");
            ASSERT_FALSE(p.rgb.empty()) << run << "\n" << r.output;
            EXPECT_EQ(p.width * 10000 + p.height, 800 * 10000 + 480) << run << "\n" << r.output;
            const png_byte *bottom = p.at(10, 475);
            EXPECT_GT(bottom[2], bottom[0] + 60) << run << ": the page's ramp in the last rows";
        }
    }
}

// A click on the demo's pump while the controller hangs (it takes the write and never answers),
// or that the controller refuses: qphost says on one line which write did not get through and
// exits with 4. The same click on a controller that answers writes Pump=1 and exits with 0.
TEST(Qphost, AClickDuringAHangIsToldByItsExitCode) {
    struct Case {
        const char *name;
        bool hang, refused;
        int exitCode;
    } cases[] = {{"answered", false, false, 0}, {"hung", true, false, 4}, {"refused", false, true, 4}};
    qpt::Controller plc(qpt::demo::controllerOptions());
    ASSERT_TRUE(plc.ok());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = qpt::testDir() + "/click-" + c.name;
        mkdir(dir.c_str(), 0755);
        ASSERT_TRUE(qpt::writeFile(dir + "/qplib.xml", qpt::settingsXml({{"ppo_stale_ms", "1000"}})));
        plc.control(c.refused ? "writes&mode=fail" : "writes&mode=ok");
        const std::string pumpBefore = plc.value("Pump");
        const pid_t pid = start(dir, {"--cycles", "250", "--click", "700,225", "--png", "view.png",
                                      plc.url("Start.html")});
        ASSERT_GT(pid, 0);
        if (c.hang) {
            for (int i = 0; i < 600 && qpt::readFile(dir + "/qphost.out").find("first frame") == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            plc.control("hang&on=1");
        }
        const Outcome r = finish(dir, pid);
        plc.control("hang&on=0");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        plc.control("writes&mode=ok");
        const size_t said = r.output.find("qphost: a write did not get through: ");
        const std::string line = said == std::string::npos ? "" : r.output.substr(said, r.output.find('\n', said) - said);
        if (c.hang) {
            EXPECT_NE(line.find("qphost: a write did not get through: The "), std::string::npos) << r.output;
            EXPECT_NE(line.find("write of Pump was sent but not answered"), std::string::npos) << r.output;
        } else if (c.refused) {
            EXPECT_NE(line.find("Failed to write"), std::string::npos) << r.output;
            EXPECT_NE(line.find("Pump"), std::string::npos) << "the line names the value\n" << r.output;
            EXPECT_EQ(plc.value("Pump"), pumpBefore) << "the refused write changed nothing";
        } else {
            EXPECT_EQ(plc.value("Pump"), "1");
            EXPECT_EQ(r.output.find("did not get through"), std::string::npos) << r.output;
            // The pump's button, turned on by the value the controller answered, still shows its
            // label over its face: a change is drawn as the page's settings say (whole).
            const Picture p = readPicture(dir + "/view.png");
            ASSERT_FALSE(p.rgb.empty()) << r.output;
            int label = 0;
            for (int y = 205; y < 245; ++y)
                for (int x = 645; x < 755; ++x) {
                    const png_byte *px = p.at(x, y);
                    label += px[0] > 200 && px[1] > 200 && px[2] > 200;
                }
            EXPECT_GT(label, 20) << "the pump's label";
        }
    }
}

// The failed-load screen of a host wider than 640 pixels has its lines centred in the host's
// surface, not in a 640-pixel screen at its left.
TEST(Qphost, TheFailedLoadScreenIsCentredInTheSurface) {
    const std::string dir = projectFolder("centred");
    for (const char *size : {"800x480", "1024x600"}) {
        const Outcome r = run(dir, {"--size", size, "--png", "view.png", "Nope.html"});
        EXPECT_EQ(r.exitCode, 1) << r.output;
        const Picture p = readPicture(dir + "/view.png");
        ASSERT_FALSE(p.rgb.empty()) << r.output;
        int left = p.width, right = -1;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (const png_byte *c = p.at(x, y); c[0] > c[1] + 60) left = std::min(left, x), right = std::max(right, x);
        ASSERT_GE(right, 0) << "the dark red first line";
        EXPECT_NEAR((left + right) / 2.0, p.width / 2.0, 4) << size;
    }
}

// A CODESYS V3 controller whose replies carry "X-Original-Content-Length: -5" before their
// Content-Length, through the own HTTP client: the reply's length is the one its head parser read
// (the process used to die copying a negative length), and the visualisation is drawn.
TEST(Qphost, CodesysV3RepliesWithALengthLikeHeaderAreDrawn) {
    const std::string dir = qpt::testDir() + "/v3-length-header";
    ::mkdir(dir.c_str(), 0700);
    ASSERT_TRUE(qpt::writeFile(dir + "/webvisu.htm", "<html><head><script src=\"webvisu.js\"></script></head>\n"
                                                     "<body width=\"320\" height=\"200\"></body></html>\n"));
    ASSERT_TRUE(qpt::writeFile(dir + "/webvisu.cfg.json",
                               "{\n \"StartVisu\": \"Visu1\",\n \"Application\":\"App1\",\n"
                               " \"CommBufferSize\" : 50000,\n \"UpdateRate\": 50,\n \"BestFit\": false\n}\n"));
    qpt::Cds3Batch first;
    first.invalidate(0, 0, 319, 199).line(5, 0xFF000000, 1).fill(0xFFFFFFFF).rect(0, 0, 0, 319, 199);
    first.fill(0xFFFF0000).rect(0, 10, 10, 100, 60);
    ASSERT_TRUE(qpt::writeFile(dir + "/first.batch", first.bytes()));
    qpt::ProtocolPeer peer("codesys_v3.py", dir, "", {"--batch", dir + "/first.batch"});
    ASSERT_TRUE(peer.ok());
    peer.control("mode=origlength");
    ASSERT_TRUE(qpt::writeFile(dir + "/qplib.xml", qpt::settingsXml({{"mfc_http_en", "0"}})));
    const Outcome r = run(dir, {"--size", "400x300", "--cycles", "25", "--png", "view.png", peer.url("webvisu.htm")});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const Picture p = readPicture(dir + "/view.png");
    ASSERT_FALSE(p.rgb.empty()) << r.output;
    const png_byte *red = p.at(50, 30);
    EXPECT_TRUE(red[0] == 255 && red[1] == 0 && red[2] == 0) << "the red box of the first batch\n" << r.output;
}

// The echo of --verbose passes the log's redaction: a start page that does not load is named
// without the password of its query.
TEST(Qphost, VerboseOutputKeepsPasswordsOut) {
    qpt::Controller plc; // serves no files: the start page is not found
    ASSERT_TRUE(plc.ok());
    const std::string dir = qpt::testDir() + "/verbose-secret";
    ::mkdir(dir.c_str(), 0700);
    for (const char *path : {"0", "3"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(qpt::writeFile(dir + "/qplib.xml", qpt::settingsXml({{"mfc_http_en", path}})));
        const Outcome r = run(dir, {"--verbose", "--timeout", "5", "--png", "view.png",
                                    plc.url("Start.html?user=op&passwd=Zq7s3cret")});
        EXPECT_EQ(r.exitCode, 1) << r.output;
        // The library's lines; qphost's own reason names the address as its user typed it.
        std::string library;
        for (size_t at = 0; at < r.output.size();) {
            const size_t end = std::min(r.output.find('\n', at), r.output.size());
            if (r.output.compare(at, 7, "qphost:") != 0) library += r.output.substr(at, end - at) + "\n";
            at = end + 1;
        }
        EXPECT_NE(library.find("-- Failed to load 'Start.html?user=op&passwd=***"), std::string::npos) << r.output;
        EXPECT_EQ(library.find("Zq7s3cret"), std::string::npos) << library;
    }
}

// A remote screen whose server refuses the password did not load: exit 1 and the reason, like
// a page that does not load, though the session came up before the refusal.
TEST(Qphost, ARefusedVncPasswordIsAFailure) {
    const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    qpt::Child peer;
    ASSERT_TRUE(peer.start({python, qpt::sourceDir() + "/tests/peers/vnc_peer.py", "--security", "2", "--refuse"}));
    const std::string line = peer.readLine(10000);
    ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
    const std::string dir = projectFolder("vnc-refused");
    const Outcome r = run(dir, {"--png", "view.png", "vnc://127.0.0.1:" + line.substr(5) + "/32/wrong"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("error 4: VNC authentication failed!"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("wrong"), std::string::npos) << "the password is never shown";
}


// The failed-load screen in the picture names an address with a password as every screen does:
// two passwords of one length give the same picture, pixel for pixel, so neither is drawn; the
// log, at its most, names neither. "PASSWORD" stands for each, "PORT" for a port nobody listens on.
class QphostPicture : public ::testing::TestWithParam<const char *> {};

TEST_P(QphostPicture, HoldsNoPassword) {
    std::string shape = GetParam();
    if (const size_t at = shape.find("PORT"); at != std::string::npos)
        shape.replace(at, 4, std::to_string(qpt::freePort()));
    std::vector<Picture> pictures;
    int run_ = 0;
    for (const char *password : {"Zq7Pa", "Yk3Rb"}) {
        std::string address = shape;
        for (size_t at; (at = address.find("PASSWORD")) != std::string::npos;) address.replace(at, 8, password);
        const std::string dir = projectFolder("picture-" + std::to_string(++run_)); // named without it
        ASSERT_TRUE(qpt::writeFile(dir + "/qplib.xml", qpt::settingsXml({{"debug_level", "3"}, {"mfc_http_en", "0"}})));
        const Outcome r = run(dir, {"--size", "640x480", "--png", "view.png", address});
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_EQ(r.output.find(password), std::string::npos) << r.output;
        const std::string log = qpt::readFile(dir + "/qplib_log.txt");
        EXPECT_NE(log.find("loadHtmlFile("), std::string::npos) << "the log at its most";
        EXPECT_EQ(log.find(password), std::string::npos) << log;
        EXPECT_GT(inkOf(dir + "/view.png"), 0) << "the failed-load screen is drawn";
        pictures.push_back(readPicture(dir + "/view.png"));
        ASSERT_FALSE(pictures.back().rgb.empty()) << r.output;
    }
    EXPECT_TRUE(pictures[0].rgb == pictures[1].rgb) << "the password changed the picture";
}

// Rows of the tank's fill (coloured by the level) in its middle column, inside its frame: the
// level the page shows.
int tankFillRows(const std::string &path) {
    const Picture p = readPicture(path);
    if (p.rgb.empty() || p.width < 800 || p.height < 480) return -1;
    int rows = 0;
    for (int y = 85; y < 296; ++y) {
        const png_byte *c = p.at(520, y);
        const bool empty = c[0] == 208 && c[1] == 212 && c[2] == 216;
        rows += !empty && c[0] + c[1] + c[2] > 250;
    }
    return rows;
}

// The main page's event object asks for a page the controller does not have on every redraw: it
// is asked for about once a second, the values are polled on (a changed level is shown) and
// qphost says why the page did not load.
TEST(Qphost, AJumpToAMissingPageIsAskedForAboutOnceASecond) {
    std::string values;
    const std::string dir = qpt::demoWithoutDetails("missing-details", &values);
    qpt::ControllerOptions co;
    co.root = dir;
    co.values = values;
    qpt::Controller plc(co);
    ASSERT_TRUE(plc.ok());
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = start(dir, {"--cycles", "400", "--png", "view.png", plc.url("Start.html")});
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 600 && qpt::readFile(dir + "/qphost.out").find("first frame") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    plc.set("Level", "90");
    const Outcome r = finish(dir, pid);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::string log = plc.log();
    auto count = [&](const std::string &what) {
        int n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_GE(count("GET /Details.teq"), 1);
    EXPECT_LE(count("GET /Details.teq"), seconds + 2) << "asked for in " << seconds << " s";
    EXPECT_GE(count("ReadFile.exe"), 10) << "the values are polled on";
    EXPECT_GT(tankFillRows(dir + "/view.png"), 150) << "the level of 90, not the 24 read first\n" << r.output;
    EXPECT_NE(r.output.find("qphost: a page did not load: error 2: File not found! Details.teq; Main.teq stays shown"),
              std::string::npos)
        << r.output;
}

// The demo's event object that opens Details.teq while ShowDetails is 1, with the drawing state
// set before it: Main.teq's first painter, from behind its header to the title band's style.
std::string detailsSwitch(const std::string &main) {
    const size_t name = main.find("\x0b" "Details.teq");
    const size_t show = main.find("ShowDetails", name);
    if (name == std::string::npos || show == std::string::npos) return {};
    const size_t from = 0x21, to = show + 11 + 7; // the comparison with "1", no repaints, no keys
    if (to >= main.size() || main[from] != 4 || main[to] != 5 || main.compare(0x1f, 2, "\x1f\x01") != 0) return {};
    return main.substr(from, to - from);
}

// Writes the demo's page with the event object switch inserted behind its first `after` bytes of
// painters.
bool withSwitch(const std::string &dir, const char *page, const std::string &sw, size_t after = 0) {
    std::string teq = qpt::readFile(qpt::sourceDir() + "/examples/demo/" + page);
    if (sw.empty() || teq.compare(0x1f, 2, "\x1f\x01") != 0 || 0x21 + after > teq.size()) return false;
    teq.insert(0x21 + after, sw);
    return qpt::writeFile(dir + "/" + page, teq);
}

int countOf(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Jumps that keep failing in other ways than one missing page: two pages the main page's event
// objects ask for on every redraw, neither there; a page that is there but cannot be read. Each page
// is asked for about once a second, the values are polled on, and qphost says why a page did not
// load, never twice for one page.
TEST(Qphost, JumpsThatKeepFailingAreAskedForAboutOnceASecondEach) {
    struct Case {
        const char *name;
        std::vector<std::string> pages; // asked for, and each one's line of qphost
        std::vector<std::string> says;
    } cases[] = {
        {"TwoMissingPages", {"Details.teq", "Another.teq"},
         {"error 2: File not found! Details.teq; Main.teq stays shown",
          "error 2: File not found! Another.teq; Main.teq stays shown"}},
        {"UnreadablePage", {"Details.teq"}, {"error 5: Failed to load! Details.teq; Main.teq stays shown"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string values;
        const std::string dir = qpt::demoWithoutDetails(std::string("failing-jumps-") + c.name, &values);
        const std::string main = qpt::readFile(dir + "/Main.teq");
        if (c.pages.size() == 2) {
            // A second event object behind the first, to a page of a name as long.
            std::string other = detailsSwitch(main);
            ASSERT_FALSE(other.empty());
            const size_t first = other.size();
            for (size_t at; (at = other.find("Details.teq")) != std::string::npos;) other.replace(at, 11, "Another.teq");
            ASSERT_TRUE(withSwitch(dir, "Main.teq", other, first));
        } else {
            // The page is served cut short.
            const std::string details = qpt::readFile(qpt::sourceDir() + "/examples/demo/Details.teq");
            ASSERT_GT(details.size(), 300u);
            ASSERT_TRUE(qpt::writeFile(dir + "/Details.teq", details.substr(0, 300)));
        }
        qpt::ControllerOptions co;
        co.root = dir;
        co.values = values;
        qpt::Controller plc(co);
        ASSERT_TRUE(plc.ok());
        const auto t0 = std::chrono::steady_clock::now();
        const Outcome r = run(dir, {"--cycles", "250", plc.url("Start.html")});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const std::string log = plc.log();
        EXPECT_EQ(r.exitCode, 0) << r.output;
        for (const std::string &page : c.pages) {
            EXPECT_GE(countOf(log, "GET /" + page), 1) << page;
            EXPECT_LE(countOf(log, "GET /" + page), seconds + 2) << page << " asked for in " << seconds << " s";
        }
        EXPECT_GE(countOf(log, "ReadFile.exe"), 10) << "the values are polled on";
        // The engine holds the last reason only: of two pages failing in turn qphost may see one.
        for (const std::string &line : c.says)
            EXPECT_LE(countOf(r.output, "qphost: a page did not load: " + line), 1) << line << "\n" << r.output;
        const int said = countOf(r.output, "qphost: a page did not load");
        EXPECT_GE(said, 1) << r.output;
        EXPECT_LE(said, int(c.says.size())) << r.output;
        if (c.says.size() == 1) {
            EXPECT_EQ(countOf(r.output, c.says[0]), 1) << r.output;
        }
    }
}

// The keypad opened over a page whose event object asks for a missing page stays open: below a
// dialog the page is drawn with its values, but its event objects do not act.
TEST(Qphost, AKeypadStaysOpenOverAPageWhoseJumpFails) {
    std::string values;
    const std::string dir = qpt::demoWithoutDetails("keypad-over-failing-jump", &values);
    ASSERT_TRUE(qpt::writeFile(dir + "/Controls.html", qpt::readFile(qpt::sourceDir() + "/examples/demo/Controls.html")));
    ASSERT_TRUE(withSwitch(dir, "Controls.teq", detailsSwitch(qpt::readFile(dir + "/Main.teq"))));
    qpt::ControllerOptions co;
    co.root = dir;
    co.values = values;
    qpt::Controller plc(co);
    ASSERT_TRUE(plc.ok());
    // The set point's click opens the keypad, whose entry field is white at (300, 110).
    const Outcome r = run(dir, {"--cycles", "200", "--click", "700,110", "--png", "view.png", plc.url("Controls.html")});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_GE(countOf(plc.log(), "GET /Details.teq"), 1) << "the event object asked for the page before the click";
    const Picture p = readPicture(dir + "/view.png");
    ASSERT_FALSE(p.rgb.empty()) << r.output;
    const png_byte *c = p.at(300, 110);
    EXPECT_TRUE(c[0] == 255 && c[1] == 255 && c[2] == 255)
        << "the keypad's entry closed: " << int(c[0]) << "," << int(c[1]) << "," << int(c[2]) << "\n" << r.output;
}

const char *const kPictureNames[] = {"EmptyUser", "PasswordWithSlash", "RemoteScreen", "PagePassword",
                                     "PagePasswordWithAQuote"};

INSTANTIATE_TEST_SUITE_P(Shapes, QphostPicture,
                         ::testing::Values("http://:PASSWORD@127.0.0.1:PORT/Start.html",
                                           "http://adm:PASSWORD/x@127.0.0.1:PORT/Start.html",
                                           "vnc://:PASSWORD@127.0.0.1/24/PASSWORD",
                                           "http://127.0.0.1:PORT/Start.html?PWD=PASSWORD",
                                           "http://127.0.0.1:PORT/Start.html?pwd=Ab'PASSWORD"),
                         [](const auto &info) { return std::string(kPictureNames[info.index]); });

} // namespace
