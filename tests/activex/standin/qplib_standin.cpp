// A scripted stand-in of libqplib.so for the control's tests. It takes the library's soname, so
// that a test program that links it before libqpax.so gives the control this one.
#include "standin.h"

#include "qplib.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

namespace {

// One scripted reply to QPL_update. The code is given out once, while state and error stay in
// g_current and are repeated by later polls. The strings are copies, so a test may pass
// temporaries to STANDIN_script.
struct Answer {
    int code, state, error;
    std::string url, view;
};

std::string g_calls;
std::deque<Answer> g_script;
// QPL_update hands out pointers into these strings, so they hold only until the next scripted
// answer or a reset replaces them.
Answer g_current{0, 0, 0, {}, {}}; // what the block holds
int g_updates = 0, g_statusVersion = 0, g_initResult = 1, g_readResult = 1;
uint32_t g_paintColour = 0x336699;

void record(const char *format, ...) __attribute__((format(printf, 1, 2)));
void record(const char *format, ...) {
    // vsnprintf cuts a longer entry to 511 characters, so a very long URL would not be found whole
    // in the log.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_calls += line;
    g_calls += '\n';
}

} // namespace

extern "C" {

void STANDIN_reset() {
    g_calls.clear();
    g_script.clear();
    g_current = {0, 0, 0, {}, {}};
    g_updates = g_statusVersion = 0;
    g_initResult = g_readResult = 1;
    g_paintColour = 0x336699;
}
void STANDIN_setInitResult(int result) { g_initResult = result; }
void STANDIN_setReadResult(int result) { g_readResult = result; }
void STANDIN_setPaintColour(uint32_t rgb) { g_paintColour = rgb; }
void STANDIN_script(int code, int state, int error, const char *url, const char *view) {
    g_script.push_back({code, state, error, url ? url : "", view ? view : ""});
}
int STANDIN_scriptLeft() { return static_cast<int>(g_script.size()); }
int STANDIN_updates() { return g_updates; }
int STANDIN_statusVersion() { return g_statusVersion; }
// The pointer goes stale with the next recorded call or reset, since both change g_calls.
const char *STANDIN_calls() { return g_calls.c_str(); }

QPL_API int QPL_init(unsigned flags) {
    record("QPL_init(%u)", flags);
    return g_initResult;
}
QPL_API int QPL_uninit(void) {
    record("QPL_uninit()");
    return 0;
}
QPL_API void QPL_close(void) { record("QPL_close()"); }
QPL_API void QPL_start(void) { record("QPL_start()"); }
QPL_API void QPL_stop(void) { record("QPL_stop()"); }
QPL_API void QPL_resume(void) { record("QPL_resume()"); }
// With %#lx a zero handle is logged as plain 0 and any other with a prefix, 255 as 0xff. Tests
// find the unbinding as "QPL_setWndHandle(0)".
QPL_API void QPL_setWndHandle(QPL_Window window) { record("QPL_setWndHandle(%#lx)", static_cast<unsigned long>(window)); }
QPL_API void QPL_setURL(const char *url) { record("QPL_setURL(%s)", url ? url : "null"); }
QPL_API void QPL_confirmUrlJump(const char *url) { record("QPL_confirmUrlJump(%s)", url ? url : "null"); }

// Each poll takes at most one answer from the script. A null block is counted but takes none.
QPL_API int QPL_update(QPL_Status *st) {
    g_updates++;
    if (!st) return 0;
    g_statusVersion = st->version;
    // Once the script is empty the code falls back to 0 but state and error persist: after (0, 4,
    // 2) every further poll reports 0 with state 4 and error 2.
    int code = 0;
    if (!g_script.empty()) {
        g_current = g_script.front();
        g_script.pop_front();
        code = g_current.code;
    }
    st->state = g_current.state;
    st->error = g_current.error;
    if (code == QPL_UPDATE_URL_JUMP) st->url = g_current.url.c_str();
    if (code == QPL_UPDATE_VIEW) st->view = g_current.view.c_str();
    return code;
}

QPL_API int QPL_paint(QPL_Surface *dc, int width, int height) {
    record("QPL_paint(%d,%d)", width, height);
    // The stride is in bytes, so a row 120 pixels wide needs at least 480. A refused surface still
    // leaves its QPL_paint entry in the log.
    if (!dc || dc->version < 1 || dc->version > 2 || !dc->pixels || dc->stride < dc->width * 4) return 0;
    const int w = width < dc->width ? width : dc->width, h = height < dc->height ? height : dc->height;
    for (int y = 0; y < h; y++) {
        // Rows are stepped in bytes because the stride may exceed width * 4; padding is left
        // untouched.
        auto *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(dc->pixels) + static_cast<size_t>(y) * dc->stride);
        for (int x = 0; x < w; x++) row[x] = g_paintColour;
    }
    return 1;
}
QPL_API void QPL_onSize(int width, int height) { record("QPL_onSize(%d,%d)", width, height); }
QPL_API void QPL_onBeginDrawing(void) { record("QPL_onBeginDrawing()"); }
QPL_API void QPL_onEndDrawing(void) { record("QPL_onEndDrawing()"); }

QPL_API int QPL_mouseDown(int x, int y) {
    record("QPL_mouseDown(%d,%d)", x, y);
    return 0;
}
QPL_API int QPL_mouseUp(int x, int y) {
    record("QPL_mouseUp(%d,%d)", x, y);
    return 0;
}
QPL_API int QPL_mouseDrag(int x, int y) {
    record("QPL_mouseDrag(%d,%d)", x, y);
    return 0;
}
QPL_API void QPL_mouseMove(int x, int y) { record("QPL_mouseMove(%d,%d)", x, y); }

QPL_API int QPL_read(const char *name, char *dst, int size, int kind) {
    record("QPL_read(%s,%d,%d)", name ? name : "null", size, kind);
    // Emptied first, so a failed read leaves an empty string and not the buffer's old content.
    if (dst && size > 0) dst[0] = 0;
    if (!g_readResult || !name || std::strcmp(name, "QP_APP_VERSION") != 0) return 0;
    // A short buffer gets a cut version, "9.8" for size 4, and the read still succeeds.
    if (dst && size > 0) std::snprintf(dst, static_cast<size_t>(size), "%s", "9.8.7");
    return 1;
}
// The value is only logged, so no later QPL_read returns it.
QPL_API int QPL_write(const char *name, const char *value, int kind) {
    record("QPL_write(%s,%s,%d)", name ? name : "null", value ? value : "null", kind);
    return 1;
}

} // extern "C"
