// Platform system: argument splitting and process start (arguments arrive literally, no
// shell), documents through xdg-open, OS facts, host requests, the message page, and the
// window functions under a private Xvfb (no window manager: the window tree answers).
#include "engine/engine.h"
#include "foundation/host_hooks.h"
#include "foundation/platform_files.h"
#include "foundation/platform_system.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "log_capture.h"
#include "test_env.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using qpt::readFile;
using qpt::testDir;
using qpt::writeFile;

namespace {

// Checks process start, system facts, host requests, the message page and the X11 window functions
// by what they leave behind: files written by started programs, captured log text and the X window
// tree. PlatformProcess gives each of its tests a start folder, and waitForFile polls there
// because a started program writes in its own time. The window tests open a second connection to
// the private X server to make windows and look at their stacking. Settings, the trust switch,
// PATH and DISPLAY are shared by the whole process, so each test sets the ones it depends on.
std::vector<std::string> split(const char *text) {
    char buffer[512];
    const char *argv[16];
    int n = SYS_splitArguments(text, buffer, sizeof buffer, argv, 16);
    if (n < 0) return {"<refused>"};
    return std::vector<std::string>(argv, argv + n);
}

// Waits up to ten seconds for a file a started program writes.
std::string waitForFile(const std::string &path) {
    // 200 rounds of 50 ms make the ten seconds. The programs end their output with a newline, so a
    // text without one counts as unfinished; the newline is cut off before the text is returned.
    // On a timeout the returned marker makes the caller's comparison fail readably.
    for (int i = 0; i < 200; i++) {
        std::string text = readFile(path);
        if (!text.empty() && text.back() == '\n') return text.substr(0, text.size() - 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "<no file>";
}

class PlatformProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder is named after the running test, so files of one test cannot satisfy another.
        dir_ = testDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir_);
        SYS_setStartProcessDir(dir_.c_str());
    }
    // dir_ still exists here, so the path set in SetUp stays valid until it is withdrawn.
    void TearDown() override { SYS_setStartProcessDir(nullptr); }
    std::string dir_;
};

} // namespace

TEST(PlatformArguments, WindowsCommandLineRules) {
    // Backslashes are special only in front of a double quote. There each pair becomes one
    // backslash, and an odd one left over makes the quote literal: two before a quote give one
    // backslash and a quote that opens or closes, three give one backslash and a literal quote.
    // Elsewhere, as in c\d, they stay as written. Inside quotes a doubled quote stands for one,
    // and a missing closing quote is accepted. Shell characters and single quotes have no meaning.
    struct Case {
        const char *text;
        std::vector<std::string> args;
    } cases[] = {
        {"a b\tc", {"a", "b", "c"}},
        {"  \"a b\"  c ", {"a b", "c"}},
        {"\"\"", {""}},
        {"x\"y z\"w", {"xy zw"}},
        {"a\\\\b c\\d", {"a\\\\b", "c\\d"}},
        {"\\\"quoted\\\"", {"\"quoted\""}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"in \"\"side\"\" q\"", {"in \"side\" q"}},
        {"$HOME ;ls |cat `id` 'x' *", {"$HOME", ";ls", "|cat", "`id`", "'x'", "*"}},
        {"\"open", {"open"}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(split(c.text), c.args) << c.text;

    char small[4];
    const char *argv[4];
    // "abcd" needs five bytes with its terminator and the buffer has four. Below, three arguments
    // meet room for two. Both give -1 instead of a partial result.
    EXPECT_EQ(SYS_splitArguments("abcd", small, sizeof small, argv, 4), -1) << "never a cut argument";
    char buffer[64];
    EXPECT_EQ(SYS_splitArguments("a b c", buffer, sizeof buffer, argv, 2), -1) << "never dropped arguments";
}

TEST_F(PlatformProcess, ArgumentsArriveLiterallyWithoutAShell) {
    // python3 writes its arguments, one per line, into a file of the start-process folder.
    const char *text = "python3 -c \"import sys;open('argv.txt','w').write('\\n'.join(sys.argv[1:])+'\\n')\""
                       " \"two words\" $HOME ;touch&x \"q\\\"t\" back\\slash 'single' *";
    qpt::LogCapture log(1);
    ASSERT_EQ(SYS_startProcess(text), 1) << log.text();
    // sys.argv[1:] leaves out python's own "-c" entry, so the file holds just the parameters. The
    // escaped quote arrives as a quote, while the backslash before an ordinary letter stays.
    EXPECT_EQ(waitForFile(dir_ + "/argv.txt"), "two words\n$HOME\n;touch&x\nq\"t\nback\\slash\n'single'\n*");
    EXPECT_NE(log.text().find("Start process: [python3 -c"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ + "/x")) << "no shell ran the '&'";
}

TEST_F(PlatformProcess, ProgramByPathWithBackslashesAndLetterCase) {
    fs::create_directories(dir_ + "/Tools");
    std::string tool = dir_ + "/Tools/Writer.py";
    writeFile(tool,
              "#!/usr/bin/env python3\nimport sys\nopen(sys.argv[1], 'w').write(sys.argv[2] + '\\n')\n");
    // Starting the script by its path needs the execute bit; the first line of the script then
    // picks python3.
    chmod(tool.c_str(), 0755);
    // The program is written in lower case with a backslash, yet must lead to Tools/Writer.py.
    // Only the program part is adapted this way: the last parameter keeps both kinds of slash.
    ASSERT_EQ(SYS_startProcess("tools\\writer.py out.txt \"a/b\\c\""), 1);
    EXPECT_EQ(waitForFile(dir_ + "/out.txt"), "a/b\\c") << "parameters keep their slashes";
}

TEST_F(PlatformProcess, DocumentsAndAddressesGoToXdgOpen) {
    // A stand-in xdg-open first on the search path records what it was given.
    fs::create_directories(dir_ + "/bin");
    std::string fake = dir_ + "/bin/xdg-open";
    writeFile(fake, "#!/usr/bin/env python3\nimport sys\nopen('" + dir_ +
                        "/opened.txt', 'a').write('|'.join(sys.argv[1:]) + '\\n')\n");
    chmod(fake.c_str(), 0755);
    // Copied into a string, because the pointer from getenv may not survive the setenv that
    // follows.
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_ + "/bin:" + oldPath).c_str(), 1);
    writeFile(dir_ + "/Report.pdf", "%PDF");
    ASSERT_EQ(SYS_startProcess("report.PDF"), 1);
    // The document arrives as a full path with the letter case found on disk, although it was
    // asked for as "report.PDF".
    EXPECT_EQ(waitForFile(dir_ + "/opened.txt"), dir_ + "/Report.pdf");
    // The script appends and waitForFile returns the whole file, so the first entry has to go
    // before the next start.
    fs::remove(dir_ + "/opened.txt");
    ASSERT_EQ(SYS_startProcess("https://example.com/a?x=1&y=$(id)"), 1);
    EXPECT_EQ(waitForFile(dir_ + "/opened.txt"), "https://example.com/a?x=1&y=$(id)");
    setenv("PATH", oldPath.c_str(), 1);
}

TEST_F(PlatformProcess, SpecialWordsAndFailures) {
    // Taking the flag also clears it. This drops one left by an earlier test, so that the next
    // take reports only what "killme" did.
    ENG_takeEngineEnded();
    EXPECT_EQ(SYS_startProcess("killme"), 1);
    EXPECT_EQ(ENG_takeEngineEnded(), 1);
    EXPECT_EQ(SYS_startProcess("killme now"), 0) << "only the exact word ends the engine";
    // The flag was taken just above, so 0 here shows that the longer text did not set it again.
    EXPECT_EQ(ENG_takeEngineEnded(), 0);
    EXPECT_EQ(SYS_startProcess("rebootme"), 1);
    EXPECT_EQ(SYS_startProcess("capture"), 0) << "no host dialog names the file: cancelled";
    EXPECT_EQ(SYS_startProcess(""), 0);
    EXPECT_EQ(SYS_startProcess(nullptr), 0);

    qpt::LogCapture log(1);
    EXPECT_EQ(SYS_startProcess("android.intent.x"), 0);
    EXPECT_EQ(SYS_startProcess("no_such_program_qp a b"), 0);
    EXPECT_EQ(SYS_startProcess("./missing/tool"), 0);
    std::string text = log.text();
    EXPECT_NE(text.find("Not supported: [android.intent.x]\n"), std::string::npos);
    // The log shows the text after splitting: program, parameters and folder each stand on their
    // own.
    EXPECT_NE(text.find("Failed to start: 'no_such_program_qp'\n with parameters 'a b'\n in directory '" +
                        dir_ + "'\n"),
              std::string::npos)
        << text;
}

// Pages start only what the local allow-list names (empty by default); the refusal is logged.
// A host call is trusted.
TEST_F(PlatformProcess, PagesStartOnlyAllowedPrograms) {
    const char *text = "python3 -c \"open('page.txt','w').write('ran\\n')\"";
    // A zero first byte empties the list, whatever an earlier test left in it.
    QP_Settings.start_process_allow[0] = 0;
    ENG_takeEngineEnded();
    {
        qpt::LogCapture log(1);
        EXPECT_EQ(SYS_startProcessFromPage(text), 0);
        // The special word passes through the same list as a program, so an unlisted "killme" must
        // not set the engine flag either.
        EXPECT_EQ(SYS_startProcessFromPage("killme"), 0);
        EXPECT_EQ(ENG_takeEngineEnded(), 0);
        EXPECT_NE(log.text().find("Start process refused (not in start_process_allow): [python3 -c"),
                  std::string::npos);
    }
    // Entries are separated by semicolons, and spaces around them are ignored. "python" does not
    // cover "python3", while "killme" is now listed.
    STR_copy(QP_Settings.start_process_allow, "python ; killme", sizeof QP_Settings.start_process_allow);
    EXPECT_EQ(SYS_startProcessFromPage(text), 0) << "the program as written, not a prefix";
    EXPECT_EQ(SYS_startProcessFromPage("killme"), 1);
    EXPECT_EQ(ENG_takeEngineEnded(), 1);
    // Absence cannot be polled for, so a wrongly started program gets a moment to write its file
    // before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(dir_ + "/page.txt"));

    STR_copy(QP_Settings.start_process_allow, "other;python3", sizeof QP_Settings.start_process_allow);
    ASSERT_EQ(SYS_startProcessFromPage(text), 1);
    EXPECT_EQ(waitForFile(dir_ + "/page.txt"), "ran");
    // Removed so that the next wait can only succeed with a file from the next start.
    fs::remove(dir_ + "/page.txt");

    // With the list empty again, only the trust switch can let the start through.
    QP_Settings.start_process_allow[0] = 0;
    SYS_trustProcessStarts(1);
    EXPECT_EQ(SYS_startProcessFromPage(text), 1) << "inside a host call";
    // The switch goes off before the output is awaited: it matters when the start is asked for,
    // not while the program runs.
    SYS_trustProcessStarts(0);
    EXPECT_EQ(waitForFile(dir_ + "/page.txt"), "ran");
}

// Without a window of the program it is started, by the same rule as any start a page asks for.
TEST_F(PlatformProcess, ExeToTopStartsAProgramWithoutAWindowThroughTheAllowList) {
    // Without a display no window can be found, which leads the call to the start path.
    unsetenv("DISPLAY");
    const char *text = "python3 -c \"open('started.txt','w').write('yes\\n')\"";
    QP_Settings.start_process_allow[0] = 0;
    EXPECT_EQ(SYS_exeToTop(text), 0) << "not in the allow-list";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(dir_ + "/started.txt"));
    STR_copy(QP_Settings.start_process_allow, "python3", sizeof QP_Settings.start_process_allow);
    ASSERT_EQ(SYS_exeToTop(text), 1);
    EXPECT_EQ(waitForFile(dir_ + "/started.txt"), "yes");
    // Emptied again because the settings outlive this test.
    QP_Settings.start_process_allow[0] = 0;
}

TEST(PlatformSystem, ProcessNameOfThisProgram) {
    char name[64];
    ASSERT_GT(SYS_processName(getpid(), name, sizeof name), 0);
    // The exe link gives the full file name, whereas the kernel's short process name holds at most
    // 15 characters and could not match a longer one.
    EXPECT_EQ(std::string(name), fs::read_symlink("/proc/self/exe").filename().string());
    // Process id 0 names no program: the call returns 0 and empties the buffer, which still held
    // the name from above.
    EXPECT_EQ(SYS_processName(0, name, sizeof name), 0);
    EXPECT_STREQ(name, "");
}

TEST(PlatformSystem, OsFactsAndErrorTexts) {
    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    std::string name = SYS_osName();
    EXPECT_NE(name.find(std::string("(") + u.machine + ")"), std::string::npos) << name;
    std::string release = readFile("/etc/os-release");
    size_t at = release.find("PRETTY_NAME=\"");
    if (at != std::string::npos) {
        // 13 is the length of PRETTY_NAME=" including its quote, so the text starts right behind
        // it and runs to the next quote.
        std::string pretty = release.substr(at + 13, release.find('"', at + 13) - at - 13);
        // rfind with position 0 tests for a prefix: the distribution's name comes first and the
        // machine type checked above follows later.
        EXPECT_EQ(name.rfind(pretty, 0), 0u) << name;
    }
    unsigned major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(u.release, "%u.%u", &major, &minor), 2);
    // Compares major and minor only, as the rest of a kernel release varies in form. The closing
    // dot keeps 6.1 from matching 6.10.
    EXPECT_EQ(
        std::string(SYS_osVersion()).rfind(std::to_string(major) + "." + std::to_string(minor) + ".", 0), 0u);
    char buf[512];
    char *end = SYS_copyOsName(buf);
    // The returned pointer is one past the terminator, hence the size plus 1; it is the place
    // where a following text could go.
    EXPECT_EQ(end, buf + name.size() + 1);
    EXPECT_STREQ(SYS_errorText(0), "");
    // 2 is ENOENT on Linux.
    EXPECT_STREQ(SYS_errorText(2), "No such file or directory");
}

TEST(PlatformSystem, RandomBytesFillTheWholeBuffer) {
    unsigned char a[300] = {}, b[300] = {}; // more than one getrandom block of 256
    ASSERT_EQ(SYS_randomBytes(a, sizeof a), 1);
    ASSERT_EQ(SYS_randomBytes(b, sizeof b), 1);
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    const unsigned char zero[44] = {};
    // These are the 44 bytes beyond the first 256. The arrays start zeroed, so a fill that stopped
    // after one block would leave them zero; random bytes doing so by chance is out of the
    // question in practice.
    EXPECT_NE(std::memcmp(a + 256, zero, sizeof zero), 0) << "the tail was left unfilled";
    // Zero bytes count as success. A null buffer with a positive size and a negative size are
    // failures.
    EXPECT_EQ(SYS_randomBytes(a, 0), 1);
    EXPECT_EQ(SYS_randomBytes(nullptr, 4), 0);
    EXPECT_EQ(SYS_randomBytes(a, -1), 0);
}

namespace {
int g_keyboardRequests = 0;
void countKeyboard(void *, int request) {
    // Adds up the request values, so the expected 3 proves that both 1 and 2 reached the hook.
    g_keyboardRequests += request;
}
} // namespace

TEST(PlatformSystem, RequestsAreTakenOnce) {
    // Zeroed, so every hook but the keyboard one is null.
    HOST_Hooks hooks{};
    hooks.keyboard = countKeyboard;
    HOST_setHooks(&hooks);
    SYS_requestSip(1);
    EXPECT_EQ(SYS_takeSipRequest(), 1);
    EXPECT_EQ(SYS_takeSipRequest(), 0);
    SYS_requestSip(2);
    EXPECT_EQ(SYS_takeSipRequest(), 2);
    EXPECT_EQ(g_keyboardRequests, 3);
    // The hook table is a local variable, so it is withdrawn before it goes out of scope.
    HOST_setHooks(nullptr);

    // No URL is pending yet, which shows as null. After one has been requested and taken, the last
    // check expects null again.
    EXPECT_EQ(SYS_takeUrlRequest(), nullptr);
    EXPECT_EQ(SYS_requestUrl("http://plc/doc.pdf"), 1);
    const char *url = SYS_takeUrlRequest();
    ASSERT_NE(url, nullptr);
    EXPECT_STREQ(url, "http://plc/doc.pdf");
    EXPECT_EQ(SYS_takeUrlRequest(), nullptr);
}

TEST(PlatformSystem, MessageTextIsCutNeverStale) {
    SYS_messageBox(1, "first %s", "message");
    EXPECT_STREQ(SYS_getMessageText(), "first message");
    std::string longText(3000, 'x');
    SYS_messageBox(1, "Failed to save file:\n%s", longText.c_str());
    std::string shown = SYS_getMessageText();
    // The page text holds 2047 characters and a terminator. The fixed part takes 21 of them, so
    // 2026 of the 3000 x's remain.
    EXPECT_EQ(shown.size(), 2047u);
    EXPECT_EQ(shown.rfind("Failed to save file:\nxxx", 0), 0u);
    // Formatting %d with a string argument would be undefined, so the format must come out
    // unchanged.
    SYS_messageBox(1, "plain %d text", "ignored");
    EXPECT_STREQ(SYS_getMessageText(), "plain %d text") << "a format needing other arguments stays text";
    SYS_messageBox(1, "no argument", nullptr);
    EXPECT_STREQ(SYS_getMessageText(), "no argument");

    qpt::LogCapture log(1);
    // The text on the page is still the one from the call before, which shows that this level
    // leaves it alone.
    SYS_messageBox(130, "Failed to save file:\n%s", "/x.csv");
    EXPECT_STREQ(SYS_getMessageText(), "no argument") << "error levels are only logged";
    EXPECT_NE(log.text().find("Failed to save file:\n/x.csv"), std::string::npos);
}

// ---- Windows under Xvfb ---------------------------------------------------------------------------

namespace {

// A top-level window of this process with a title, as a program without a window manager
// would map it.
Window makeWindow(Display *d, const char *title, bool netName) {
    // The two ways of setting a title matter to the search: netName stores UTF-8 in _NET_WM_NAME,
    // the other branch the classic WM_NAME. Each window also carries the test's process id, which
    // the search by program name needs.
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0);
    if (netName) {
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char *>(title),
                        static_cast<int>(std::strlen(title)));
    } else {
        XStoreName(d, w, title);
    }
    // Xlib takes format 32 property data as an array of long, even where long has 64 bits, so an
    // int would not do here.
    long pid = getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&pid), 1);
    XMapWindow(d, w);
    // Waits until the server has handled the requests; otherwise a lookup over another connection
    // might not see the window yet.
    XSync(d, False);
    return w;
}

// The highest mapped child of the root.
Window topmost(Display *d) {
    Window root, parent;
    Window *children = nullptr;
    unsigned n = 0;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
    // XQueryTree lists children from bottom to top, so the last viewable one is the highest.
    // Unmapped windows are passed over, and 0 means there was none.
    Window top = 0;
    for (unsigned i = 0; i < n; i++) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) top = children[i];
    }
    if (children) XFree(children);
    return top;
}

} // namespace

TEST(PlatformWindows, WithoutADisplayEveryCallFails) {
    unsetenv("DISPLAY");
    qpt::LogCapture log(1);
    EXPECT_EQ(SYS_screenWidth(), 0);
    EXPECT_EQ(SYS_screenBpp(), 0);
    EXPECT_EQ(SYS_bringWindowToTop("Editor"), 0);
    EXPECT_EQ(SYS_bringExeToTop("editor.exe"), 0);
    EXPECT_EQ(SYS_wakeUp(""), 0);
    EXPECT_EQ(SYS_mouseNudge(3), 0);
    std::string text = log.text();
    EXPECT_NE(text.find("Bring Window to Top \"Editor\" failed!\n\n"), std::string::npos);
    EXPECT_NE(text.find("Bring Exe to Top \"editor.exe\" failed!\n\n"), std::string::npos);
}

TEST(PlatformWindows, SelfBeforeTheHostWindowIsSetFails) {
    // 0 stands for no main window, so "_self" has nothing to refer to, whatever an earlier test
    // had set.
    SYS_setMainWnd(0);
    qpt::LogCapture log(1);
    EXPECT_EQ(SYS_bringWindowToTop("_self"), 0);
    EXPECT_NE(log.text().find("Bring Window to Top \"_self\" failed!\n\n"), std::string::npos);
}

TEST(PlatformWindows, ListAndRaiseThroughTheWindowTree) {
    qpt::Xvfb server;
    // The server has to be up first: XOpenDisplay with a null name connects to whatever DISPLAY
    // says.
    QPT_START_XVFB(server);
    Display *d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(SYS_screenWidth(), 640);
    EXPECT_EQ(SYS_screenHeight(), 480);
    EXPECT_EQ(SYS_screenBpp(), 24);

    Window first = makeWindow(d, "Überwachung Linie 1", true);
    Window second = makeWindow(d, "Trend viewer", false);
    // Its title contains "Linie" too but it is never mapped, so the search below has a wrong
    // candidate to avoid.
    Window hidden = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    XStoreName(d, hidden, "Hidden Linie");
    XSync(d, False);
    // The window mapped last lies on top. This starting order makes the raise of the first one
    // visible.
    ASSERT_EQ(topmost(d), second);

    qpt::LogCapture log(2);
    EXPECT_EQ(SYS_bringWindowToTop("Linie"), 1) << log.text();
    EXPECT_EQ(topmost(d), first) << "a UTF-8 title part finds the window";
    EXPECT_NE(log.text().find("Bring Window to Top \"Linie\" done.\n\n"), std::string::npos);
    EXPECT_NE(log.text().find("\"Trend viewer\"\n"), std::string::npos) << "each window is logged";
    EXPECT_EQ(SYS_bringWindowToTop("trend"), 0) << "titles compare with case";

    // The main window is the one now underneath, so "_self" has to change the order to pass.
    SYS_setMainWnd(static_cast<QPL_Window>(second));
    EXPECT_EQ(SYS_bringWindowToTop("_self"), 1);
    EXPECT_EQ(topmost(d), second);

    // Our own windows carry our process id: the program file name finds the first of them.
    std::string exe = fs::read_symlink("/proc/self/exe").filename().string();
    // The suffix is dropped in upper case too. Both windows match by process id, and the first
    // lies below the second at this point, so raising it shows.
    EXPECT_EQ(SYS_bringExeToTop((exe + ".EXE").c_str()), 1);
    EXPECT_EQ(topmost(d), first);
    EXPECT_EQ(SYS_bringExeToTop("no_such_program.exe"), 0);
    // Closing the connection destroys the windows, so the handle is withdrawn before that.
    SYS_setMainWnd(0);
    XCloseDisplay(d);
}

TEST(PlatformWindows, ResizeOnlyInKioskModes) {
    qpt::Xvfb server;
    QPT_START_XVFB(server);
    Display *d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    Window w = makeWindow(d, "Host", false);
    SYS_setMainWnd(static_cast<QPL_Window>(w));
    // Outside the kiosk modes the call returns 0 and the window keeps the width of 200 that
    // makeWindow gave it.
    QP_Settings.kiosk = 0;
    EXPECT_EQ(SYS_resizeMainWindow(300, 200), 0);
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    EXPECT_EQ(a.width, 200);
    QP_Settings.kiosk = 5;
    EXPECT_EQ(SYS_resizeMainWindow(320, 240), 1);
    // The attributes are a snapshot, so they are fetched again after every resize.
    XGetWindowAttributes(d, w, &a);
    EXPECT_EQ(a.width, 320);
    EXPECT_EQ(a.height, 240);
    // A size in the profile replaces the requested one: 320 by 240 is asked for, yet the window
    // becomes 400 by 300.
    QP_Profile.width = 400;
    QP_Profile.height = 300;
    EXPECT_EQ(SYS_resizeMainWindow(320, 240), 1);
    XGetWindowAttributes(d, w, &a);
    EXPECT_EQ(a.width, 400) << "the profile's size wins";
    EXPECT_EQ(a.height, 300);
    // Profile and kiosk mode are global, so they return to zero for the tests that follow.
    QP_Profile.width = QP_Profile.height = 0;
    QP_Settings.kiosk = 0;
    SYS_setMainWnd(0);
    XCloseDisplay(d);
}

TEST(PlatformWindows, WakeUpsAlternateAndLeaveThePointerWhereItWas) {
    qpt::Xvfb server;
    QPT_START_XVFB(server);
    Display *d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // Puts the pointer at a known place away from the screen edges, where a small move in either
    // direction has room.
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 100, 100);
    XSync(d, False);
    EXPECT_EQ(SYS_wakeUp(""), 3);
    EXPECT_EQ(SYS_wakeUp(""), -3);
    EXPECT_EQ(SYS_wakeUp(""), 3);
    Window root, child;
    int x = 0, y = 0, wx, wy;
    unsigned mask;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask);
    // The three results 3, -3 and 3 add up to 3. A pointer that was moved and not put back would
    // therefore end off its starting point, which an even number of calls could hide.
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100);
    XCloseDisplay(d);
}
