// Error box: collects the messages of LOG_error/LOG_errorInt for the warning
// button and the error box page.
//
// Errors arrive from any thread. The box's state is guarded by its own lock,
// never held while calling other modules. Showing the box belongs to the view,
// which registers its hooks (ERR_setView): taking the box down and moving the
// focus touch the engine's objects and its network peers, so that work runs
// only on the engine thread: other threads leave it pending and the engine's
// next ERR_checkBox carries it out.
#include "foundation/error_seen.h"
#include "foundation/log.h"

#include "foundation/settings.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

std::mutex g_boxLock;
char g_text[ERR_BOX_TEXT_SIZE] = "";
int g_count = 0;             // messages collected since ERR_clear
unsigned g_secondsSince = 0; // seconds since the last collected message
bool g_shown = false;
thread_local int t_suppress = 0; // each thread keeps its own errors back (the value poll's its own)
int g_boxTime = 0; // seconds a shown box stays; 0 keeps it
char g_unseen[ERR_BOX_TEXT_SIZE / 4] = ""; // the last message kept until the box is opened

std::atomic<int> g_enabled{1};
std::atomic<bool> g_takeDownPending{false};
std::atomic<bool> g_focusPending{false};
std::atomic<std::thread::id> g_engineThread{};
std::atomic<const ERR_BoxView *> g_view{nullptr}; // null: the box only collects

bool onEngineThread() {
    return g_engineThread.load() == std::this_thread::get_id();
}

// The engine thread's share of the box: what ERR_checkBox or another thread asked for.
void runEngineWork(int due) {
    const ERR_BoxView *view = g_view.load();
    if (g_takeDownPending.exchange(false) && view && view->takeDown) view->takeDown();
    if (g_focusPending.exchange(false) && due > 0 && view && view->refocus) view->refocus();
}

} // namespace

void ERR_setView(const ERR_BoxView *view) {
    g_view.store(view);
}

void ERR_setEngineThread() {
    g_engineThread.store(std::this_thread::get_id());
}

void ERR_addToBox(int, const char *message) {
    if (!message) return;
    {
        std::lock_guard lock(g_boxLock);
        if (t_suppress > 0 || !g_enabled.load()) return;
        size_t len = std::strlen(g_text);
        int room = ERR_BOX_TEXT_MAX - static_cast<int>(len);
        if (room > 0) {
            size_t mlen = std::strlen(message);
            size_t take = mlen < static_cast<size_t>(room) ? mlen : static_cast<size_t>(room);
            std::memcpy(g_text + len, message, take);
            len += take;
            if (mlen >= static_cast<size_t>(room)) {
                std::memcpy(g_text + len, "...", 3);
                len += 3;
            }
            g_text[len] = 0;
            g_count++;
        }
        g_secondsSince = 0;
    }
    // With a focus frame the first error moves the focus so the page redraws at once.
    if (QP_Settings.show_selection) {
        if (onEngineThread()) {
            const ERR_BoxView *view = g_view.load();
            if (ERR_checkBox() == 1 && view && view->refocus) view->refocus();
        } else {
            g_focusPending.store(true);
        }
    }
}

void ERR_suppress(int on) {
    if (on == 1) {
        t_suppress++;
    } else if (on == 0 && t_suppress > 0) {
        t_suppress--;
    }
}

void ERR_setBoxEnabled(int on) {
    g_enabled.store(on ? 1 : 0);
}
int ERR_isBoxEnabled() {
    return g_enabled.load();
}

int ERR_checkBox() {
    if (QP_Settings.warn_btn.enabled == 0 || !g_enabled.load()) return 0;
    bool expired;
    int due = 0;
    {
        std::lock_guard lock(g_boxLock);
        expired = g_boxTime > 0 && g_secondsSince > static_cast<unsigned>(g_boxTime) && !g_unseen[0];
        if (expired && g_shown) {
            g_shown = false;
            g_takeDownPending.store(true);
        }
    }
    if (!expired) {
        const ERR_BoxView *view = g_view.load();
        bool noDialog = !view || !view->dialogShown || !view->dialogShown();
        std::lock_guard lock(g_boxLock);
        if (noDialog && g_count > 0) {
            g_shown = true;
            due = g_count;
        }
    }
    if (onEngineThread()) runEngineWork(due);
    return due;
}

// The text is emptied with the count: otherwise it would fill up once and
// collect nothing more for the rest of the run.
// A message not seen yet stays, alone: only the box's opening lets it go.
void ERR_clear() {
    {
        std::lock_guard lock(g_boxLock);
        g_count = 0;
        g_text[0] = 0;
        if (g_unseen[0]) {
            std::snprintf(g_text, sizeof g_text, "%s\n", g_unseen);
            g_count = 1;
            g_secondsSince = 0;
        }
    }
    const ERR_BoxView *view = g_view.load();
    if (view && view->cleared) view->cleared();
}

int ERR_copyText(char *out, int size) {
    if (!out || size <= 0) return 0;
    std::lock_guard lock(g_boxLock);
    size_t len = std::strlen(g_text);
    if (len > static_cast<size_t>(size - 1)) len = static_cast<size_t>(size - 1);
    std::memcpy(out, g_text, len);
    out[len] = 0;
    return static_cast<int>(len);
}

void ERR_keepUntilSeen(const char *message) {
    if (!message) return;
    std::lock_guard lock(g_boxLock);
    std::snprintf(g_unseen, sizeof g_unseen, "%s", message);
    const size_t n = std::strlen(g_unseen);
    if (n && g_unseen[n - 1] == '\n') g_unseen[n - 1] = 0;
}

void ERR_seen() {
    std::lock_guard lock(g_boxLock);
    g_unseen[0] = 0;
}

int ERR_copyUnseen(char *out, int size) {
    if (!out || size <= 0) return 0;
    std::lock_guard lock(g_boxLock);
    return std::snprintf(out, static_cast<size_t>(size), "%s", g_unseen) > 0 ? 1 : 0;
}

void ERR_setBoxTime(int seconds) {
    std::lock_guard lock(g_boxLock);
    g_boxTime = seconds;
}

int ERR_getBoxTime() {
    std::lock_guard lock(g_boxLock);
    return g_boxTime;
}

void ERR_addSeconds(unsigned seconds) {
    std::lock_guard lock(g_boxLock);
    if (g_boxTime > 0) g_secondsSince += seconds;
}
