// The platform's side of the system-variable table: the rows whose values live in this
// layer (processes, windows, display and device words, heap use).
#include "foundation/platform_system.h"

#include "foundation/heaps.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Serves the platform's system variables: command rows forward written text to the window and
// process calls, device words live in atomics, and heap and colour rows are made as text on
// reading. SYS_publishVariables hands each row to SYS_publishVariable, which passes it to the
// registered sink. The sink must therefore be set first, since rows published without one are
// dropped. Window hooks are looked up at each write, so they may be registered before or after
// publishing.
std::atomic<void (*)(const SYS_Variable &)> g_sink{nullptr};
std::atomic<const SYS_WindowHooks *> g_windowHooks{nullptr};

std::atomic<int> g_backlight{1};
std::atomic<int> g_brightness{0};
std::atomic<int> g_buzzer{0};
std::atomic<int> g_horn{0};

// The write hooks of the command rows take text and return nothing.
// Written by pages: only programs of the allow-list start (the host's writes are trusted).
void startProcess(const char *text) {
    SYS_startProcessFromPage(text);
}
void bringWindowToTop(const char *text) {
    // Loaded once, so the null tests and the call use the same record even if another thread
    // replaces the hooks meanwhile.
    const SYS_WindowHooks *hooks = g_windowHooks.load();
    if (hooks && hooks->bringSelfToTop && text && std::strcmp(text, "_self") == 0) {
        hooks->bringSelfToTop();
        return;
    }
    SYS_bringWindowToTop(text);
}
void exeToTop(const char *text) {
    SYS_exeToTop(text);
}
void bringExeToTop(const char *text) {
    SYS_bringExeToTop(text);
}
void wakeUp(const char *text) {
    SYS_wakeUp(text);
}
// Only the program that owns its window can keep it above the others.
void alwaysOnTop(const char *text) {
    // Null or text without a leading number counts as 0 and switches off; any other number, such
    // as "-1", reaches the hook as 1.
    const int on = std::atoi(text ? text : "0");
    const SYS_WindowHooks *hooks = g_windowHooks.load();
    if (hooks && hooks->alwaysOnTop) hooks->alwaysOnTop(on != 0 ? 1 : 0);
}
// Empty on purpose of the row: a null setter would leave the row's own in place, while this one
// swallows the write.
void storeBrightness(int) {}

void heap1(char *out) {
    if (out) MU_heap1UsageText(out);
}
void heap2(char *out) {
    if (out) MU_heap2UsageText(out);
}
void heap3(char *out) {
    if (out) MU_heap3UsageText(out);
}
void heap4(char *out) {
    if (out) MU_heap4UsageText(out);
}

void colorDepth(char *out) {
    if (out) std::snprintf(out, 256, "%hu", static_cast<unsigned short>(SYS_screenBpp()));
}
// Both arguments are ignored: the text is in the returned static buffer, which the next call
// rewrites, and not in the destination.
char *colorDepthText(const char *, char *) {
    static char text[16];
    colorDepth(text);
    return text;
}

} // namespace

int SYS_getBacklight() {
    return g_backlight.load();
}
void SYS_setBacklight(int value) {
    g_backlight.store(value);
}
int SYS_getBrightness() {
    return g_brightness.load();
}
void SYS_setBrightness(int value) {
    g_brightness.store(value);
}
int SYS_getBuzzer() {
    return g_buzzer.load();
}
void SYS_setBuzzer(int value) {
    g_buzzer.store(value);
}
int SYS_getHornState() {
    return g_horn.load();
}
void SYS_setHornState(int value) {
    g_horn.store(value);
}

// Only the pointer is kept, so the record has to outlive its registration.
void SYS_setWindowHooks(const SYS_WindowHooks *hooks) {
    g_windowHooks.store(hooks);
}

const SYS_WindowHooks *SYS_windowHooks() {
    return g_windowHooks.load();
}

void SYS_setVariableSink(void (*accept)(const SYS_Variable &row)) {
    g_sink.store(accept);
}

// The row is borrowed for the length of the call; SYS_publishVariables passes temporaries, so a
// sink must copy what it keeps.
void SYS_publishVariable(const SYS_Variable &row) {
    if (auto accept = g_sink.load()) accept(row);
}

void SYS_publishVariables() {
    auto text = [](const char *name, void (*set)(const char *)) {
        SYS_publishVariable({name, 0, nullptr, nullptr, set, nullptr, nullptr});
    };
    // The initialisers are positional and follow the member order of SYS_Variable; a null leaves
    // that accessor to the row's own.
    auto number = [](const char *name, int (*get)(), void (*set)(int)) {
        SYS_publishVariable({name, 0, nullptr, nullptr, nullptr, get, set});
    };
    auto copy = [](const char *name, void (*into)(char *)) {
        SYS_publishVariable({name, 0, into, nullptr, nullptr, nullptr, nullptr});
    };
    text("QP_StartProcess", startProcess);
    text("QP_BringWindowToTop", bringWindowToTop);
    text("QP_AlwaysOnTop", alwaysOnTop);
    text("QP_ExeToTop", exeToTop);
    text("QP_BringExeToTop", bringExeToTop);
    text("QP_WakeUp", wakeUp);
    // Only a stored 0 is raised to 1 here; another value set before start-up survives.
    if (g_backlight.load() == 0) g_backlight.store(1);
    number("QP_Backlight", SYS_getBacklight, SYS_setBacklight);
    number("QP_Buzzer", SYS_getBuzzer, SYS_setBuzzer);
    number("QP_HornState", SYS_getHornState, SYS_setHornState);
    number("QP_Brightness", SYS_getBrightness, SYS_setBrightness);
    number("QP_StoreBrightness", nullptr, storeBrightness);
    copy("QP_HEAP1_SIZE", heap1);
    copy("QP_HEAP2_SIZE", heap2);
    copy("QP_HEAP3_SIZE", heap3);
    copy("QP_HEAP4_SIZE", heap4);
    // Published directly because it has two text readers, a combination none of the three helpers
    // builds.
    SYS_publishVariable({"QP_ColorDepth", 0, colorDepth, colorDepthText, nullptr, nullptr, nullptr});
}
