// The remote-access agent's own parts: its settings file and "OVT." values, the credential texts,
// the station list turned into the relays file and the HTML list, and relaying as the direct
// tunnel does it, with the tunnel in memory and real targets (the relay target peer, lighttpd).
#include "services/ovt_agent.h"

#include "foundation/platform_files.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "ovt_peers.h"
#include "services/agent_log.h"
#include "test_env.h"
#include "web_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// The static's initialiser runs once per process: it makes the directory and turns it into the
// agent's working directory, and later calls only return the path. A test that passes the agent
// bare names such as "relays.txt" must have called this first. The path ends in '/', so a file
// name can be appended directly.
std::string work() {
    static std::string dir = [] {
        std::string d = qpt::testDir() + "/agent/";
        mkdir(d.c_str(), 0755);
        SYS_setWorkingDir(d.c_str());
        return d;
    }();
    return dir;
}

// Keeps only the nine permission bits. The struct starts zeroed, so a file that does not exist
// gives 0 and fails a comparison with 0600.
mode_t modeOf(const std::string &path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(OvtSettings, FileLinesKeysAndSave) {
    const std::string dir = work();
    // Each line stands for one parsing rule: a comment, a key in another case, a line without '=',
    // a value that holds '=' itself, a text longer than its field and a key nobody knows. The odd
    // lines must not stop the ones after them from being read.
    qpt::writeFile(dir + OVT_SETTINGS_FILE, "# comment=ignored\n"
                                            "TUNNELID=Panel-7\n"
                                            "retryTimeMs=250\n"
                                            "no equals sign\n"
                                            "managed=2\n"
                                            "tunnelSoTimeout=5000\n"
                                            "forwardPort=8080\n"
                                            "pass=s3cret=x\n"
                                            "user=" + std::string(100, 'u') + "\n"
                                            "unknownKey=1\n");
    // The settings outlive a single test, so they go back to their defaults before a file is laid
    // over them. Otherwise a key this file leaves out would still show an earlier test's value in
    // the saved list below.
    OvtAgent_setDefaults();
    ASSERT_EQ(OvtAgent_loadSettings(), 1);
    OvtAgent_Settings s = OvtAgent_settings();
    EXPECT_STREQ(s.tunnelId, "Panel-7") << "keys ignore case";
    EXPECT_EQ(s.retryTimeMs, 250u);
    EXPECT_EQ(s.managed, 2);
    EXPECT_EQ(s.tunnelSoTimeout, 5000u);
    EXPECT_EQ(s.forwardPort, 8080);
    EXPECT_STREQ(s.pass, "s3cret=x") << "split at the first '='";
    // 100 characters go in and 39 come back. The cut text is also what the save writes below.
    EXPECT_EQ(std::strlen(s.user), 39u) << "texts cut to their size";

    char value[64];
    EXPECT_EQ(OvtAgent_readSetting("tunnel_id", value, sizeof value), 1);
    EXPECT_STREQ(value, "Panel-7");
    EXPECT_EQ(OvtAgent_readSetting("TUNNEL_ID", value, sizeof value), 0) << "host names are exact";
    EXPECT_EQ(OvtAgent_readSetting("password", value, sizeof value), 1);
    EXPECT_STREQ(value, "1") << "the password is write-only: only whether one is set";
    // The host's names are not the file's keys: what is written here as "hostname" is saved as
    // "tunnelhost", and "tunnel_id" above reads the file's "tunnelId".
    EXPECT_EQ(OvtAgent_writeSetting("hostname", "portal.test:81"), 1);
    EXPECT_EQ(OvtAgent_writeSetting("nonsense", "1"), 0);

    // "SAVE" is a command in the form of a setting: it writes the file, and the value passed with
    // it appears nowhere in the result.
    ASSERT_EQ(OvtAgent_writeSetting("SAVE", "ignored"), 1);
    std::string file = qpt::readFile(dir + OVT_SETTINGS_FILE);
    EXPECT_EQ(modeOf(dir + OVT_SETTINGS_FILE), 0600u);
    EXPECT_EQ(file.rfind("# OVT Agent properties\n# Date: ", 0), 0u) << file;
    // The second line carries the current date and cannot be compared, so both comment lines are
    // skipped. The inner find gives the end of line one, the outer find the end of line two, and
    // one past that is the first key.
    size_t keys = file.find('\n', file.find('\n') + 1) + 1;
    EXPECT_EQ(file.substr(keys),
              "file_version=3\ndebug=0\nlogFile=\ntunnelhost=portal.test:81\ntunnelId=Panel-7\ntunnelType=0\n"
              "managed=2\nfast=0\ntunnelSoTimeout=5000\nperiod=0\nforwardPort=8080\nrelaysFile=\naboKey=\nuser=" +
                  std::string(39, 'u') + "\npass=s3cret=x\nprivateKey=\n")
        << "16 keys in order; retryTimeMs is read but never written";
}

// A number the key cannot hold is refused, and the key keeps what it had: a sign for an unsigned
// key ("-1" would be 4,294,967,295 ms, a time-out without end), a value out of range, no digits.
TEST(OvtSettings, BadNumbersAreRefused) {
    work();
    // The flag says whether the value ends up in the settings. The rows sit on the edges:
    // 4294967295 is the largest unsigned 32-bit value and 4294967296 one too many, while
    // 2147483648 is one too many for a signed one and -2147483648 still fits. Blanks before the
    // number and blanks or tabs after it are allowed, any other trailing character is not.
    struct {
        const char *line;
        bool taken;
    } cases[] = {
        {"targetTimeoutMs=-1", false}, {"targetTimeoutMs=+5", false},   {"targetTimeoutMs=4294967296", false},
        {"targetTimeoutMs=x", false},  {"targetTimeoutMs=", false},     {"targetTimeoutMs= 4294967295", true},
        {"retryTimeMs=-10", false},    {"tunnelSoTimeout=-1", false},   {"forwardPort=65536", false},
        {"forwardPort=-80", false},    {"forwardPort=8080x", false},    {"managed=-1", true},
        {"targetTimeoutMs=10s", false}, {"targetTimeoutMs=10 ms", false}, {"targetTimeoutMs=10 \t", true},
        {"retryTimeMs=1e3", false},    {"managed=2#", false},
        {"debug=2147483648", false},   {"fast=-2147483648", true},
    };
    for (const auto &c : cases) {
        // Each row starts from the defaults, and "taken" is judged by a difference from them. A
        // new row marked true therefore needs a value other than the key's default, or it would
        // look refused.
        OvtAgent_setDefaults();
        const OvtAgent_Settings before = OvtAgent_settings();
        std::string line = c.line;
        const size_t eq = line.find('=');
        // The parser gets key and value separately, so the row is split at its first '='.
        // "targetTimeoutMs=" thus arrives with a value that has no digits.
        OvtAgent_parseSettings(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str());
        const OvtAgent_Settings after = OvtAgent_settings();
        // All numbers are compared, not just the named key, so a refused value that landed in
        // another field would show too. Widening to 64 bits keeps -1 and 4294967295 apart, which a
        // 32-bit comparison would take for equal.
        const auto numbers = [](const OvtAgent_Settings &x) {
            return std::vector<int64_t>{x.file_version, x.debug,  x.tunnelType,  x.managed,     x.fast,
                                        x.tunnelSoTimeout, x.period, x.forwardPort, x.retryTimeMs, x.targetTimeoutMs};
        };
        const bool same = numbers(before) == numbers(after);
        EXPECT_EQ(!same, c.taken) << c.line;
    }
    OvtAgent_setDefaults();
    OvtAgent_parseSettings("targetTimeoutMs", "-1");
    EXPECT_EQ(OvtAgent_settings().targetTimeoutMs, 30000u) << "the default stays";
    EXPECT_EQ(OvtAgent_writeSetting("managed", "two"), 0) << "refused from the host too";
}

TEST(OvtSettings, SecretsNeverReachTheLog) {
    const std::string dir = work();
    // The three secret values share the word SECRET, so the single search at the end covers the
    // password and both keys, whichever line of the log might carry them.
    qpt::writeFile(dir + OVT_SETTINGS_FILE, "logFile=agent.log\npass=pw-SECRET\naboKey=abo-SECRET\n"
                                            "privateKey=key-SECRET\nuser=op\ntunnelhost=127.0.0.1:1\n"
                                            "tunnelId=T1\nfast=1\nretryTimeMs=10\n");
    OvtAgent_setDefaults();
    OvtAgent_setEnabled(0);
    AGT_abortAll(); // the connect loop ends at once: only the banners are written
    // The log file is named in the settings file, so main has to load the settings itself before
    // it writes the banners checked below.
    EXPECT_EQ(OvtAgent_main("http://127.0.0.1:1"), 0);
    // The abort is not tied to this one call. It is taken back here so that tests which really
    // connect later in the same process are not cut short.
    AGT_clearAbort();
    std::string log = qpt::readFile(dir + "agent.log");
    EXPECT_NE(log.find("pass=***"), std::string::npos) << log;
    EXPECT_NE(log.find("aboKey=***"), std::string::npos);
    EXPECT_NE(log.find("password  : yes"), std::string::npos);
    EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
    EXPECT_EQ(modeOf(dir + "agent.log"), 0600u);
    OVTLOG_setFile("");
}

TEST(OvtSettings, TunnelIdsAndCredentialTexts) {
    // The id becomes part of an address, as "/remote/T1/" in the station list shows. A '/' would
    // add a path step and "&pass=x" a query parameter, so letters, digits, '-', '.' and '_' pass
    // here and the other samples do not.
    struct {
        const char *id;
        int ok;
    } ids[] = {{"Panel-7.a_Z9", 1}, {"", 0}, {"a b", 0}, {"a/b", 0}, {"ä", 0}, {"a&pass=x", 0}};
    for (const auto &k : ids) EXPECT_EQ(OvtAgent_checkTunnelId(k.id), k.ok) << k.id;

    OvtAgent_Settings s;
    std::strcpy(s.user, "op");
    std::strcpy(s.pass, "pw");
    char text[256];
    OvtAgent_basicAuthHeader(s, text, sizeof text);
    // The Base64 text is "op:pw". The header brings its own line end, so it can be put into a
    // request head as it is.
    EXPECT_STREQ(text, "Authorization: Basic b3A6cHc=\r\n");
    OvtAgent_managedCredentials(s, text, sizeof text);
    EXPECT_STREQ(text, "VU5QVzpvcDpwdw=="); // "UNPW:op:pw"
    std::strcpy(s.user, "abcd");
    // With the four letters of the user this makes 4 + 39 = 43 bytes, exactly the first sum that
    // is refused. The result is an empty text rather than a shortened credential.
    std::memset(s.pass, 'p', 39);
    OvtAgent_managedCredentials(s, text, sizeof text);
    EXPECT_STREQ(text, "") << "user and password of 43 bytes or more are not sent";
    s.user[0] = 0;
    OvtAgent_basicAuthHeader(s, text, sizeof text);
    EXPECT_STREQ(text, "");

    std::string q;
    // A space becomes %20 and not '+', and a real '+' becomes %2B, because many query decoders
    // read a bare '+' as a space. '~' is an unreserved character and stays.
    OvtAgent_queryValue(q, "a b&c=/+%~");
    EXPECT_EQ(q, "a%20b%26c%3D%2F%2B%25~");
}

TEST(OvtStations, RelaysFileAndHtmlList) {
    const std::string dir = work();
    // The file begins with a UTF-8 byte order mark, which must not keep the XML from being read.
    // The five stations differ in what they lack: the second has no address, the third no name,
    // the fourth no http address, and the fifth carries a login.
    qpt::writeFile(dir + "stations.xml",
                   "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<stations>\n"
                   " <station><name>Boiler &lt;1&gt;</name><href>http://10.0.0.5/web/Start.html</href></station>\n"
                   " <station><name>No address</name></station>\n"
                   " <station><name></name><href>HTTPS://10.0.0.6</href></station>\n"
                   " <station><name>Local</name><href>file:///x.teq</href></station>\n"
                   " <station><name>Logged in</name><href>http://admin:pw@10.0.0.7/</href></station>\n"
                   "</stations>\n");
    // The result counts the stations read, not the lines written. Five stations give three lines,
    // since the one without an address and the one with a login are left out.
    EXPECT_EQ(OvtAgent_writeRelaysFile("relays.txt", "stations.xml", 0), 5);
    // The number before '=' is the station's position in the list, counting the skipped ones too.
    // Station 1 has no line and the next is still 2, so the numbers agree with the links of the
    // HTML list.
    EXPECT_EQ(qpt::readFile(dir + "relays.txt"), "0=http://10.0.0.5/web/Start.html\n2=HTTPS://10.0.0.6\n3=file:///x.teq\n");
    EXPECT_EQ(modeOf(dir + "relays.txt"), 0600u);
    char value[640];
    EXPECT_EQ(OvtAgent_lookupRelay("relays.txt", "2", value, sizeof value), 1);
    EXPECT_STREQ(value, "HTTPS://10.0.0.6");
    EXPECT_EQ(OvtAgent_lookupRelay("relays.txt", "1", value, sizeof value), 0);
    EXPECT_EQ(OvtAgent_lookupRelay("relays.txt", "", value, sizeof value), 0);
    EXPECT_EQ(OvtAgent_lookupRelay("", "0", value, sizeof value), 0);

    EXPECT_EQ(OvtAgent_writeStationHtml("list.html", "stations.xml", "portal.example:81", "T1"), 5);
    EXPECT_EQ(qpt::readFile(dir + "list.html"),
              "<!DOCTYPE html>\n<html>\n<head>\n<title>OVT List</title>\n"
              "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">\n"
              "<link rel=\"stylesheet\" type=\"text/css\" media=\"all\" href=\"kwk_stlist.css\">\n"
              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
              "<base href=\"http://portal.example:81/remote/T1/\">\n"
              "</head>\n<body>\n<ul>\n"
              " <li> <a href=\"relay/0/web/Start.html\">Boiler &lt;1&gt;</a> </li>\n"
              " <li> <a href=\"relay/2/\">name</a> </li>\n"
              "</ul>\n</body>\n</html>");

    // A new list replaces what the lookup keeps.
    qpt::writeFile(dir + "stations2.xml", "<stations><station><name>a</name><href>http://b/</href></station>"
                                          "<station><name>c</name><href>http://d/</href></station>"
                                          "<station><name>e</name><href>http://f/</href></station></stations>");
    EXPECT_EQ(OvtAgent_writeRelaysFile("relays.txt", "stations2.xml", 0), 3);
    EXPECT_EQ(OvtAgent_lookupRelay("relays.txt", "2", value, sizeof value), 1);
    EXPECT_STREQ(value, "http://f/");
}

// Files that cannot be written are failures, not counts; the relays file that was there stays.
TEST(OvtStations, FilesThatCannotBeWrittenAreFailures) {
    const std::string dir = work();
    std::string list = "<stations>";
    for (int i = 0; i < 20; i++) list += "<station><name>s</name><href>http://10.0.0.1/" + std::string(100, 'p') + "</href></station>";
    qpt::writeFile(dir + "long-stations.xml", list + "</stations>");
    qpt::writeFile(dir + "relays-kept.txt", "1=http://10.0.0.9/\n");
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered. The hard limit stays as it was, which is what lets an
    // ordinary process raise the soft one again afterwards.
    rlimit small = old;
    small.rlim_cur = 512; // the disk is full after half a kilobyte
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error the agent can report, so it must be set before the limit is.
    auto *was = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const int relays = OvtAgent_writeRelaysFile("relays-kept.txt", "long-stations.xml", 0);
    // The limit holds for the whole process, so it is lifted before the checks: the test's own
    // output may go to a file as well.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, was);
    EXPECT_EQ(relays, -1);
    // The old content is complete, not half overwritten, so a failed update leaves the earlier
    // relays usable.
    EXPECT_EQ(qpt::readFile(dir + "relays-kept.txt"), "1=http://10.0.0.9/\n");
    // On Linux /dev/full can be opened, but writing to it fails as on a full disk. This reaches
    // the write error without touching the limits.
    EXPECT_EQ(OvtAgent_writeStationHtml("/dev/full", "long-stations.xml", "portal.example", "T1"), -1);
}

// ---- Relaying over a tunnel in memory -----------------------------------------------------------------------

struct Tunnel {
    std::string in;   // what the portal sends
    // How far the agent has read. It never passes the end of the input, so the unsigned
    // subtraction in tunnelRead cannot wrap.
    size_t pos = 0;
    std::string out;  // what the agent answers
};

// Hands over as much as fits, so one read may carry several lines, or a head along with the start
// of its body. Once the input is used up it returns 0, which the reader takes as the end of the
// tunnel.
int tunnelRead(void *user, char *buffer, int size) {
    auto *t = static_cast<Tunnel *>(user);
    int n = static_cast<int>(std::min(static_cast<size_t>(size), t->in.size() - t->pos));
    std::memcpy(buffer, t->in.data() + t->pos, static_cast<size_t>(n));
    t->pos += static_cast<size_t>(n);
    return n;
}

// Takes everything at once and never fails, so a broken or short answer in the output comes from
// the agent and not from the tunnel.
int tunnelWrite(void *user, const char *bytes, int n) {
    static_cast<Tunnel *>(user)->out.append(bytes, static_cast<size_t>(n));
    return n;
}

// A request as the portal puts it on the tunnel: head, its own line, body.
std::string request(const std::string &line, const std::string &headers = "", const std::string &body = "") {
    // Extra headers must bring their own line ends, since they are joined on as they are.
    std::string h = line + "\r\nHost: portal.example\r\n" + headers;
    if (!body.empty()) h += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // The first line end here is the blank line that closes the head, then comes the OVT-END line,
    // and the body follows without any line end of its own.
    return h + "\r\nOVT-END\r\n" + body;
}

// One framed answer off the agent's output: a whole response ("<n>\n") or head and chunked body.
struct Answer {
    std::string head, body;
    bool chunked = false;
};
// Cuts the answer off the front of the output, so that what remains is the next answer or nothing.
// False means that the count line is missing or that fewer bytes follow than it promises.
bool takeAnswer(std::string &out, Answer &a) {
    size_t nl = out.find('\n');
    if (nl == std::string::npos) return false;
    std::string count = out.substr(0, nl);
    out.erase(0, nl + 1);
    a.chunked = count.find(";CHUNK") != std::string::npos;
    // The number is read up to the first character that is no digit, so the ";CHUNK" mark does not
    // disturb it. For a marked answer the count covers the head alone and the chunks come after
    // it.
    size_t n = std::stoul(count);
    if (out.size() < n) return false;
    std::string whole = out.substr(0, n);
    out.erase(0, n);
    size_t end = whole.find("\r\n\r\n");
    a.head = whole.substr(0, end + 4);
    a.body = end == std::string::npos ? "" : whole.substr(end + 4);
    if (a.chunked) {
        // Each chunk is a hexadecimal size line, the data and a line end. "bb8" announces 3,000
        // bytes, and 3,002 are removed after the size line. Size 0 ends the body, followed by one
        // blank line and no trailer headers.
        for (;;) {
            size_t l = out.find("\r\n");
            size_t size = std::stoul(out.substr(0, l), nullptr, 16);
            out.erase(0, l + 2);
            if (size == 0) {
                out.erase(0, 2);
                break;
            }
            a.body += out.substr(0, size);
            out.erase(0, size + 2);
        }
    }
    return true;
}

class OvtRelay : public ::testing::Test {
  protected:
    void SetUp() override {
        // The relays file is given to the agent as a bare name, so the working directory must be
        // set before any request runs.
        work();
        ASSERT_TRUE(target_.ok());
        std::snprintf(s_.localTarget, sizeof s_.localTarget, "http://%s", target_.host().c_str());
        std::snprintf(s_.relaysFile, sizeof s_.relaysFile, "relays-test.txt");
        // The lines are chosen for the tests: 1 is the target's root, 2 a start page below it, 3
        // the same server by https, and 4 a port where nothing is expected to answer. Number 9 is
        // left out on purpose for the lookups that must fail.
        qpt::writeFile(work() + "relays-test.txt", "# relays\n1=http://" + target_.host() + "/\n2=http://" +
                                                       target_.host() + "/web/Start.html\n3=https://" +
                                                       target_.host() + "/\n4=http://127.0.0.1:81/\n");
        // Each test gets a target of its own but writes the same file name. Without this a lookup
        // kept from the test before could lead to a server that is gone.
        OvtAgent_forgetRelayCache();
        // The shutdown line in TunnelLinesFromThePortal and the secrets test leave the agent
        // disabled, and that state lasts beyond the test.
        OvtAgent_setEnabled(1);
    }
    // Runs the tunnel's line loop over input; the agent's output.
    std::string run(const std::string &input) {
        Tunnel t;
        t.in = input;
        char in[OVT_READER_SIZE], out[OVT_WRITER_SIZE];
        AGT_Reader r;
        AGT_Writer w;
        AGT_readerInit(&r, &t, tunnelRead, in, sizeof in);
        AGT_writerInit(&w, &t, tunnelWrite, out, sizeof out);
        // The loop returns by itself, at the end of the input, at an ERROR line or when a streamed
        // answer falls short. It can therefore run on the test's own thread.
        OvtAgent_tunnelLoop(&r, &w, s_);
        consumed_ = t.pos;
        return t.out;
    }
    Answer one(const std::string &input) {
        std::string out = run(input);
        Answer a;
        EXPECT_TRUE(takeAnswer(out, a)) << out.substr(0, 200);
        EXPECT_EQ(out, "") << "one framed answer and nothing else";
        return a;
    }
    qpt::RelayTarget target_;
    OvtAgent_Settings s_;
    size_t consumed_ = 0;
};

TEST_F(OvtRelay, BodiesOfEveryKindKeepTheirBytesAndTheFraming) {
    // The count stands before the answer, so the agent must know the size first. A body without a
    // length has to be collected whole before it is sent, while a chunked one goes on in chunks
    // after its counted head. The /interim case must show the final 200 as its status.
    struct Case {
        const char *path;
        int size;
        bool chunked;
    } cases[] = {
        {"/length?n=100", 100, false},        {"/length?n=500000", 500000, false}, // staged
        {"/length?n=2000000", 2000000, false}, // streamed
        {"/chunked?n=30000", 30000, true},     {"/nolength?n=70000", 70000, false},
        {"/interim?n=10", 10, false},          {"/length?n=0", 0, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.path);
        Answer a = one(request(std::string("GET ") + k.path + " HTTP/1.1"));
        // The first eight characters are the protocol version, which is skipped so that either
        // version passes.
        EXPECT_EQ(a.head.substr(8, 8), " 200 OK\r") << a.head;
        EXPECT_EQ(a.chunked, k.chunked);
        // Compared as a plain truth value, so a failure prints the size and not up to two million
        // bytes.
        EXPECT_TRUE(a.body == qpt::patternBytes(k.size)) << a.body.size();
    }
    // HEAD: the head only, whatever the length says.
    Answer head = one(request("HEAD /length?n=2000000 HTTP/1.1"));
    EXPECT_NE(head.head.find("Content-Length: 2000000"), std::string::npos);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(RA_existsOwned(OVT_RESP_FILE, RA_OWNER_SERVICES), 0) << "a staged answer is deleted once sent";
}

// A start page is relayed to the server the engine's own client reads it from: behind a user
// part of its authority (left out toward the server), never behind an '@' of its path or query.
// A password that holds a '/', '#' or '?' ends the authority there, as the engine reads it: what
// stands before it is no host[:port], so nothing is relayed and no line names it.
TEST_F(OvtRelay, AStartPageIsRelayedWhereTheEngineReadsIt) {
    const struct {
        std::string localTarget;
        bool relayed;
    } cases[] = {
        {"http://admin:Zq7y@" + target_.host() + "/", true},
        {"http://" + target_.host() + "/Start.html?mail=op@127.0.0.1:1", true},
        {"http://" + target_.host() + "/visu/@127.0.0.1:1", true},
        {"http://admin:PW/Zq7y@" + target_.host() + "/", false},
        {"http://admin:PW#Zq7y@" + target_.host() + "/", false},
        {"http://admin:PW?Zq7y@" + target_.host() + "/", false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.localTarget);
        OVTLOG_setFile("relay-user.log");
        // The target's log is compared before and after a refused case: an unchanged log shows
        // that no request reached it.
        const std::string before = target_.log();
        STR_copy(s_.localTarget, k.localTarget.c_str(), sizeof s_.localTarget);
        Answer a = one(request("GET /length?n=10 HTTP/1.1"));
        EXPECT_EQ(a.head.substr(8, 8), k.relayed ? " 200 OK\r" : " 404 Not") << a.head;
        if (k.relayed) EXPECT_TRUE(a.body == qpt::patternBytes(10));
        else EXPECT_EQ(target_.log(), before) << "nothing went elsewhere";
        OVTLOG_setFile("");
        const std::string log = qpt::readFile(work() + "relay-user.log");
        // "admin" stands before the point where the refused addresses are cut and "Zq7y" behind
        // it, so a leak of either half is found, in the agent's log and in what the target
        // received.
        for (const char *secret : {"Zq7y", "admin"}) {
            EXPECT_EQ(log.find(secret), std::string::npos) << log;
            EXPECT_EQ(target_.log().find(secret), std::string::npos) << target_.log();
        }
    }
}

TEST_F(OvtRelay, TooLargeOrShortBodiesNeverBreakTheTunnel) {
    // 1,100,000 bytes are more than the 1,048,576 of 1 MiB. As the size is not known beforehand,
    // the agent can refuse only because nothing has been sent yet.
    Answer capped = one(request("GET /nolength?n=1100000 HTTP/1.1"));
    EXPECT_EQ(capped.head.substr(0, 25), "HTTP/1.0 502 Bad Gateway\r") << "no length and over 1 MiB: refused";
    // The target promises 1,000 bytes and sends 300. The body is staged, so the count is made from
    // what is really there and the tunnel stays usable.
    Answer shortStaged = one(request("GET /short?n=1000&send=300 HTTP/1.1"));
    EXPECT_EQ(shortStaged.body, qpt::patternBytes(300)) << "what arrived is sent, framed by its own count";
    // A streamed body that falls short: the tunnel closes rather than lose step; the next line
    // is never read as part of the answer.
    std::string out = run(request("GET /short?n=2000000&send=5000 HTTP/1.1") + "HANDSHAKE ECHO after\n");
    // The count is the head's length plus 2,000,000, so it begins with "2000" as long as the head
    // is shorter than 1,000 bytes. It was sent before the body fell short and cannot be taken
    // back.
    EXPECT_EQ(out.rfind("2000", 0), 0u);
    EXPECT_LT(out.size(), 2000000u);
    EXPECT_EQ(out.find("HANDSHAKE ECHO after"), std::string::npos);
}

TEST_F(OvtRelay, HostileTargetReplies) {
    // Where the status line is unusable, the agent answers with an HTTP/1.0 404 of its own. Where
    // only the length or a chunk size is bad, the target's 200 stays and the body is whatever
    // could be read, which may be nothing. In each case the framing must hold, as one() checks.
    struct Case {
        const char *kind;
        const char *status;
        const char *body;
    } cases[] = {
        {"nostatus", "HTTP/1.0 404 Not Found\r", ""},
        {"empty", "HTTP/1.0 404 Not Found\r", ""},
        {"negative", "HTTP/1.1 200 OK\r", "abc"},
        {"lengthword", "HTTP/1.1 200 OK\r", "hello"},
        // A head longer than its buffer is not read on: the gateway's answer.
        {"hugeline", "HTTP/1.0 502 Bad Gateway\r", ""},
        {"manyheaders", "HTTP/1.0 502 Bad Gateway\r", ""},
        {"badchunk", "HTTP/1.1 200 OK\r", ""},
        {"bigchunk", "HTTP/1.1 200 OK\r", "abc"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.kind);
        Answer a = one(request(std::string("GET /hostile?kind=") + k.kind + " HTTP/1.1"));
        EXPECT_EQ(a.head.substr(0, std::strlen(k.status)), k.status) << a.head.substr(0, 80);
        EXPECT_EQ(a.body, k.body);
        EXPECT_LE(a.head.size(), 16384u);
    }
}

TEST_F(OvtRelay, RequestsPathsAndErrorAnswers) {
    // In these rows the version tells who answered: HTTP/1.0 is the agent itself, HTTP/1.1 the
    // target. That separates an unknown relay from a page the target does not have. The first row
    // is refused because its request line names no HTTP version.
    struct Case {
        std::string input;
        std::string head; // the answer's beginning
    } cases[] = {
        {request("GET /relay/2/x"), "HTTP/1.0 400 Bad Request"},
        {request("GET /relay/ HTTP/1.1"), "HTTP/1.0 404 Not Found"},
        {request("GET /relay/2 HTTP/1.1"), "HTTP/1.0 302 Redirect\r\nLocation: /"},
        {request("GET /relay/9/x HTTP/1.1"), "HTTP/1.0 404 Not Found"},
        {request("GET /relay/3/length?n=1 HTTP/1.1"), "HTTP/1.0 501 Not Implemented"}, // https: never in clear
        {request("GET /relay/4/length?n=1 HTTP/1.1"), "HTTP/1.0 404 Not Found"},       // unreachable
        {request("GET /relay/2/ HTTP/1.1"), "HTTP/1.0 307 Temporary Redirect\r\nContent-Length: 0\r\n"
                                            "Location: https://portal.example/web/Start.html\r\n\r\n"},
        {request("POST /relay/2/ HTTP/1.1"), "HTTP/1.1 404 Not Found"}, // relayed, not redirected
        {request("GET /relay/1/nothing HTTP/1.1"), "HTTP/1.1 404 Not Found"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.input.substr(0, k.input.find('\r')));
        Answer a = one(k.input);
        EXPECT_EQ(a.head.substr(0, k.head.size()), k.head);
    }
    // forwardPort replaces the port of a relay target.
    s_.forwardPort = static_cast<uint16_t>(target_.port());
    EXPECT_EQ(one(request("GET /relay/4/length?n=7 HTTP/1.1")).body, qpt::patternBytes(7));
}

TEST_F(OvtRelay, PostBodiesAndOverlongHeadsLeaveTheTunnelInStep) {
    std::string body(40000, 'b');
    Answer echo = one(request("POST /echo HTTP/1.1", "", body));
    EXPECT_TRUE(echo.body == body);
    // The target learns the request came through the agent.
    Answer head = one(request("GET /head HTTP/1.1"));
    // The Via line goes in directly after the request line, ahead of the headers that came over
    // the tunnel. The target's /head page returns the head it received, which makes this visible.
    EXPECT_NE(head.body.find("GET /head HTTP/1.1\r\nVia: 1.0 OvtAgent\r\nHost: portal.example\r\n"), std::string::npos)
        << head.body;

    // A head too long for the request buffer is refused, and its body is not read as lines.
    std::string big = "X-Fill: " + std::string(5000, 'f') + "\r\n";
    // The body is made of text that would count as portal lines. If it were left on the tunnel,
    // "ERROR not a line" would end the loop and the ECHO behind it would get no reply.
    std::string out = run(request("POST /echo HTTP/1.1", big, "dummy\nERROR not a line\n") + "HANDSHAKE ECHO still here\n");
    Answer a;
    ASSERT_TRUE(takeAnswer(out, a));
    EXPECT_EQ(a.head.substr(0, 48), "HTTP/1.0 431 Request Header Fields Too Large\r\nCo");
    EXPECT_EQ(out, "HANDSHAKE ECHO still here\n");
    // A refused POST's body is drained as well.
    out = run(request("POST /relay/9/x HTTP/1.1", "", "ERROR in the body\n") + "HANDSHAKE ECHO next\n");
    ASSERT_TRUE(takeAnswer(out, a));
    EXPECT_EQ(out, "HANDSHAKE ECHO next\n");
}

TEST_F(OvtRelay, TunnelLinesFromThePortal) {
    // Only SESSKEY and ECHO produce output. The dummy line, the unknown handshake, the unknown
    // text and a line of 20,000 characters are passed over in silence, and the loop goes on until
    // ERROR.
    std::string out = run("dummy\nHANDSHAKE SESSKEY -ran 0123456789abcdef\nHANDSHAKE ECHO abc\nHANDSHAKE OTHER\n"
                          "what is this\n" + std::string(20000, 'x') + "\nERROR going away\nHANDSHAKE ECHO never\n");
    EXPECT_EQ(out, std::string(OVT_HANDSHAKE_ACK) + "\nHANDSHAKE ECHO abc\n") << "ERROR ends the loop";
    // An ordinary ERROR ends this tunnel only. The agent stays enabled, unlike after the shutdown
    // line that follows.
    EXPECT_EQ(OvtAgent_enabled(), 1);
    run("ERROR OVT/1.0 9 Shutdown\n");
    EXPECT_EQ(OvtAgent_enabled(), 0) << "a portal shutdown ends the agent without retry";
}

TEST_F(OvtRelay, StaticFilesOfLighttpd) {
    qpt::Lighttpd server("");
    if (!server.ok()) GTEST_SKIP() << "lighttpd missing";
    std::string file = qpt::patternBytes(300000);
    qpt::writeFile(server.docRoot() + "/f.bin", file);
    // The server is known only now, so it gets a relays file of its own under another name, and
    // the settings are pointed to it before the first request.
    qpt::writeFile(work() + "relays-l.txt", "5=http://" + server.host() + "/\n");
    std::snprintf(s_.relaysFile, sizeof s_.relaysFile, "relays-l.txt");
    Answer a = one(request("GET /relay/5/f.bin HTTP/1.1"));
    EXPECT_EQ(a.head.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_TRUE(a.body == file);
    Answer h = one(request("HEAD /relay/5/f.bin HTTP/1.1"));
    EXPECT_NE(h.head.find("Content-Length: 300000"), std::string::npos);
    EXPECT_EQ(h.body, "");
    EXPECT_EQ(one(request("GET /relay/5/none.txt HTTP/1.1")).head.substr(0, 22), "HTTP/1.1 404 Not Found");
}

} // namespace

namespace {

// The agent's thread against the host's: settings read and written while the tunnel relays,
// and a stop that wakes a long retry pause at once (the thread is joined, not left behind).
TEST(OvtAgentThread, RelaysWhileTheHostChangesSettingsAndStopsAtOnce) {
    const std::string dir = work();
    qpt::OvtPortal portal;
    qpt::RelayTarget target;
    ASSERT_TRUE(portal.ok() && target.ok());
    // The retry time of 60,000 ms is what the end of the test relies on: a stop that waited for
    // the pause would take up to a minute.
    qpt::writeFile(dir + OVT_SETTINGS_FILE, "file_version=3\nfast=1\ntunnelId=T-thread\nretryTimeMs=60000\ntunnelhost=" +
                                                portal.tunnelHost() + "\n");
    OvtAgent_setDefaults();
    ASSERT_EQ(OvtAgent_start(("http://" + target.host()).c_str()), 1);
    EXPECT_EQ(OvtAgent_start(nullptr), 0) << "one agent at a time";
    ASSERT_EQ(portal.waitTunnels(1), 1);
    // The portal may see the tunnel before the agent reports itself as running, so up to 200 × 10
    // ms = 2 s are allowed for it.
    for (int i = 0; i < 200 && !OvtAgent_isRunning(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(OvtAgent_isRunning(), 1);
    char value[64];
    // Each round changes one setting, reads another and then fetches a page through the tunnel, so
    // the host's calls fall while the agent's thread is at work. Intact bodies show that neither
    // disturbs the other.
    for (int i = 0; i < 5; i++) {
        OvtAgent_writeSetting("username", i % 2 ? "a" : "bb");
        OvtAgent_readSetting("tunnel_id", value, sizeof value);
        std::string answer = portal.browse("GET /length?n=3000 HTTP/1.0\r\n\r\n");
        EXPECT_EQ(qpt::bodyOf(answer), qpt::patternBytes(3000));
    }
    portal.control("drop"); // the agent now sleeps its minute before the next attempt
    // Gives the agent time to notice the lost connection and enter the pause. Without it the stop
    // could hit the open tunnel, and the pause would go untested.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OvtAgent_stop(), 1);
    // Two seconds leave room for a slow machine and are still far below the pause of sixty.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(OvtAgent_isRunning(), 0);
    EXPECT_EQ(OvtAgent_start(("http://" + target.host()).c_str()), 1) << "it starts again once stopped";
    // The portal counts tunnels over its whole life, so the second one proves that a new
    // connection was made after the restart.
    EXPECT_EQ(portal.waitTunnels(2), 2);
    // The agent must be stopped before the portal and the target go out of scope, since its thread
    // still uses both.
    EXPECT_EQ(OvtAgent_stop(), 1);
}

} // namespace

namespace {

TEST(OvtLogin, AnswersOfThePortal) {
    // An error number from the portal is passed on as the result, an answer with neither tid nor
    // error gives -1, and a status other than 200 gives -3 even though the text holds a valid tid.
    struct Case {
        const char *login, *status;
        int result;
    } cases[] = {{"tid=NEW-ID", "200 OK", 0}, {"error=7", "200 OK", 7}, {"what", "200 OK", -1},
                 {"tid=X", "500 Server Error", -3}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.login);
        qpt::PortalOptions o;
        o.login = k.login;
        o.loginStatus = k.status;
        qpt::OvtPortal portal(o);
        ASSERT_TRUE(portal.ok());
        char id[40] = "";
        EXPECT_EQ(OvtAgent_portalLogin(portal.tunnelHost().c_str(), id, sizeof id), k.result);
        if (k.result == 0) {
            EXPECT_STREQ(id, "NEW-ID");
        }
    }
    char id[40] = "";
    // Nothing is expected to listen on a port just found free, so the connection fails. The result
    // is -1, the same as for an answer that cannot be understood.
    EXPECT_EQ(OvtAgent_portalLogin(("127.0.0.1:" + std::to_string(qpt::freePort())).c_str(), id, sizeof id), -1);
}

TEST(OvtLogin, AnIdOutsideTheAllowedSetStopsTheStart) {
    const std::string dir = work();
    qpt::writeFile(dir + OVT_SETTINGS_FILE, "tunnelhost=127.0.0.1:1\ntunnelId=a/b\nfast=1\n");
    OvtAgent_setDefaults();
    EXPECT_EQ(OvtAgent_main(nullptr), -22);
    // This time the id is within the allowed set and the host line stops the start, with a code of
    // its own. A caller can thus tell the two settings apart.
    qpt::writeFile(dir + OVT_SETTINGS_FILE, "tunnelhost=\ntunnelId=a\n");
    OvtAgent_setDefaults();
    EXPECT_EQ(OvtAgent_main(nullptr), -21);
}

// The managed form stages every answer, errors included: an unreachable target is answered too.
TEST_F(OvtRelay, ManagedAnswersAreStaged) {
    // The redirect for an address without its last '/' is a 301 here, where the tunnel form gives
    // a 302, so the two tables must not be made alike.
    struct Case {
        std::string line, begins;
    } cases[] = {{"GET /relay/4/x HTTP/1.1", "HTTP/1.0 404 Not Found"},
                 {"GET /relay/2 HTTP/1.1", "HTTP/1.0 301 Moved Permanently\r\nContent-Length: 0\r\nLocation: /\r\n\r\n"},
                 {"GET /chunked?n=3000 HTTP/1.1", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"},
                 {"GET /length?n=20 HTTP/1.1", "HTTP/1.1 200 OK"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.line);
        Tunnel t;
        char in[OVT_READER_SIZE];
        AGT_Reader r;
        AGT_readerInit(&r, &t, tunnelRead, in, sizeof in);
        OvtAgent_Request req;
        // The tunnel holds no input, so the request consists of the line passed in and has neither
        // headers nor body.
        OvtAgent_readRequest(&r, k.line.c_str(), &req);
        OvtAgent_Relay relay;
        // The relay only borrows the settings, the reader and the request, so these must live
        // until the call returns. No writer is given: the answer can be found only in the response
        // file.
        relay.settings = &s_;
        relay.tunnel = &r;
        relay.request = &req;
        relay.managed = 1;
        OvtAgent_relayRequest(relay);
        int h = RA_openOwned(OVT_RESP_FILE, "rb", RA_OWNER_SERVICES);
        // An assertion and not an expectation, because the size and the read below need a valid
        // handle.
        ASSERT_GE(h, 16);
        std::string staged(static_cast<size_t>(RA_size(h)), '\0');
        RA_read(staged.data(), 1, static_cast<int>(staged.size()), h);
        // Deletes the file along with closing it, so the next row cannot pass by reading this
        // row's answer.
        RA_closeDelete(h);
        EXPECT_EQ(staged.substr(0, k.begins.size()), k.begins);
        if (k.begins.find("chunked") != std::string::npos) {
            // The seven bytes are the line end of the last data chunk, the size line "0" and the
            // closing blank line. The staged file keeps the chunk framing, so a missing end would
            // show here.
            EXPECT_EQ(staged.substr(staged.size() - 7), "\r\n0\r\n\r\n") << "a whole chunked body";
        }
    }
}

} // namespace
