// Start-up: the URL the start-up prompt takes from its host and path fields, and the prompt
// through the host's hook.
#include "engine/engine.h"
#include "engine/objects.h"
#include "foundation/host_hooks.h"
#include "qplib.h"
#include "log_capture.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

TEST(StartupPrompt, UrlFromHostAndPath) {
    struct Case {
        const char *host, *path, *url; // url null: refused
    };
    const Case cases[] = {
        {"192.168.1.5", "visu\\start.html", "http://192.168.1.5/visu/start.html"},
        {"plc", "", "http://plc/"},
        {"", "Local\\Start.html", "/Local/Start.html"},
        {"", "/Local/Start.html", "/Local/Start.html"},
        {"ignored", "https://secure.example/visu.html", "https://secure.example/visu.html"},
        {"", "vnc://panel:5900", "vnc://panel:5900"},
        {"plc", "ftp://files.example/start.html", nullptr},
    };
    for (const Case &c : cases) {
        char url[260];
        const int ok = ENG_urlFromPrompt(c.host, c.path, url, sizeof url);
        if (!c.url) {
            EXPECT_EQ(ok, 0) << c.path;
            EXPECT_STREQ(url, "");
        } else {
            EXPECT_EQ(ok, 1) << c.path;
            EXPECT_STREQ(url, c.url) << c.path;
        }
    }
}

TEST(StartupPrompt, ParseableUrls) {
    EXPECT_TRUE(URL_isParseable("http://host"));
    EXPECT_TRUE(URL_isParseable("http://host:8080/a?b"));
    EXPECT_TRUE(URL_isParseable("https://[fe80::1]/x"));
    EXPECT_TRUE(URL_isParseable("https://op:pw@plc:8443/x")); // a user part is no host
    EXPECT_TRUE(URL_isParseable("https://op:***@[fe80::1]/x"));
    EXPECT_FALSE(URL_isParseable("https://op:pw@/x"));
    EXPECT_FALSE(URL_isParseable("https://op pw@plc/x"));
    EXPECT_FALSE(URL_isParseable("host/path"));
    EXPECT_FALSE(URL_isParseable("http://"));
    EXPECT_FALSE(URL_isParseable("http://host:123456/"));
    EXPECT_FALSE(URL_isParseable("http://a b/"));
}

TEST(StartupPrompt, SplitHostAndPath) {
    char path[260], host[128];
    URL_splitHostPath("http://10.0.0.2/visu/start.html", path, host);
    EXPECT_STREQ(host, "10.0.0.2");
    EXPECT_STREQ(path, "visu/start.html");
    URL_splitHostPath("Local/Start.html", path, host);
    EXPECT_STREQ(host, "");
    EXPECT_STREQ(path, "Local/Start.html");
    URL_splitHostPath("http://plc", path, host);
    EXPECT_STREQ(host, "plc");
    EXPECT_STREQ(path, "");
}

// An address longer than the start page holds is refused with a word, never cut to another one;
// one of 259 bytes is taken whole.
TEST(StartupPrompt, LongUrlsAreRefusedNotCut) {
    qpt::LogCapture log(1);
    char url[260];
    const std::string head = "http://h/"; // 9 bytes
    EXPECT_EQ(ENG_urlFromPrompt("h", std::string(250, 'a').c_str(), url, sizeof url), 1);
    EXPECT_EQ(std::string(url), head + std::string(250, 'a'));
    EXPECT_EQ(ENG_urlFromPrompt("h", std::string(251, 'a').c_str(), url, sizeof url), 0);
    EXPECT_STREQ(url, "");
    EXPECT_EQ(ENG_urlFromPrompt("", ("http://plc/" + std::string(400, 'b')).c_str(), url, sizeof url), 0);
    EXPECT_EQ(log.count("URL too long (260 bytes, at most 259)"), 1u) << log.text();
    EXPECT_EQ(log.count("URL too long (411 bytes, at most 259)"), 1u) << log.text();
}

} // namespace

// ---- The start-up prompt through the host's hook ---------------------------------------------------

namespace {

std::atomic<int> g_prompts{0};

std::string g_shownHost, g_shownPath; // the fields of the first prompt
std::string g_secondPath;            // the path field of the second

int promptAnswers(void *, char *host, int hostSize, char *path, int pathSize) {
    // The first answer has a scheme the prompt refuses, the second an address too long for the
    // start page; each is shown again.
    const int call = g_prompts.fetch_add(1);
    if (call == 0) {
        g_shownHost = host, g_shownPath = path;
        std::snprintf(path, static_cast<size_t>(pathSize), "%s", "ftp://files.example/start.html");
        return 1;
    }
    if (call == 1) {
        g_secondPath = path;
        std::snprintf(path, static_cast<size_t>(pathSize), "visu/%s.html", std::string(300, 'p').c_str());
        return 1;
    }
    std::snprintf(host, static_cast<size_t>(hostSize), "%s", "plc");
    std::snprintf(path, static_cast<size_t>(pathSize), "%s", "\\visu\\start.html");
    return 1;
}

int promptCancelled(void *, char *, int, char *, int) {
    g_prompts.fetch_add(1);
    return 0;
}

int pollFor(int code, QPL_Status &st, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (QPL_update(&st) == code) return code;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

void runWithPrompt(int (*prompt)(void *, char *, int, char *, int)) {
    qpt::writeFile(qpt::testDir() + "/qplib.xml",
                   "<?xml version=\"1.0\"?>\r\n<uQuill><version>148</version><prompt_url>1</prompt_url>"
                   "<start_page>http://10.0.0.2/old/start.html</start_page>"
                   "<debug_level>1</debug_level></uQuill>\r\n");
    HOST_Hooks hooks{};
    hooks.promptUrl = prompt;
    HOST_setHooks(&hooks);
    g_prompts = 0;
    ASSERT_EQ(QPL_init(0), 1);
    QPL_start();
}

void shutDown() {
    QPL_close();
    QPL_uninit();
    HOST_setHooks(nullptr);
}

TEST(StartupPrompt, HostPromptIsAskedAgainUntilTheUrlIsUsable) {
    runWithPrompt(promptAnswers);
    QPL_Status st{};
    st.version = 20;
    // The typed URL is no host URL: the host confirms it like any jump.
    ASSERT_EQ(pollFor(QPL_UPDATE_URL_JUMP, st, 10000), QPL_UPDATE_URL_JUMP);
    EXPECT_STREQ(st.url, "http://plc/visu/start.html") << "host and path, backslashes turned";
    EXPECT_EQ(g_prompts.load(), 3);
    EXPECT_EQ(g_secondPath, "ftp://files.example/start.html") << "a refused address is shown again to mend";
    EXPECT_EQ(g_shownHost, "10.0.0.2") << "the fields show the start page split";
    EXPECT_EQ(g_shownPath, "old/start.html");
    shutDown();
}

TEST(StartupPrompt, CancelledPromptEndsTheEngineOnce) {
    runWithPrompt(promptCancelled);
    QPL_Status st{};
    st.version = 20;
    ASSERT_EQ(pollFor(QPL_UPDATE_ENDED, st, 10000), QPL_UPDATE_ENDED);
    EXPECT_EQ(pollFor(QPL_UPDATE_ENDED, st, 300), -1);
    EXPECT_EQ(g_prompts.load(), 1);
    shutDown();
}

// The edit a prompt makes (null: the field left as shown), and the fields it was shown.
const char *g_typedHost = nullptr, *g_typedPath = nullptr;
std::string g_firstHost, g_firstPath;

int promptEdits(void *, char *host, int hostSize, char *path, int pathSize) {
    if (g_prompts.fetch_add(1) > 0) return 0; // the one answer; a restart's prompt ends the run
    g_firstHost = host, g_firstPath = path;
    if (g_typedHost) std::snprintf(host, static_cast<size_t>(hostSize), "%s", g_typedHost);
    if (g_typedPath) std::snprintf(path, static_cast<size_t>(pathSize), "%s", g_typedPath);
    return 1;
}

// The start page as the settings file keeps it ("" while it holds none).
std::string savedStartPage() {
    const std::string xml = qpt::readFile(qpt::testDir() + "/qplib.xml");
    const size_t at = xml.find("<start_page>"), end = xml.find("</start_page>");
    if (at == std::string::npos || end == std::string::npos) return "";
    std::string page = xml.substr(at + 12, end - at - 12);
    for (size_t amp; (amp = page.find("&amp;")) != std::string::npos;)
        page.replace(amp, 5, "&");
    return page;
}

// The prompt's fields show the start page by the one mask; a password left masked is the start
// page's again for the same server (scheme, host and port), under the same name or user, and
// goes to no other; what the operator typed is taken as typed.
TEST(StartupPrompt, FieldsShowNoPasswordAndKeepTheOneNotRetyped) {
    const struct {
        const char *start, *shownHost, *shownPath;
        const char *typedHost, *typedPath; // null: left as shown
        const char *opened;                // the start page the settings file then keeps
    } cases[] = {
        {"http://op:Pw1@127.0.0.1:9/visu/start.html", "op:***@127.0.0.1:9", "visu/start.html", nullptr,
         nullptr, "http://op:Pw1@127.0.0.1:9/visu/start.html"},
        {"http://op:Pw1@127.0.0.1:9/visu/start.html", "op:***@127.0.0.1:9", "visu/start.html", nullptr,
         "visu/other.html", "http://op:Pw1@127.0.0.1:9/visu/other.html"},
        {"http://op:Pw1@127.0.0.1:9/visu/start.html", "op:***@127.0.0.1:9", "visu/start.html",
         "op:***@127.0.0.1:7", nullptr, "http://op:***@127.0.0.1:7/visu/start.html"}, // another server
        {"http://op:Pw1@127.0.0.1:9/visu/start.html", "op:***@127.0.0.1:9", "visu/start.html",
         "adm:***@127.0.0.1:9", nullptr, "http://adm:***@127.0.0.1:9/visu/start.html"}, // another user
        {"http://op:Pw1@127.0.0.1:9/visu/start.html", "op:***@127.0.0.1:9", "visu/start.html",
         "op:New2@127.0.0.1:9", nullptr, "http://op:New2@127.0.0.1:9/visu/start.html"}, // retyped
        {"http://127.0.0.1:9/s.html?pwd=Se1&lang=de", "127.0.0.1:9", "s.html?pwd=***&lang=de", nullptr,
         "s.html?lang=en&pwd=***", "http://127.0.0.1:9/s.html?lang=en&pwd=Se1"},
        {"http://op:Pw1@127.0.0.1:9", "op:***@127.0.0.1:9", "", nullptr, nullptr,
         "http://op:Pw1@127.0.0.1:9/"},
        {"https://op:Pw1@127.0.0.1:9/v.html", "", "https://op:***@127.0.0.1:9/v.html", nullptr, nullptr,
         "https://op:Pw1@127.0.0.1:9/v.html"},
        {"Local/Start.html?pwd=Se1", "", "Local/Start.html?pwd=***", nullptr, nullptr,
         "/Local/Start.html?pwd=Se1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        std::string start = c.start;
        for (size_t amp = start.find('&'); amp != std::string::npos; amp = start.find('&', amp + 1))
            start.replace(amp, 1, "&amp;");
        const std::string written =
            "<?xml version=\"1.0\"?>\r\n<uQuill><version>148</version><prompt_url>1</prompt_url>"
            "<start_page>" +
            start + "</start_page></uQuill>\r\n";
        qpt::writeFile(qpt::testDir() + "/qplib.xml", written);
        g_typedHost = c.typedHost, g_typedPath = c.typedPath;
        HOST_Hooks hooks{};
        hooks.promptUrl = promptEdits;
        HOST_setHooks(&hooks);
        g_prompts = 0;
        ASSERT_EQ(QPL_init(0), 1);
        QPL_start();
        // The prompt's OK saves the settings.
        std::string saved;
        for (int i = 0; i < 500 && (g_prompts.load() == 0 || (saved = savedStartPage()) != c.opened); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        shutDown();
        EXPECT_EQ(g_firstHost, c.shownHost);
        EXPECT_EQ(g_firstPath, c.shownPath);
        EXPECT_EQ(saved, c.opened);
    }
}

} // namespace

// ---- The engine thread owns page state ------------------------------------------------------------

namespace {

// An entry point of the object table reached from another thread while the engine thread runs
// ends the process in the builds that check (debug and sanitizer builds), naming the entry point.
TEST(EngineThread, PageStateOffTheEngineThreadIsAFault) {
#ifndef ENG_CHECK_THREADS
    GTEST_SKIP() << "this build does not check the thread";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EQ(ENG_isEngineThread(), 1) << "no engine thread: page state is the caller's";
    EXPECT_DEATH(
        {
            qpt::writeFile(qpt::testDir() + "/qplib.xml",
                           "<?xml version=\"1.0\"?>\r\n<uQuill><version>148</version>"
                           "<start_page>missing.teq</start_page></uQuill>\r\n");
            QPL_init(0);
            QPL_start();
            OB_getObj(0);
        },
        "OB_getObj called off the engine thread");
#endif
}

} // namespace

// ---- The engine's idle wait ----------------------------------------------------------------------

namespace {

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// A wake ends the wait at once, one that came before the wait counts, and neither ends a later
// wait: the idle page sleeps its whole period.
TEST(EngineIdle, AWakeEndsOneWaitAndNoMore) {
    auto t0 = std::chrono::steady_clock::now();
    std::thread waker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ENG_wake();
    });
    ENG_idle(30000);
    waker.join();
    EXPECT_LT(msSince(t0), 10000) << "woken";

    ENG_wake();
    t0 = std::chrono::steady_clock::now();
    ENG_idle(30000);
    EXPECT_LT(msSince(t0), 10000) << "a wake before the wait";

    for (int i = 0; i < 3; ++i) ENG_wake(); // several wakes, one wait
    ENG_idle(30000);
    t0 = std::chrono::steady_clock::now();
    ENG_idle(200);
    EXPECT_GE(msSince(t0), 150) << "the wakes were spent on the wait before";
}

// A wait that also watches a descriptor tells its data apart from a wake.
TEST(EngineIdle, AWaitOnADescriptorTellsDataFromAWake) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ENG_wake();
    EXPECT_EQ(ENG_idleOn(fds[0], 30000), 0) << "the wake";
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(ENG_idleOn(fds[0], 30000), 1) << "the data";
    EXPECT_EQ(ENG_idleOn(-1, 10), 0) << "no descriptor, the time passes";
    close(fds[0]);
    close(fds[1]);
}

} // namespace

// A bounded call to the engine thread keeps its bound from the call on, also while another
// caller's unbounded call waits for its turn: a host's UI waits no longer than it asked.
TEST(EngineCalls, ABoundedCallKeepsItsBoundBehindAnotherCaller) {
    static std::atomic<bool> serve{false}, stop{false};
    serve = false, stop = false;
    ENG_threadStarting();
    std::thread engine([] {
        ENG_threadBegins();
        while (!stop) {
            if (serve) ENG_serveCalls();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ENG_threadEnds();
    });
    auto setOne = [](void *data) {
        static_cast<std::atomic<int> *>(data)->store(1);
        return 1;
    };
    std::atomic<int> firstRan{0}, secondRan{0};
    std::thread first([&] { ENG_callOnEngine(setOne, &firstRan); });
    for (int i = 0; i < 500 && !ENG_callsPending(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(ENG_callsPending()) << "the first call waits for the engine";

    std::atomic<int> result{-1}, notTaken{-1}, tookMs{-1};
    std::thread second([&] {
        const auto t0 = std::chrono::steady_clock::now();
        int missed = 0;
        result = ENG_callOnEngineWithin(setOne, &secondRan, 200, &missed);
        notTaken = missed;
        tookMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    });
    for (int i = 0; i < 300 && tookMs < 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int took = tookMs;
    serve = true; // the engine takes the calls now, so that every thread ends
    first.join();
    second.join();
    stop = true;
    engine.join();
    EXPECT_GE(took, 0) << "the bounded call waited for the other caller's turn";
    EXPECT_LT(took, 1500);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(notTaken, 1);
    EXPECT_EQ(secondRan, 0) << "a call not taken in time is not run";
    EXPECT_EQ(firstRan, 1);
}
