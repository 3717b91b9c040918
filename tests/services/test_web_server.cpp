// The embedded web server on 127.0.0.1 and a free port: files of its web root, the value
// services answered to the viewer's own client (both request paths) and to curl, pages filled
// with values, uploads, the rights of writing clients, and a table of hostile requests.
#include "services/web_server.h"

#include "comm/cgi.h"
#include "comm/http.h"
#include "comm/item_lists.h"
#include "comm/sockets.h"
#include "comm/target.h"
#include "engine/page_loading.h"
#include "engine/view_addresses.h"
#include "foundation/digests.h"
#include "foundation/platform_files.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/platform_time.h"
#include "http_servers.h"
#include "locales.h"
#include "log_capture.h"
#include "services/web_connection.h"
#include "test_env.h"
#include "value_stores.h"
#include "values/dataserv.h"
#include "values/process_points.h"
#include "values/sysvars.h"
#include "values/value_access.h"
#include "web_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::mutex g_valuesMutex;
std::map<std::string, std::string> g_values;
std::vector<std::string> g_writes;

int hostRead(const char *name, char *value, int size) {
    if (std::strcmp(name, "slow") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::lock_guard<std::mutex> lock(g_valuesMutex);
    auto it = g_values.find(name);
    if (it == g_values.end()) return 0;
    std::snprintf(value, static_cast<size_t>(size), "%s", it->second.c_str());
    return 1;
}

int hostWrite(const char *name, const char *value) {
    std::lock_guard<std::mutex> lock(g_valuesMutex);
    g_values[name] = value;
    g_writes.push_back(std::string(name) + "=" + value);
    return 1;
}

std::string hostValue(const std::string &name) {
    std::lock_guard<std::mutex> lock(g_valuesMutex);
    return g_values[name];
}

// curl's output (head and body with -i), run without a shell.
std::string curl(const std::vector<std::string> &args) {
    std::string out = qpt::testDir() + "/curl.out";
    std::string cmd = "curl -s -S -m 10";
    for (const std::string &a : args) cmd += " '" + a + "'";
    cmd += " > '" + out + "'";
    unlink(out.c_str());
    if (std::system(cmd.c_str()) != 0) return "";
    return qpt::readFile(out);
}

class WebServer : public ::testing::Test {
  protected:
    void SetUp() override {
        CFG_setDefaults();
        work_ = qpt::testDir() + "/work/";
        root_ = work_ + "www";
        mkdir(work_.c_str(), 0755);
        mkdir(root_.c_str(), 0755);
        mkdir((root_ + "/pages").c_str(), 0755);
        SYS_setWorkingDir(work_.c_str());
        qpt::writeFile(root_ + "/index.html", "<html>home</html>");
        qpt::writeFile(root_ + "/b.htm", "b page");
        qpt::writeFile(root_ + "/pages/index.html", "pages");
        qpt::writeFile(root_ + "/style.css", "\xEF\xBB\xBF" "body{}");
        qpt::writeFile(root_ + "/qplib.xml", "<secret/>");
        qpt::writeFile(root_ + "/qplib.xml.bad", "<httpd_pass>s3cret</httpd_pass>");
        qpt::writeFile(work_ + "secret.txt", "outside");
        symlink((work_ + "secret.txt").c_str(), (root_ + "/link.txt").c_str());
        qpt::writeFile(root_ + "/p.htm", "Level: %%tank.level% <input type=\"text\" name=\"speed\">"
                                         "<input type=\"hidden\" name=\"h\" value=\"%%tank.level%\">"
                                         "<input name=\"m\" type=\"hidden\"> %%evil%\n");
        {
            std::lock_guard<std::mutex> lock(g_valuesMutex);
            g_values = {{"Temp 1", "21.5"}, {"Pump", "0"}, {"tank.level", "42"}, {"speed", "7"},
                        {"evil", "<script>x</script>"}, {"m", "mv"}, {"a", "x<y"}, {"b", "2"}};
            g_writes.clear();
        }
        QPL_DataservCallbacks cb{100, hostRead, hostWrite};
        ASSERT_EQ(EXTDS_setCallbacks(&cb), 0);
        SV_setTouchDisabled(0);
        port_ = qpt::freePort();
        ASSERT_EQ(WEB_start(port_), 1);
        EXPECT_EQ(WEB_start(port_), 0) << "a second start while it runs is refused";
    }
    void TearDown() override {
        WEB_stop();
        EXPECT_EQ(WEB_isRunning(), 0);
        EXTDS_setCallbacks(nullptr);
        SOC_setTimeouts(0, 0, 0);
    }
    // How long a slow client may hold its slot: the socket layer's receive and send time-outs, as
    // a settings load ("soc_rcvtimeo_ms", "soc_sndtimeo_ms") hands them over.
    static void slowClientTimeouts(int ms) { SOC_setTimeouts(0, ms, ms); }
    // Settings change only while the server is stopped: its thread reads them unlocked.
    template <typename F> void withSettings(F change) {
        WEB_stop();
        change();
        ASSERT_EQ(WEB_start(port_), 1);
    }
    std::string get(const std::string &path, const std::string &headers = "") {
        return qpt::exchange(port_, "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + headers + "Connection: close\r\n\r\n");
    }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    std::string work_, root_;
    int port_ = 0;
};

TEST_F(WebServer, FilesOfTheWebRoot) {
    std::string r = get("/");
    EXPECT_EQ(qpt::statusOf(r), "HTTP/1.0 200 OK");
    EXPECT_EQ(qpt::bodyOf(r), "<html>home</html>");
    EXPECT_NE(r.find("Content-Type: text/html\r\n"), std::string::npos);
    EXPECT_NE(r.find("Cache-Control: max-age=0\r\n"), std::string::npos);
    EXPECT_NE(r.find("Set-Cookie: KwkSessionId="), std::string::npos);
    EXPECT_EQ(get("/", "Cookie: KwkSessionId=AB12\r\n").find("Set-Cookie"), std::string::npos);

    r = get("/pages");
    EXPECT_EQ(qpt::statusOf(r), "HTTP/1.0 301 Moved Permanently");
    EXPECT_NE(r.find("Location: pages/\r\n"), std::string::npos);
    EXPECT_EQ(qpt::bodyOf(get("/pages/")), "pages");

    r = get("/style.css");
    EXPECT_NE(r.find("Content-Type: text/css; charset=utf-8\r\n"), std::string::npos) << r;
    r = qpt::exchange(port_, "HEAD /b.htm HTTP/1.0\r\n\r\n");
    EXPECT_NE(r.find("Content-Length: 6\r\n"), std::string::npos);
    EXPECT_EQ(qpt::bodyOf(r), "");
    EXPECT_NE(r.find("Connection: close"), std::string::npos) << "an HTTP/1.0 client without keep-alive";

    // Keep-alive: two pipelined requests in one write, two replies on one connection.
    qpt::RawClient c(port_);
    ASSERT_TRUE(c.send("GET /b.htm HTTP/1.1\r\n\r\nGET /index.html HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(qpt::bodyOf(c.readReply()), "b page");
    EXPECT_EQ(qpt::bodyOf(c.readReply()), "<html>home</html>");
    ASSERT_TRUE(c.send("GET /nothing.htm HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(qpt::statusOf(c.readReply()), "HTTP/1.0 404 Not Found");

    // Files in a folder below "cgi-bin" are files like any other: a '+' in their names is a plus
    // (a blank comes escaped); an escaped climb out of it is not followed, however it is spelled.
    mkdir((root_ + "/cgi-bin").c_str(), 0755);
    mkdir((root_ + "/cgi-bin/img").c_str(), 0755);
    qpt::writeFile(root_ + "/cgi-bin/img/a b.png", "png bytes");
    qpt::writeFile(root_ + "/cgi-bin/img/a+b.png", "plus bytes");
    qpt::writeFile(root_ + "/c+d.htm", "page %%speed%"); // a page with values is the root's
    EXPECT_EQ(qpt::bodyOf(get("/cgi-bin/img/a+b.png")), "plus bytes");
    EXPECT_EQ(qpt::bodyOf(get("/cgi-bin/img/a%2Bb.png")), "plus bytes");
    EXPECT_EQ(qpt::bodyOf(get("/x/cgi-bin/img%2fa%20b.png")), "png bytes");
    EXPECT_EQ(qpt::bodyOf(get("/cgi-bin/c+d.htm")), "page 7") << "a page with values too";
    for (const char *escape : {"/cgi-bin/%2e%2e%2fb.htm", "/cgi-bin/img/%2e%2e/%2e%2e/b.htm",
                               "/cgi-bin/%2e%2e%2f%2e%2e%2fsecret.txt", "/cgi-bin/img/..%2f..%2f..%2fsecret.txt"})
        EXPECT_EQ(qpt::statusOf(get(escape)), "HTTP/1.0 404 Not Found") << escape;
}

// The viewer's own client reads the capabilities, polls item lists and writes, as it does
// against a controller: the own socket client and libcurl.
TEST_F(WebServer, AnotherViewerReadsAndWritesThroughIt) {
    for (int path : {0, 2}) {
        SCOPED_TRACE(path ? "libcurl" : "own client");
        qpt::resetValueStores();
        HTTP_resetState();
        ILR_reset();
        TargetType = 1;
        VendorCode = 0;
        TGT_setCgiExtension(0);
        TGT_setAddressPrefix("");
        VM_resetStartPageState(); // no start page's CGI folder,
        VM_setBaseUrl("");        // and the server's root as the page's base
        CGI_encodingUtf8 = 1;
        QP_Settings.mfc_http_en = path; // the client's own setting, not read by the server
        PPO_setAccessMode(VAM_CONTROLLER);
        std::string host = "127.0.0.1:" + std::to_string(port_);
        ASSERT_EQ(HTTP_setTargetHost(host.c_str()), 1);

        char buf[256] = "";
        ASSERT_EQ(CGI_request(nullptr, CGI_READ_VALUE, "Temp 1", buf, sizeof buf), 1);
        EXPECT_STREQ(buf, "21.5");

        PPO_add("tank.level", nullptr);
        PPO_add("a", nullptr);
        ASSERT_EQ(ILR_ensureServerInfo(nullptr), 1);
        EXPECT_EQ(TargetType, 10) << "the capability lines switch the viewer to item lists";
        ASSERT_EQ(ILR_poll(nullptr, PPO_list()), 1);
        char out[PPO_VALUE_SIZE];
        PPO_copyValue("tank.level", out, sizeof out);
        EXPECT_STREQ(out, "42");
        PPO_copyValue("a", out, sizeof out);
        EXPECT_STREQ(out, "x<y");

        char value[PPO_VALUE_SIZE] = "1";
        EXPECT_EQ(CGI_writeValue(nullptr, "Pump", value, sizeof value), 1);
        EXPECT_EQ(hostValue("Pump"), "1");
        std::snprintf(value, sizeof value, "%s", path ? "4" : "3");
        ILR_state()->serverVersion = 256; // a 1.0 server: writes through the CGI program
        EXPECT_EQ(CGI_writeValue(nullptr, "Pump", value, sizeof value), 1);
        EXPECT_EQ(hostValue("Pump"), value);

        // Order list and values file.
        TargetType = 1;
        char reply[256] = "";
        ASSERT_EQ(CGI_request(nullptr, CGI_ORDER, "L+dummy+500+b+tank.level", reply, sizeof reply), 1);
        EXPECT_STREQ(reply, "Done.");
        char file[512] = "";
        ASSERT_EQ(CGI_request(nullptr, CGI_READ_FILE, "L.txt", file, sizeof file), 1);
        EXPECT_STREQ(file, "b=2\ntank.level=42\n");
        PPO_setAccessMode(VAM_HOST);
        HTTP_resetState();
        ILR_reset();
        TargetType = 1;
    }
}

TEST_F(WebServer, ValueServicesAnswerTheWireForms) {
    EXPECT_EQ(qpt::bodyOf(get("/cgi-bin/readVal.exe?Temp%201")), "21.5");
    std::string r = get("/cgi-bin/writeVal.cgi?A=1+2");
    EXPECT_EQ(qpt::bodyOf(r), "Done.") << "the acknowledgement the viewer's client looks for";
    EXPECT_EQ(hostValue("A"), "1 2");
    // Bare LF line ends: the header values keep their last character.
    r = qpt::exchange(port_, "POST /cgi-bin/writeVal.cgi HTTP/1.0\nContent-Length: 5\n\nB=3+4");
    EXPECT_EQ(qpt::bodyOf(r), "Done.");
    EXPECT_EQ(hostValue("B"), "3 4");
    r = get("/cgi-bin/GetSrvInfo.exe");
    std::string body = qpt::bodyOf(r);
    EXPECT_EQ(body.rfind("Server: Quillpane/2.22, (Windows)\r\n", 0), 0u);
    EXPECT_NE(body.find("CGI=1, V.2.00\r\nILR=1, V.1.0\r\nILR2=1, V.2.02, charset=utf-8\r\nEND\r\n"), std::string::npos);
    EXPECT_NE(r.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);

    // Item list: the request echoed with a value behind every name, escaped.
    std::string ilr = "<body><item_list_size>2</item_list_size><item_list><i><n>a</n></i><i><n>b</n></i>"
                      "</item_list></body>";
    r = qpt::exchange(port_, "POST /cgi-bin/ILRReadValues.exe HTTP/1.0\r\nContent-Length: " +
                                 std::to_string(ilr.size()) + "\r\n\r\n" + ilr);
    EXPECT_NE(r.find("Content-Type: text/xml; charset=utf-8\r\n"), std::string::npos);
    EXPECT_EQ(qpt::bodyOf(r), "<body><item_list_size>2</item_list_size><item_list><i><n>a</n><v>x&lt;y</v></i>"
                              "<i><n>b</n><v>2</v></i></item_list></body>");
    // A body that ends before "</body>" is one reply: 500, never an echo first.
    std::string cut = "<body><item_list><i><n>a</n>";
    r = qpt::exchange(port_, "POST /cgi-bin/ILRReadValues.exe HTTP/1.0\r\nContent-Length: " +
                                 std::to_string(cut.size()) + "\r\n\r\n" + cut);
    EXPECT_EQ(qpt::statusOf(r), "HTTP/1.0 500 General Error");
    EXPECT_EQ(r.find("HTTP/1.0", 5), std::string::npos) << r;
    // Item-list writes of an allowed client; a name asked for as a&b.
    std::string w = "<body><item_list><i><n>a&amp;b</n><v>5&lt;6</v></i></item_list></body>";
    r = qpt::exchange(port_, "POST /cgi-bin/ILRWriteValues.cgi HTTP/1.0\r\nContent-Length: " +
                                 std::to_string(w.size()) + "\r\n\r\n" + w);
    EXPECT_EQ(qpt::statusOf(r), "HTTP/1.0 200 OK");
    EXPECT_EQ(hostValue("a&b"), "5<6");

    // The engine's own touch flag from a local client only, never from a relayed one.
    get("/cgi-bin/writeVal.exe?QP_DisableTouch+1", "X-Forwarded-For: 10.1.2.3\r\n");
    EXPECT_EQ(SV_touchDisabled(), 0);
    get("/cgi-bin/writeVal.exe?QP_DisableTouch+1");
    EXPECT_EQ(SV_touchDisabled(), 1);
    SV_setTouchDisabled(0);
}

// The Date of every reply and of the server information is HTTP's, whatever locale the host set.
TEST_F(WebServer, DatesInEveryLocale) {
    auto check = [&](const char *locale) {
        SCOPED_TRACE(locale);
        std::string r = get("/cgi-bin/GetSrvInfo.exe");
        for (const std::string &text : {r, qpt::bodyOf(r)}) {
            size_t at = text.find("Date: ");
            ASSERT_NE(at, std::string::npos) << text;
            int64_t when = 0;
            EXPECT_TRUE(SYS_parseHttpDate(text.c_str() + at + 6, &when)) << text.substr(at, 40);
            EXPECT_LE(std::llabs(when - SYS_time()), 60) << text.substr(at, 40);
        }
    };
    check("C");
    if (qpt::useGermanLocale()) check("de_DE");
    qpt::useCLocale();
}

TEST_F(WebServer, PagesFilledWithEscapedValues) {
    std::string r = get("/cgi-bin/p.htm?speed=12&submit=OK");
    EXPECT_EQ(hostValue("speed"), "12");
    std::string page = qpt::bodyOf(r);
    EXPECT_NE(page.find("Level: 42 "), std::string::npos) << page;
    EXPECT_NE(page.find("<input type=\"text\" name=\"speed\" VALUE=\"12\">"), std::string::npos) << page;
    EXPECT_NE(page.find("<input type=\"hidden\" name=\"h\" value=\"%%tank.level%\">"), std::string::npos) << page;
    EXPECT_NE(page.find("<input name=\"m\" type=\"hidden\" VALUE=\"mv\">"), std::string::npos) << page;
    EXPECT_NE(page.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos) << "values are HTML-escaped";
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    r = qpt::exchange(port_, "POST /cgi-bin/p.htm HTTP/1.0\r\nContent-Length: 9\r\n\r\nspeed=1+2");
    EXPECT_EQ(hostValue("speed"), "1 2");
    // A form body over its limit is refused, never cut and served.
    r = qpt::exchange(port_, "POST /cgi-bin/p.htm HTTP/1.0\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'x'));
    EXPECT_EQ(qpt::statusOf(r), "HTTP/1.0 413 Payload Too Large");
}

TEST_F(WebServer, WritesNeedTheAllowListOrTheAccount) {
    withSettings([] { QP_Settings.httpd_allow[0] = 0; }); // the loopback client is an outsider now
    std::string r = get("/cgi-bin/writeVal.exe?Pump+9");
    EXPECT_EQ(qpt::statusOf(r), "HTTP/1.0 403 Forbidden");
    std::string w = "<body><item_list><i><n>Pump</n><v>9</v></i></item_list></body>";
    r = qpt::exchange(port_, "POST /cgi-bin/ILRWriteValues.exe HTTP/1.0\r\nContent-Length: " +
                                 std::to_string(w.size()) + "\r\n\r\n" + w);
    EXPECT_EQ(qpt::statusOf(r), "HTTP/1.0 403 Forbidden") << "a refused item-list write is no 200";
    r = get("/cgi-bin/p.htm?speed=99");
    EXPECT_EQ(qpt::statusOf(r), "HTTP/1.0 403 Forbidden");
    r = qpt::exchange(port_, "POST /cgi-bin/QPLibService.cgi HTTP/1.0\r\nContent-Length: 7\r\n\r\n</body>");
    EXPECT_EQ(qpt::statusOf(r), "HTTP/1.0 403 Forbidden");
    EXPECT_EQ(hostValue("Pump"), "0");
    EXPECT_EQ(hostValue("speed"), "7");
    EXPECT_EQ(qpt::bodyOf(get("/cgi-bin/readVal.exe?Pump")), "0") << "reads stay open";

    // With an account: a Digest challenge, and curl's answer to it writes.
    withSettings([] {
        STR_copy(QP_Settings.httpd_user, "op", sizeof QP_Settings.httpd_user);
        STR_copy(QP_Settings.httpd_pass, "s3cret", sizeof QP_Settings.httpd_pass);
    });
    r = get("/cgi-bin/writeVal.exe?Pump+9");
    EXPECT_EQ(qpt::statusOf(r), "HTTP/1.0 401 Authorization Required");
    EXPECT_NE(r.find("WWW-Authenticate: Digest realm=\"Quillpane\""), std::string::npos);
    if (!qpt::haveTool("curl")) GTEST_SKIP() << "curl missing";
    EXPECT_EQ(curl({"--digest", "-u", "op:wrong", url("/cgi-bin/writeVal.exe?Pump+8")}), "");
    EXPECT_EQ(hostValue("Pump"), "0");
    EXPECT_EQ(curl({"--digest", "-u", "op:s3cret", url("/cgi-bin/writeVal.exe?Pump+9")}), "Done.");
    EXPECT_EQ(hostValue("Pump"), "9");
}

// A Digest answer is taken once: a recorded write replayed with its nonce and count is refused
// (stale, so that an honest client asks anew), a higher count on the same nonce is taken.
TEST_F(WebServer, DigestAnswersCannotBeReplayed) {
    withSettings([] {
        QP_Settings.httpd_allow[0] = 0;
        STR_copy(QP_Settings.httpd_user, "op", sizeof QP_Settings.httpd_user);
        STR_copy(QP_Settings.httpd_pass, "s3cret", sizeof QP_Settings.httpd_pass);
    });
    auto md5 = [](const std::string &text) {
        MD5_Context ctx;
        MD5_init(&ctx);
        MD5_update(&ctx, text.data(), static_cast<int64_t>(text.size()));
        uint8_t d[16];
        MD5_final(&ctx, d);
        char hex[33];
        for (int i = 0; i < 16; i++) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
        return std::string(hex);
    };
    auto challenge = [&] {
        std::string r = get("/cgi-bin/writeVal.exe?Pump+1");
        size_t at = r.find("nonce=\"");
        return at == std::string::npos ? std::string() : r.substr(at + 7, r.find('"', at + 7) - at - 7);
    };
    const std::string uri = "/cgi-bin/writeVal.exe?Pump+5";
    const std::string ha1 = md5("op:Quillpane:s3cret"), ha2 = md5("GET:" + uri);
    auto answer = [&](const std::string &nonce, const std::string &nc) {
        std::string head = "Digest username=\"op\", realm=\"Quillpane\", nonce=\"" + nonce + "\", uri=\"" + uri + "\"";
        if (nc.empty()) return head + ", response=\"" + md5(ha1 + ":" + nonce + ":" + ha2) + "\"";
        return head + ", qop=auth, nc=" + nc + ", cnonce=\"c1\", response=\"" +
               md5(ha1 + ":" + nonce + ":" + nc + ":c1:auth:" + ha2) + "\"";
    };
    struct Step {
        const char *label;
        bool freshNonce;
        const char *nc;
        const char *status;
    } steps[] = {
        {"first answer", true, "00000001", "HTTP/1.0 200 OK"},
        {"the same answer again", false, "00000001", "HTTP/1.0 401 Authorization Required"},
        {"the next count", false, "00000002", "HTTP/1.0 200 OK"},
        {"a lower count", false, "00000001", "HTTP/1.0 401 Authorization Required"},
        {"64 counts ahead", false, "00000042", "HTTP/1.0 200 OK"},
        {"the count 64 below replayed", false, "00000002", "HTTP/1.0 401 Authorization Required"},
        {"without qop, once", true, "", "HTTP/1.0 200 OK"},
        {"without qop, twice", false, "", "HTTP/1.0 401 Authorization Required"},
        {"a nonce never handed out", false, "00000009", "HTTP/1.0 401 Authorization Required"},
    };
    std::string nonce;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.label);
        if (step.freshNonce) nonce = challenge();
        ASSERT_FALSE(nonce.empty());
        std::string n = std::string(step.label).find("never") != std::string::npos ? "1." + nonce : nonce;
        std::string r = get(uri, "Authorization: " + answer(n, step.nc) + "\r\n");
        EXPECT_EQ(qpt::statusOf(r), step.status) << r;
        if (std::string(step.status).find("401") != std::string::npos && n == nonce) {
            EXPECT_NE(r.find("stale=true"), std::string::npos) << r;
        }
    }
    EXPECT_EQ(hostValue("Pump"), "5");
}

TEST_F(WebServer, UploadsOnlyWhereAllowed) {
    if (!qpt::haveTool("curl")) GTEST_SKIP() << "curl missing";
    std::string file = qpt::testDir() + "/up.txt";
    qpt::writeFile(file, "uploaded bytes");
    EXPECT_EQ(curl({"-w", "%{http_code}", "--data-binary", "@" + file, url("/x.txt")}), "403")
        << "uploads are off by default";
    withSettings([] { QP_Settings.httpd_upload_en = 1; });
    EXPECT_EQ(curl({"--data-binary", "@" + file, url("/x.txt")}), "Done.");
    EXPECT_EQ(curl({url("/x.txt")}), "uploaded bytes");
    EXPECT_TRUE(RA_existsOwned("httpd/upload/x.txt", RA_OWNER_SERVICES));
    EXPECT_EQ(curl({"-w", "%{http_code}", "--data-binary", "@" + file, url("/x.bat")}), "404");
    EXPECT_EQ(curl({"-w", "%{http_code}", "--data-binary", "@" + file, url("/a%20b.txt")}), "403")
        << "RAM-disk names from clients keep to a safe set";
    withSettings([] { QP_Settings.httpd_upload_max_kb = 1; });
    qpt::writeFile(file, std::string(2000, 'z'));
    EXPECT_EQ(curl({"-w", "%{http_code}", "--data-binary", "@" + file, url("/big.txt")}), "413");
    EXPECT_EQ(curl({url("/cgi-bin/DeleteFile.exe?x.txt")}), "Done.");
    EXPECT_FALSE(RA_existsOwned("httpd/upload/x.txt", RA_OWNER_SERVICES));
    withSettings([] { QP_Settings.httpd_allow[0] = 0; });
    EXPECT_EQ(curl({"-w", "%{http_code}", "--data-binary", "@" + file, url("/y.txt")}), "403");
}

TEST_F(WebServer, HostileRequests) {
    struct Case {
        const char *label;
        std::string request;
        const char *status;
        bool closes;
    } cases[] = {
        {"climbs above the root", "GET /a/../../b.htm HTTP/1.1\r\n\r\n", "HTTP/1.0 403 Forbidden", false},
        {"encoded climb", "GET /%2e%2e/secret.txt HTTP/1.1\r\n\r\n", "HTTP/1.0 403 Forbidden", false},
        {"program named in the query", "GET /b.htm?cgi-bin/writeVal.exe?Pump+5 HTTP/1.1\r\n\r\n",
         "HTTP/1.0 200 OK", false},
        {"link out of the root", "GET /link.txt HTTP/1.1\r\n\r\n", "HTTP/1.0 403 Forbidden", false},
        {"settings file", "GET /QPLIB.XML HTTP/1.1\r\n\r\n", "HTTP/1.0 404 Not Found", false},
        {"settings backup", "GET /qplib.xml.bad HTTP/1.1\r\n\r\n", "HTTP/1.0 404 Not Found", false},
        {"encoded CR LF", "GET /b.htm%0d%0aX:1 HTTP/1.1\r\n\r\n", "HTTP/1.0 400 Bad Request", true},
        {"encoded NUL", "GET /b.htm%00.txt HTTP/1.1\r\n\r\n", "HTTP/1.0 400 Bad Request", true},
        {"unknown method", "PUT /b.htm HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.0 501 Not Implemented", true},
        {"absolute URL", "GET http://evil/ HTTP/1.1\r\n\r\n", "HTTP/1.0 501 Not Implemented", true},
        {"chunked body", "POST /cgi-bin/writeVal.exe HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.0 501 Not Implemented", true},
        {"two lengths", "POST /cgi-bin/writeVal.exe HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         "HTTP/1.0 400 Bad Request", true},
        {"no protocol", "GET /b.htm\r\n\r\n", "HTTP/1.0 500 General Error", true},
        {"long path", "GET /" + std::string(300, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.0 414 URI Too Long", true},
        {"endless request line", "GET /" + std::string(5000, 'a'), "HTTP/1.0 414 URI Too Long", true},
        {"oversized head", "GET / HTTP/1.1\r\n" + std::string(5000, 'h') + "\r\n\r\n",
         "HTTP/1.0 431 Request Header Fields Too Large", true},
        {"oversized item list", "POST /cgi-bin/ILRReadValues.exe HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n",
         "HTTP/1.0 413 Payload Too Large", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        qpt::RawClient client(port_);
        ASSERT_TRUE(client.send(c.request));
        std::string r = client.readReply();
        EXPECT_EQ(qpt::statusOf(r), c.status) << r;
        if (c.closes) {
            EXPECT_TRUE(client.closedByPeer());
        }
    }
    EXPECT_EQ(qpt::statusOf(get("/b.htm")), "HTTP/1.0 200 OK") << "the server goes on";
    EXPECT_EQ(hostValue("Pump"), "0");

    // A refused upload's body is never read as the next request.
    qpt::RawClient smuggler(port_);
    ASSERT_TRUE(smuggler.send("POST /x.txt HTTP/1.1\r\nContent-Length: 28\r\n\r\nGET /index.html HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(qpt::statusOf(smuggler.readReply()), "HTTP/1.0 403 Forbidden");
    EXPECT_EQ(smuggler.readReply(500), "");

    // Order lists from reading clients cannot fill the RAM disk's directory.
    for (int i = 0; i < 40; i++) get("/cgi-bin/OrderValues.exe?L" + std::to_string(i) + "+d+500+a");
    EXPECT_FALSE(RA_existsOwned("httpd/values/L0.req", RA_OWNER_SERVICES));
    EXPECT_TRUE(RA_existsOwned("httpd/values/L39.req", RA_OWNER_SERVICES));
}

// A POST without a length is gathered up to its end mark only for the marked programs, named by
// the path's "cgi-bin" segment after normalisation: never by a query, a name that merely ends in
// "cgi-bin" or a path that climbs out of it.
TEST(WebCgiTargets, MarkedBodiesByTheNormalisedPath) {
    const struct {
        const char *target;
        int marked;
    } cases[] = {
        {"/cgi-bin/ILRReadValues.exe", 1},
        {"/cgi-bin/ILRWriteValues.cgi?x", 1},
        {"/plc/cgi-bin/QPService.cgi", 1},
        {"/cgi-bin/./QPLibService.cgi", 1},
        {"/cgi-bin/x/../QPService.cgi", 1},
        {"/b.htm?cgi-bin/QPService.cgi", 0},
        {"/mycgi-bin/QPService.cgi", 0},
        {"/x/cgi-bin/../QPService.cgi", 0},
        {"/cgi-bin/../cgi-bin/../QPService.cgi", 0},
        {"/cgi-bin/sub/QPService.cgi", 0},
        {"/cgi-bin/readVal.exe", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(WEB_bodyEndsAtMark(c.target), c.marked) << c.target;
    // The name below "cgi-bin/", decoded before it is normalised: a sub-folder's file keeps its
    // folder (no program is named so, but a file under it is served), and an escaped climb out
    // of "cgi-bin/" is one.
    const struct {
        const char *target, *program; // null: refused
    } names[] = {
        {"/a/cgi-bin/x/../readVal.exe?y", "readVal.exe"},
        {"/cgi-bin/img/a.png", "img/a.png"},
        {"/cgi-bin/img%2fa+b.png", "img/a+b.png"}, // a "+" is a blank only in a query
        {"/cgi-bin/%2e%2e%2fb.htm", nullptr},
        {"/cgi-bin/x/%2e%2e/%2e%2e/b.htm", nullptr},
        {"/cgi-bin/%2e/", nullptr},
        {"/cgi-bin/a%00.png", nullptr},
    };
    for (const auto &n : names) {
        char program[64] = "";
        EXPECT_EQ(WEB_cgiProgram(n.target, program, sizeof program), n.program ? 1 : 0) << n.target;
        if (n.program) {
            EXPECT_STREQ(program, n.program) << n.target;
        }
    }
}

// A client that sends half a head, or a body that never comes, holds only itself up.
TEST_F(WebServer, SlowClientsDoNotStallTheOthers) {
    slowClientTimeouts(2500);
    qpt::RawClient slow(port_), trickle(port_);
    ASSERT_TRUE(slow.send("GET /b.htm HTTP/1.1\r\nHost:"));
    ASSERT_TRUE(trickle.send("POST /cgi-bin/writeVal.exe HTTP/1.1\r\nContent-Length: 100\r\n\r\nPump+"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(qpt::bodyOf(get("/b.htm")), "b page");
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Neither is waited for: the reply comes before their deadline.
    EXPECT_LT(ms, 2000);
    EXPECT_EQ(qpt::statusOf(trickle.readReply(8000)), "HTTP/1.0 408 Request Timeout");
    EXPECT_EQ(qpt::statusOf(slow.readReply(8000)), "HTTP/1.0 408 Request Timeout");
    EXPECT_TRUE(slow.closedByPeer()) << "an unfinished request loses its slot after the deadline";
}

// Hostile clients hold only their own slots: 25 that trickle large item-list bodies and 20 that
// never read the 1 MB download they asked for leave a normal GET answered at once, and a client
// that reads takes its whole file. The tricklers are told 408 at their deadline, the stalled
// readers lose their slots.
TEST_F(WebServer, TricklingAndStalledClientsHoldOnlyThemselves) {
    std::string big(1 << 20, 'z');
    for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + (i / 4096) % 26);
    ASSERT_TRUE(qpt::writeFile(root_ + "/big.bin", big));
    slowClientTimeouts(3000);
    std::vector<std::unique_ptr<qpt::RawClient>> trickle, stalled;
    for (int i = 0; i < 25; i++) {
        trickle.push_back(std::make_unique<qpt::RawClient>(port_));
        ASSERT_TRUE(trickle.back()->send("POST /cgi-bin/ILRReadValues.exe HTTP/1.1\r\nContent-Length: 60000\r\n\r\n<body>"));
    }
    for (int i = 0; i < 20; i++) {
        stalled.push_back(std::make_unique<qpt::RawClient>(port_, 4096));
        ASSERT_TRUE(stalled.back()->send("GET /big.bin HTTP/1.1\r\n\r\n"));
    }
    // Clients gone in the middle of their file end their transfers, not the program.
    for (int i = 0; i < 5; i++) {
        qpt::RawClient gone(port_, 4096);
        ASSERT_TRUE(gone.send("GET /big.bin HTTP/1.1\r\n\r\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(qpt::bodyOf(get("/b.htm")), "b page");
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 1500) << "a normal GET waited for the hostile clients";
    qpt::RawClient reader(port_);
    ASSERT_TRUE(reader.send("GET /big.bin HTTP/1.1\r\nConnection: close\r\n\r\n"));
    const std::string r = reader.readAll(10000);
    EXPECT_EQ(qpt::statusOf(r), "HTTP/1.0 200 OK");
    EXPECT_TRUE(qpt::bodyOf(r) == big) << "a reading client takes the whole file, byte for byte";
    EXPECT_EQ(qpt::statusOf(trickle[0]->readReply(8000)), "HTTP/1.0 408 Request Timeout");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // past the stalled readers' deadline
    EXPECT_LT(stalled[0]->readAll(3000).size(), big.size()) << "a client that never reads is cut off";
}

// With every slot taken by kept clients a newcomer waits in the listen queue until the kept
// connection idle longest, with no request of its own pending, makes room; the slot count is the
// setting.
TEST_F(WebServer, ANewcomerTakesTheSlotOfTheLongestIdle) {
    withSettings([] { QP_Settings.httpd_max_conns = 3; });
    std::vector<std::unique_ptr<qpt::RawClient>> clients;
    for (int i = 0; i < 3; i++) {
        clients.push_back(std::make_unique<qpt::RawClient>(port_));
        ASSERT_TRUE(clients.back()->send("GET /b.htm HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(qpt::bodyOf(clients.back()->readReply()), "b page");
    }
    EXPECT_EQ(qpt::bodyOf(get("/b.htm")), "b page");
    EXPECT_TRUE(clients[0]->closedByPeer()) << "the first, longest idle, lost its slot";
    ASSERT_TRUE(clients[2]->send("GET /b.htm HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(qpt::bodyOf(clients[2]->readReply()), "b page");
    withSettings([] { QP_Settings.httpd_max_conns = 256; });
}

// A hundred kept clients that send together, five times the slots: every one is answered, none
// is closed without a reply. For each client that waits, a reply ends its connection.
TEST_F(WebServer, AHundredClientsAtOnceAreEachAnswered) {
    withSettings([] { QP_Settings.httpd_max_conns = 20; });
    std::vector<std::unique_ptr<qpt::RawClient>> clients;
    for (int i = 0; i < 100; i++) {
        clients.push_back(std::make_unique<qpt::RawClient>(port_));
        ASSERT_TRUE(clients.back()->ok());
    }
    for (auto &c : clients) ASSERT_TRUE(c->send("GET /b.htm HTTP/1.1\r\nHost: x\r\n\r\n"));
    int ok = 0, closing = 0;
    for (auto &c : clients) {
        std::string r = c->readReply(8000);
        EXPECT_TRUE(qpt::statusOf(r) == "HTTP/1.0 200 OK" || qpt::statusOf(r) == "HTTP/1.0 503 Service Unavailable")
            << "[" << r << "]";
        ok += qpt::bodyOf(r) == "b page";
        closing += r.find("Connection: close\r\n") != std::string::npos;
    }
    EXPECT_EQ(ok, 100) << "the server keeps up: nobody waited past the deadline";
    EXPECT_GE(closing, 20);
    withSettings([] { QP_Settings.httpd_max_conns = 256; });
}

// ab's hundred concurrent clients, with and without kept connections: no failed request.
TEST_F(WebServer, ApacheBenchAtAHundredHasNoFailures) {
    if (!qpt::haveTool("ab")) {
        if (std::getenv("CI")) FAIL() << "ab (apache2-utils) is installed by scripts/setup";
        GTEST_SKIP() << "ab missing";
    }
    for (const char *keep : {"", "-k "}) {
        SCOPED_TRACE(keep);
        const std::string out = qpt::testDir() + "/ab.out";
        const std::string cmd = std::string("ab -q ") + keep + "-s 10 -c 100 -n 2000 " + url("/b.htm") + " > '" + out + "' 2>&1";
        std::system(cmd.c_str());
        const std::string text = qpt::readFile(out);
        EXPECT_NE(text.find("Complete requests:      2000"), std::string::npos) << text;
        EXPECT_NE(text.find("Failed requests:        0"), std::string::npos) << text;
        EXPECT_EQ(text.find("Non-2xx"), std::string::npos) << text;
    }
}

// A client that waited in the queue past the receive time-out (the server was held up by a slow
// data server) is told 503 with Retry-After, never closed without a word; the next one is served.
TEST_F(WebServer, ALateClientIsToldToRetry) {
    withSettings([] { QP_Settings.httpd_max_conns = 1; });
    slowClientTimeouts(1000);
    qpt::RawClient first(port_);
    ASSERT_TRUE(first.send("GET /cgi-bin/readVal.exe?slow HTTP/1.1\r\n\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the server now waits on the host
    qpt::RawClient late(port_);
    ASSERT_TRUE(late.send("GET /b.htm HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(qpt::statusOf(first.readReply(8000)), "HTTP/1.0 200 OK");
    std::string r = late.readReply(8000);
    EXPECT_EQ(qpt::statusOf(r), "HTTP/1.0 503 Service Unavailable") << r;
    EXPECT_NE(r.find("Retry-After: 1\r\n"), std::string::npos) << r;
    EXPECT_TRUE(late.closedByPeer());
    EXPECT_EQ(qpt::bodyOf(get("/b.htm")), "b page") << "the kept first client makes room once idle";
    withSettings([] { QP_Settings.httpd_max_conns = 256; });
}

// Small files are kept between requests: what is served is still the file as it is now.
TEST_F(WebServer, AKeptFileIsServedAsItIsNow) {
    EXPECT_EQ(qpt::bodyOf(get("/b.htm")), "b page");
    EXPECT_EQ(qpt::bodyOf(get("/b.htm")), "b page");
    ASSERT_TRUE(qpt::writeFile(root_ + "/b.htm", "c page")); // the same size, in place
    EXPECT_EQ(qpt::bodyOf(get("/b.htm")), "c page");
    EXPECT_EQ(qpt::bodyOf(get("/b.htm")), "c page");
    // Replaced by a link out of the root: refused, not served from what was kept.
    ASSERT_EQ(unlink((root_ + "/b.htm").c_str()), 0);
    ASSERT_EQ(symlink((work_ + "secret.txt").c_str(), (root_ + "/b.htm").c_str()), 0);
    std::string r = get("/b.htm");
    EXPECT_EQ(qpt::statusOf(r), "HTTP/1.0 403 Forbidden");
    EXPECT_EQ(r.find("outside"), std::string::npos);
    ASSERT_EQ(unlink((root_ + "/b.htm").c_str()), 0);
    EXPECT_EQ(qpt::statusOf(get("/b.htm")), "HTTP/1.0 404 Not Found");
}

// Where no change notice watches the kept files (the file itself is asked on each request), a
// file rewritten in place at the same size within one step of the file system's clock keeps its
// times: it is served as it is now all the same, on every request after each change.
TEST(WebServerFiles, AFileRewrittenAtOnceIsNeverServedStale) {
    CFG_setDefaults();
    const std::string work = qpt::testDir() + "/stale/";
    mkdir(work.c_str(), 0755);
    mkdir((work + "www").c_str(), 0755);
    SYS_setWorkingDir(work.c_str());
    auto serve = [] {
        WEB_Connection c;
        c.method = WEB_GET;
        WEB_sendFile(c, "v.txt");
        return qpt::bodyOf(c.reply);
    };
    for (int i = 0; i < 20; i++) {
        const std::string text = "value " + std::to_string(10 + i);
        ASSERT_TRUE(qpt::writeFile(work + "www/v.txt", text)); // in place, the same size
        EXPECT_EQ(serve(), text) << i;
        EXPECT_EQ(serve(), text) << i;
    }
}

// A kept file in a sub-folder: a change by another name of the same file (a hard link outside
// the root), and the folder renamed and made anew, are each served as they are now.
TEST_F(WebServer, AKeptFileInAFolderFollowsItsChanges) {
    ASSERT_EQ(mkdir((root_ + "/kept").c_str(), 0755), 0);
    ASSERT_TRUE(qpt::writeFile(root_ + "/kept/k.htm", "first"));
    ASSERT_EQ(link((root_ + "/kept/k.htm").c_str(), (work_ + "other-name").c_str()), 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(qpt::bodyOf(get("/kept/k.htm")), "first");
    ASSERT_TRUE(qpt::writeFile(work_ + "other-name", "again")); // the same size, in place
    EXPECT_EQ(qpt::bodyOf(get("/kept/k.htm")), "again");
    EXPECT_EQ(qpt::bodyOf(get("/kept/k.htm")), "again");
    ASSERT_EQ(rename((root_ + "/kept").c_str(), (root_ + "/older").c_str()), 0);
    ASSERT_EQ(mkdir((root_ + "/kept").c_str(), 0755), 0);
    ASSERT_TRUE(qpt::writeFile(root_ + "/kept/k.htm", "third"));
    EXPECT_EQ(qpt::bodyOf(get("/kept/k.htm")), "third");
}

TEST_F(WebServer, StatisticsInTheLog) {
    // The log's settings too change only while the server is stopped.
    std::unique_ptr<qpt::LogCapture> capture;
    withSettings([&] {
        capture = std::make_unique<qpt::LogCapture>(1);
        QP_Settings.httpd_debug_level = 3;
        STR_copy(QP_Settings.httpd_user, "op", sizeof QP_Settings.httpd_user);
        STR_copy(QP_Settings.httpd_pass, "s3cret", sizeof QP_Settings.httpd_pass);
    });
    const qpt::LogCapture &log = *capture;
    // Six clients at once: a new maximum above five is logged once the ring has been passed.
    std::vector<std::unique_ptr<qpt::RawClient>> clients;
    for (int i = 0; i < 6; i++) {
        clients.push_back(std::make_unique<qpt::RawClient>(port_));
        ASSERT_TRUE(clients.back()->send("GET /b.htm HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(qpt::bodyOf(clients.back()->readReply()), "b page");
    }
    for (int i = 0; i < 300 && log.text().find("WEB: Number of clients: 6\n") == std::string::npos; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(log.text().find("WEB: Number of clients: 6\n"), std::string::npos) << log.text();
    // Every 50th request: the socket counters. Secrets of the requests never reach the log.
    for (int i = 0; i < 50; i++) {
        ASSERT_TRUE(clients[0]->send("GET /cgi-bin/writeVal.exe?Pump+4711 HTTP/1.1\r\n"
                                     "Authorization: Digest username=\"op\", response=\"f00dfeed\"\r\n\r\n"));
        clients[0]->readReply();
    }
    const std::string text = log.text();
    EXPECT_NE(text.find("rcv: "), std::string::npos) << text;
    EXPECT_NE(text.find(", lucky: "), std::string::npos) << text;
    EXPECT_NE(text.find("snd: "), std::string::npos) << text;
    EXPECT_EQ(text.find("f00dfeed"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    withSettings([&] {
        capture.reset();
        CFG_setDefaults();
    });
}

// Clients choose how often a line is logged: the ring's full line is limited by the log's
// repeat rule however many clients come.
TEST_F(WebServer, ClientsCannotFillTheLog) {
    std::unique_ptr<qpt::LogCapture> capture;
    withSettings([&] {
        capture = std::make_unique<qpt::LogCapture>(1);
        QP_Settings.httpd_max_conns = 2;
    });
    std::vector<std::unique_ptr<qpt::RawClient>> clients;
    // Each newcomer waits until a kept client has been idle past the grace and takes its slot.
    for (int i = 0; i < 12; i++) {
        clients.push_back(std::make_unique<qpt::RawClient>(port_));
        ASSERT_TRUE(clients.back()->send("GET /b.htm HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(qpt::bodyOf(clients.back()->readReply()), "b page");
    }
    const size_t lines = capture->count("ring buffer is full");
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 5u) << capture->text();
    withSettings([&] {
        capture.reset();
        CFG_setDefaults();
    });
}

TEST(WebServerLife, StopRightAfterStartIsNotLost) {
    CFG_setDefaults();
    int port = qpt::freePort();
    ASSERT_EQ(WEB_start(port), 1);
    WEB_requestQuit(); // as QPL_stopWebServer asks, before the loop has taken a pass
    for (int i = 0; i < 300 && WEB_isRunning(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(WEB_isRunning(), 0);
    EXPECT_FALSE(qpt::RawClient(port).ok()) << "the listener is closed";
    // A wrong bind address: the server does not start, and a start with a good one follows.
    STR_copy(QP_Settings.http_bind_ip, "10.0.0.300", sizeof QP_Settings.http_bind_ip);
    EXPECT_EQ(WEB_start(port), 0);
    EXPECT_EQ(WEB_isRunning(), 0);
    EXPECT_FALSE(qpt::RawClient(port).ok());
    STR_copy(QP_Settings.http_bind_ip, "127.0.0.1;::1", sizeof QP_Settings.http_bind_ip);
    ASSERT_EQ(WEB_start(port), 1);
    EXPECT_EQ(qpt::statusOf(qpt::exchange(port, "GET /cgi-bin/GetSrvInfo.exe HTTP/1.0\r\n\r\n")), "HTTP/1.0 200 OK");
    if (qpt::haveTool("curl")) {
        EXPECT_NE(curl({"-g", "http://[::1]:" + std::to_string(port) + "/cgi-bin/GetSrvInfo.exe"}).find("END\r\n"),
                  std::string::npos)
            << "the IPv6 loopback listens too";
    }
    WEB_stop();
    // Without keep-alive every reply ends the connection, whatever the client asked.
    QP_Settings.keep_alive = 0;
    ASSERT_EQ(WEB_start(port), 1);
    qpt::RawClient c(port);
    ASSERT_TRUE(c.send("GET /cgi-bin/GetSrvInfo.exe HTTP/1.1\r\nConnection: keep-alive\r\n\r\n"));
    EXPECT_NE(c.readReply().find("Connection: close\r\n"), std::string::npos);
    EXPECT_TRUE(c.closedByPeer());
    WEB_stop();
    QP_Settings.keep_alive = 1;
}

} // namespace
