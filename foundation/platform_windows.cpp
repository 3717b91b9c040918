// Platform windows over X11: screen facts, the windows of other programs (listed through
// the window manager's client list, or the window tree itself when no manager answers),
// bringing one to the front, resizing the engine's window and pointer nudges through XTest.
//
// Every call opens its own short connection: nothing is kept while no display is there, and no
// connection is shared between the threads that may call (engine, host). The X libraries are
// opened on the first call that finds a display named: a host without one never loads them.
#include "foundation/platform_system.h"

#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

// The Xlib and XTest functions used here, bound when first needed.
// clang-format off
#define QP_XLIB_FUNCTIONS(F) \
    F(XOpenDisplay) F(XCloseDisplay) F(XSetErrorHandler) F(XInternAtom) F(XGetWindowProperty) F(XFree) \
    F(XGetWMName) F(Xutf8TextPropertyToTextList) F(XFreeStringList) F(XGetWindowAttributes) \
    F(XListProperties) F(XQueryTree) F(XSendEvent) F(XRaiseWindow) F(XSetInputFocus) F(XSync) \
    F(XResizeWindow) F(XSetIOErrorHandler)
#define QP_XTEST_FUNCTIONS(F) F(XTestQueryExtension) F(XTestFakeRelativeMotionEvent)
// clang-format on
// Each table is bound once per process; null when its library is missing.
SYS_LIBRARY_TABLE(Xlib, loadXlib, QP_XLIB_FUNCTIONS, "libX11.so.6")
SYS_LIBRARY_TABLE(XTestLib, loadXTest, QP_XTEST_FUNCTIONS, "libXtst.so.6")

// The bound Xlib: only called once a connection exists, which needed it.
const Xlib &xlib() {
    return *loadXlib();
}

std::atomic<QPL_Window> g_mainWindow{0};
std::atomic<unsigned> g_wakeUps{0}; // wake-ups so far: even ones go forward

struct ScreenFacts {
    int width = 0, height = 0, depth = 0;
};
std::mutex g_screenLock;
ScreenFacts g_screen; // kept once a display answered

// A window that vanishes while we look at it raises BadWindow; Xlib's default handler
// would end the process. Errors are ignored here and the calls' results tell.
int ignoreXError(Display *, XErrorEvent *) {
    return 0;
}

// One short-lived connection; empty when no display is named or none answers.
class XConnection {
  public:
    XConnection() {
        const char *name = std::getenv("DISPLAY");
        if (!name || !*name || !loadXlib()) return;
        static std::once_flag once;
        std::call_once(once, [] { xlib().XSetErrorHandler(ignoreXError); });
        display_ = xlib().XOpenDisplay(nullptr);
    }
    ~XConnection() {
        if (display_) xlib().XCloseDisplay(display_);
    }
    XConnection(const XConnection &) = delete;
    XConnection &operator=(const XConnection &) = delete;
    Display *get() const { return display_; }
    explicit operator bool() const { return display_ != nullptr; }

  private:
    Display *display_ = nullptr;
};

int debugLevel() {
    return QP_Settings.debug_level;
}

// A window property as 32-bit items (X returns them in longs).
std::vector<unsigned long> cardinalProperty(Display *d, Window w, const char *name, Atom type) {
    std::vector<unsigned long> out;
    Atom prop = xlib().XInternAtom(d, name, True);
    if (prop == None) return out;
    Atom actualType;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (xlib().XGetWindowProperty(d, w, prop, 0, 65536, False, type, &actualType, &format, &count, &after,
                                  &data) == Success &&
        data && format == 32) {
        auto *items = reinterpret_cast<unsigned long *>(data);
        out.assign(items, items + count);
    }
    if (data) xlib().XFree(data);
    return out;
}

// The title in UTF-8: _NET_WM_NAME when set (unicode is true), else WM_NAME.
std::string windowTitle(Display *d, Window w, bool &unicode) {
    unicode = false;
    Atom utf8 = xlib().XInternAtom(d, "UTF8_STRING", False);
    Atom netName = xlib().XInternAtom(d, "_NET_WM_NAME", True);
    if (netName != None) {
        Atom actualType;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        if (xlib().XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &actualType, &format, &count,
                                      &after, &data) == Success &&
            data && format == 8 && count > 0) {
            std::string title(reinterpret_cast<char *>(data), count);
            xlib().XFree(data);
            unicode = true;
            return title;
        }
        if (data) xlib().XFree(data);
    }
    XTextProperty text{};
    std::string title;
    if (xlib().XGetWMName(d, w, &text) && text.value) {
        char **list = nullptr;
        int n = 0;
        if (xlib().Xutf8TextPropertyToTextList(d, &text, &list, &n) >= Success && list && n > 0)
            title = list[0];
        if (list) xlib().XFreeStringList(list);
        xlib().XFree(text.value);
    }
    return title;
}

bool isViewable(Display *d, Window w) {
    XWindowAttributes a{};
    return xlib().XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

bool hasProperty(Display *d, Window w, const char *name) {
    Atom prop = xlib().XInternAtom(d, name, True);
    if (prop == None) return false;
    int n = 0;
    Atom *props = xlib().XListProperties(d, w, &n);
    bool found = false;
    for (int i = 0; i < n; i++)
        found = found || props[i] == prop;
    if (props) xlib().XFree(props);
    return found;
}

struct WindowInfo {
    Window window;
    std::string title;
    bool unicode;
    int pid;
};

// The visible top-level windows of programs, in the order the desktop keeps them.
std::vector<WindowInfo> listWindows(Display *d) {
    Window root = DefaultRootWindow(d);
    std::vector<Window> candidates;
    for (unsigned long w : cardinalProperty(d, root, "_NET_CLIENT_LIST", XA_WINDOW))
        candidates.push_back(static_cast<Window>(w));
    if (candidates.empty()) {
        // No window manager keeps a list: the children of the root are the windows, or,
        // under a manager that frames them, the framed child carrying WM_STATE.
        Window rootRet, parent;
        Window *children = nullptr;
        unsigned n = 0;
        if (xlib().XQueryTree(d, root, &rootRet, &parent, &children, &n)) {
            for (unsigned i = 0; i < n; i++) {
                Window w = children[i];
                if (!isViewable(d, w)) continue;
                if (!hasProperty(d, w, "WM_STATE") && !hasProperty(d, w, "WM_NAME")) {
                    Window r2, p2;
                    Window *inner = nullptr;
                    unsigned m = 0;
                    if (xlib().XQueryTree(d, w, &r2, &p2, &inner, &m))
                        for (unsigned j = 0; j < m; j++)
                            if (hasProperty(d, inner[j], "WM_STATE")) w = inner[j];
                    if (inner) xlib().XFree(inner);
                }
                candidates.push_back(w);
            }
        }
        if (children) xlib().XFree(children);
    }
    std::vector<WindowInfo> out;
    for (Window w : candidates) {
        if (!isViewable(d, w)) continue;
        WindowInfo info{w, {}, false, 0};
        info.title = windowTitle(d, w, info.unicode);
        std::vector<unsigned long> pid = cardinalProperty(d, w, "_NET_WM_PID", XA_CARDINAL);
        info.pid = pid.empty() ? 0 : static_cast<int>(pid[0]);
        out.push_back(info);
    }
    return out;
}

void logWindow(const WindowInfo &w, const char *module) {
    if (debugLevel() <= 1) return;
    LOG_printStr(0, "- %s\n", module);
    char line[64];
    std::snprintf(line, sizeof line, "  pid: %ld, ", static_cast<long>(w.pid));
    LOG_printStr(0, "%s", line);
    std::snprintf(line, sizeof line, "  hWnd: H'0x%lX, ", static_cast<unsigned long>(w.window));
    LOG_printStr(0, "%s", line);
    LOG_printStr(0, "%s, ", w.unicode ? "U" : "N");
    LOG_printStr(0, "\"%s\"\n", w.title.c_str());
}

bool supportsNet(Display *d, const char *name) {
    Atom wanted = xlib().XInternAtom(d, name, True);
    if (wanted == None) return false;
    for (unsigned long a : cardinalProperty(d, DefaultRootWindow(d), "_NET_SUPPORTED", XA_ATOM))
        if (a == wanted) return true;
    return false;
}

bool raise(Display *d, Window w) {
    XWindowAttributes a{};
    if (!xlib().XGetWindowAttributes(d, w, &a)) return false;
    if (supportsNet(d, "_NET_ACTIVE_WINDOW")) {
        // A managed window is raised by asking its manager (source 2: a pager or tool,
        // which managers honour without focus-stealing checks).
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = xlib().XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;
        e.xclient.data.l[1] = CurrentTime;
        xlib().XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
                          &e);
    } else {
        xlib().XRaiseWindow(d, w);
        if (a.map_state == IsViewable) xlib().XSetInputFocus(d, w, RevertToParent, CurrentTime);
    }
    xlib().XSync(d, False);
    return true;
}

// The window whose parent is the root: what a resize of the host's window must act on.
Window topLevel(Display *d, Window w) {
    Window root = DefaultRootWindow(d);
    for (int depth = 0; depth < 64; depth++) {
        Window r, parent;
        Window *children = nullptr;
        unsigned n = 0;
        if (!xlib().XQueryTree(d, w, &r, &parent, &children, &n)) return w;
        if (children) xlib().XFree(children);
        if (parent == root || parent == None) return w;
        w = parent;
    }
    return w;
}

// Compares a process's file name with a program name as pages write it ("notepad.exe"):
// without regard to case, and with a trailing ".exe" optional on either side.
bool sameProgram(const char *processName, const char *program) {
    if (STR_equalNoCase(processName, program)) return true;
    std::string a(processName), b(program);
    auto strip = [](std::string &s) {
        if (s.size() > 4 && STR_equalNoCase(s.c_str() + s.size() - 4, ".exe")) s.resize(s.size() - 4);
    };
    strip(a);
    strip(b);
    return !a.empty() && STR_equalNoCase(a.c_str(), b.c_str());
}

// Walks the top-level windows with their program names, logging each, and answers the first
// that `match` accepts (0 for none). With listAll the walk goes on past the match so the log
// shows every window.
template <class Match> QPL_Window findWindow(Match match, bool listAll) {
    QPL_Window found = 0;
    XConnection x;
    if (!x) return 0;
    for (const WindowInfo &w : listWindows(x.get())) {
        char module[256] = "";
        SYS_processName(w.pid, module, sizeof module);
        logWindow(w, module);
        if (found || !match(w, module)) continue;
        found = static_cast<QPL_Window>(w.window);
        if (!listAll) break;
    }
    return found;
}

} // namespace

// ---- The engine's window and the screen ------------------------------------------------------

void SYS_setMainWnd(QPL_Window window) {
    g_mainWindow.store(window);
}

QPL_Window SYS_getMainWnd() {
    return g_mainWindow.load();
}

static ScreenFacts screenFacts() {
    {
        std::lock_guard<std::mutex> hold(g_screenLock);
        if (g_screen.width > 0) return g_screen;
    }
    XConnection x;
    if (!x) return {};
    ScreenFacts f;
    int s = DefaultScreen(x.get());
    f.width = DisplayWidth(x.get(), s);
    f.height = DisplayHeight(x.get(), s);
    f.depth = DefaultDepth(x.get(), s);
    std::lock_guard<std::mutex> hold(g_screenLock);
    g_screen = f;
    return f;
}

int SYS_screenWidth() {
    return screenFacts().width;
}

namespace {

char g_lossMessage[256] = ""; // written before the handler is set, read only by it

// Xlib's end for a broken connection (it must not return): the reason, then the exit. Only
// async-signal-safe calls: it may run on any thread, in the middle of anything.
int endOnLoss(Display *) {
    const size_t n = std::strlen(g_lossMessage);
    for (size_t done = 0; done < n;) {
        const ssize_t w = write(STDERR_FILENO, g_lossMessage + done, n - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    _exit(1);
}

} // namespace

int SYS_endOnDisplayLoss(const char *message) {
    if (!loadXlib()) return 0;
    STR_copy(g_lossMessage, message ? message : "", sizeof g_lossMessage);
    xlib().XSetIOErrorHandler(endOnLoss);
    return 1;
}

int SYS_screenHeight() {
    return screenFacts().height;
}

int SYS_screenBpp() {
    return screenFacts().depth;
}

// ---- Windows of other programs ----------------------------------------------------------------

int SYS_setForeground(QPL_Window window) {
    if (debugLevel() > 1) {
        char line[64];
        std::snprintf(line, sizeof line, "SetForegroundWindow(0x%lX)\n", static_cast<unsigned long>(window));
        LOG_printStr(0, "%s", line);
    }
    XConnection x;
    if (!x || !window) return 0;
    return raise(x.get(), static_cast<Window>(window)) ? 1 : 0;
}

int SYS_bringWindowToTop(const char *title) {
    if (!title) return 0;
    QPL_Window found = 0;
    if (STR_equal(title, "_self")) {
        found = SYS_getMainWnd();
    } else {
        if (debugLevel() > 1) LOG_printStr(0, "\nBring Window to Top: \"%s\"\n", title);
        auto titled = [title](const WindowInfo &w, const char *) {
            return std::strstr(w.title.c_str(), title) != nullptr;
        };
        found = findWindow(titled, true);
    }
    if (!found || !SYS_setForeground(found)) {
        LOG_printStr(0, "Bring Window to Top \"%s\" failed!\n\n", title);
        return 0;
    }
    if (debugLevel() > 1) LOG_printStr(0, "Bring Window to Top \"%s\" done.\n\n", title);
    return 1;
}

int SYS_bringExeToTop(const char *program) {
    if (!program) return 0;
    if (debugLevel() > 1) LOG_printStr(0, "\nBring Exe to Top:\n", nullptr);
    auto running = [program](const WindowInfo &, const char *module) {
        return module[0] && sameProgram(module, program);
    };
    QPL_Window found = findWindow(running, false);
    if (found && SYS_setForeground(found)) {
        LOG_printStr(0, "Bring Exe to Top \"%s\" done.\n\n", program);
        return 1;
    }
    LOG_printStr(0, "Bring Exe to Top \"%s\" failed!\n\n", program);
    return 0;
}

int SYS_exeToTop(const char *program) {
    if (SYS_bringExeToTop(program)) return 1;
    return SYS_startProcessFromPage(program);
}

int SYS_resizeMainWindow(int width, int height) {
    int kiosk = QP_Settings.kiosk;
    if (kiosk != 5 && kiosk != 6) return kiosk;
    // A profile that names the window's size wins over the page's.
    if (QP_Profile.width > 0 && QP_Profile.height > 0) {
        width = QP_Profile.width;
        height = QP_Profile.height;
    }
    if (width <= 0 || height <= 0) return 0;
    if (const SYS_WindowHooks *hooks = SYS_windowHooks(); hooks && hooks->resizeClient)
        return hooks->resizeClient(width, height);
    QPL_Window window = SYS_getMainWnd();
    XConnection x;
    if (!x || !window) return 0;
    // The size asked for is the client area; X sizes a top-level window by its client area
    // too (the manager adds its frame), so no border arithmetic is needed here.
    Window top = topLevel(x.get(), static_cast<Window>(window));
    xlib().XResizeWindow(x.get(), top, static_cast<unsigned>(width), static_cast<unsigned>(height));
    xlib().XSync(x.get(), False);
    return 1;
}

int SYS_mouseNudge(int distance) {
    XConnection x;
    const XTestLib *xtest = x ? loadXTest() : nullptr;
    if (!xtest) return 0;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!xtest->XTestQueryExtension(x.get(), &event, &error, &major, &minor)) return 0;
    xtest->XTestFakeRelativeMotionEvent(x.get(), distance, distance, CurrentTime);
    xtest->XTestFakeRelativeMotionEvent(x.get(), -distance, -distance, CurrentTime);
    xlib().XSync(x.get(), False);
    return 1;
}

int SYS_wakeUp(const char *) {
    int distance = g_wakeUps.fetch_add(1) % 2 == 0 ? 3 : -3;
    return SYS_mouseNudge(distance) ? distance : 0;
}
