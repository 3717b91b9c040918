// System-variable table and engine clock.
#include "values/sysvars.h"

#include "foundation/datetime.h"
#include "foundation/engine_lock.h"
#include "foundation/log.h"
#include "foundation/platform_system.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/config_values.h"
#include "values/containers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Keeps a fixed table of named variables, read and written as text through function pointers,
// together with the clock that counts cycles, running time and time without input. SV_readByName
// and SV_writeByName find a row by name and call its accessor. Platform accessors arrive through a
// sink registered during static initialisation, those for the engine's own counters through
// SV_installHooks. SV_tickClock refreshes the counters these rows print and does the once-a-second
// work, and SV_noteInput restarts the time without input. Buffers handed to the row accessors must
// hold the number of bytes defined here.
constexpr int kTextSize = 256;

// ---- Clock state (millisecond ticks wrap like a 32-bit tick count) ---------------------------
// Written by the engine thread and by host writes under the engine lock; the words are
// atomic so that a reader without the lock never sees a torn value.
std::atomic<uint32_t> g_inactivityStart{0};
std::atomic<uint32_t> g_clockStart{0}; // never reset: "QP_RunningTime" counts from the first cycle
// In the three start fields 0 means "not started": the next SV_tickClock puts the current tick
// there. SV_noteInput and SV_restartSecondTick rely on this and store 0 instead of reading the
// tick count themselves.
std::atomic<uint32_t> g_secondStart{0};
std::atomic<uint32_t> g_inactivitySeconds{0};
// Kept apart from the seconds because SV_tickClock compares the new minute with this stored one to
// notice a change.
std::atomic<uint32_t> g_inactivityMinutes{0};
std::atomic<uint32_t> g_runningSeconds{0};
// Counts the calls of SV_tickClock, not time. Its lowest bit is the blink value, so writing the
// counter also sets the blink phase.
std::atomic<uint32_t> g_cycle{0};
// Set by SV_tickClock once the time without input passes its limit, cleared again by SV_noteInput,
// and open to direct setting through SV_setPollTimeSubstitute.
std::atomic<uint32_t> g_pollSubstitute{0};
std::atomic<int> g_updateAfterPpoWrite{0};
std::atomic<int> g_updateAfterCoWrite{0};

// ---- Helpers --------------------------------------------------------------------------------
// Decimal value of a text as strtol reads it, clamped to int (never undefined).
long long decimalValue(const char *text) {
    if (!text) return 0;
    errno = 0;
    // Reading stops at the first character that is no digit, so "12abc" gives 12 and "abc" gives
    // 0. A number too long for the type comes back as its largest or smallest value, so the
    // callers' range checks still clamp it to the correct end.
    long long v = std::strtoll(text, nullptr, 10);
    return v;
}

// "3000000000" gives 2147483647, as the comparison is made in the wider type before the cast.
int clampedInt(const char *text) {
    long long v = decimalValue(text);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Unsigned reading of a text, clamped to 0 .. largest.
uint32_t clampedUnsigned(const char *text, uint32_t largest = UINT32_MAX) {
    long long v = decimalValue(text);
    if (v < 0) return 0;
    // The sign was checked before, so v is not negative here. With largest 4294967, for example,
    // "5000000" gives 4294967 and "-5" has already returned 0.
    if (v > static_cast<long long>(largest)) return largest;
    return static_cast<uint32_t>(v);
}

void printUnsigned(char *out, uint32_t v) {
    std::snprintf(out, kTextSize, "%u", v);
}

// ---- Static rows 0-5, 40-44 ------------------------------------------------------------------
constexpr const char *kEngineVersion = "1.6.51.166";
constexpr const char *kProductName = "Quillpane";
constexpr const char *kLongName = "Kestrelwork Quillpane";
constexpr const char *kPlatform = "uQXP";

void copyText(char *out, const char *text) {
    STR_copy(out, text ? text : "", kTextSize);
}

void osVersionCopy(char *out) {
    copyText(out, SYS_osVersion());
}
void osNameCopy(char *out) {
    copyText(out, SYS_osName());
}
void appVersionCopy(char *out) {
    copyText(out, kEngineVersion);
}
void appNameCopy(char *out) {
    copyText(out, kProductName);
}
void appLongNameCopy(char *out) {
    copyText(out, kLongName);
}
void platformCopy(char *out) {
    copyText(out, kPlatform);
}

// Each getAsString has its own buffer (rows 41 to 44 share one).
template <void (*Copy)(char *)> char *ownText(const char *, char *) {
    // One buffer exists per Copy function and thread, so a returned pointer keeps its text until
    // the same row is read this way again on that thread. Both arguments are ignored, the caller's
    // buffer included.
    thread_local char buffer[kTextSize];
    Copy(buffer);
    return buffer;
}

// The 12-hour-clock switch is the default format number of the date and time texts.
int pmAmGet() {
    // No copy of the number is held here: reading and writing QP_PM_AM goes straight to the date
    // formatter, so a write changes the default format of the local date and time rows too.
    return DT_defaultFormat();
}
void pmAmSet(int v) {
    DT_setDefaultFormat(v);
}

// Local now in the default date and time format.
bool localNow(struct tm *t) {
    time_t now = static_cast<time_t>(SYS_time());
    // localtime_r fills the caller's struct instead of a shared one, so threads do not disturb
    // each other. On failure the result is false and the three callers leave their text empty,
    // having cleared it first.
    return localtime_r(&now, t) != nullptr;
}
void localDateTimeCopy(char *out) {
    struct tm t;
    out[0] = 0;
    if (localNow(&t)) DT_formatDefault(out, kTextSize, &t);
}
void localDateCopy(char *out) {
    struct tm t;
    out[0] = 0;
    if (localNow(&t)) DT_formatDateDefault(out, kTextSize, &t);
}
void localTimeCopy(char *out) {
    struct tm t;
    out[0] = 0;
    if (localNow(&t)) DT_formatTimeDefault(out, kTextSize, &t);
}
void percoViewCopy(char *out) {
    copyText(out, "1");
}

thread_local char g_sharedDateBuffer[kTextSize]; // rows 41 to 44
template <void (*Copy)(char *)> char *sharedDateText(const char *, char *) {
    // Reading one of these rows overwrites the text another returned: after QP_LocalDate and then
    // QP_LocalTime, both pointers show the time. A caller that needs both must copy the first or
    // pass its own buffer to SV_readByName.
    Copy(g_sharedDateBuffer);
    return g_sharedDateBuffer;
}

// ---- Engine rows installed by SV_installHooks ----------------------------------------------
void cycleCopy(char *out) {
    printUnsigned(out, g_cycle.load());
}
void cycleSet(const char *text) {
    g_cycle.store(clampedUnsigned(text));
}
void runningCopy(char *out) {
    printUnsigned(out, g_runningSeconds.load());
}
void blinkCopy(char *out) {
    // Alternates between 0 and 1 with successive cycles, so the blink rate follows how often
    // SV_tickClock is called.
    std::snprintf(out, kTextSize, "%d", static_cast<int>(g_cycle.load() & 1u));
}
void inactivityCopy(char *out) {
    printUnsigned(out, g_inactivitySeconds.load());
}
void inactivityMinCopy(char *out) {
    printUnsigned(out, g_inactivityMinutes.load());
}

// The counters as if the last input was the given number of seconds ago.
void setInactivity(uint32_t seconds) {
    // SV_installHooks already holds the engine lock when it gets here through the setters, so the
    // lock must allow the same thread to take it again.
    ENG_Guard lock;
    // Moving the start back lets the next tick carry on from the written value. Writing "90" puts
    // the start 90000 ms before now and stores 90 seconds and 1 minute. The unsigned subtraction
    // may wrap below 0, which the equally unsigned difference in SV_tickClock undoes.
    g_inactivityStart.store(SYS_tickCount() - seconds * 1000u);
    g_inactivitySeconds.store(seconds);
    g_inactivityMinutes.store(seconds / 60u);
}

// Negative values count as 0, and values whose milliseconds overflow the tick count as the
// largest that fits; the start moves back so that the counter reads the value at once.
void inactivitySet(const char *text) {
    setInactivity(clampedUnsigned(text, UINT32_MAX / 1000u));
}
void inactivityMinSet(const char *text) {
    // The limit is 71582 minutes, which is 4294920 seconds or 4294920000 ms and still fits 32
    // bits. The limit must be applied before multiplying by 60, as setInactivity multiplies by
    // another 1000 without checking.
    setInactivity(clampedUnsigned(text, UINT32_MAX / 60000u) * 60u);
}

void screenWidthCopy(char *out) {
    std::snprintf(out, kTextSize, "%d", SYS_screenWidth());
}
void screenHeightCopy(char *out) {
    std::snprintf(out, kTextSize, "%d", SYS_screenHeight());
}
void screenBppCopy(char *out) {
    std::snprintf(out, kTextSize, "%hu", static_cast<unsigned short>(SYS_screenBpp()));
}
int msgBoxGet() {
    return ERR_checkBox() ? 1 : 0;
}
void msgBoxCopy(char *out) {
    std::snprintf(out, kTextSize, "%d", msgBoxGet());
}

// ---- The table ---------------------------------------------------------------------------------
SysVarEntry g_table[SV_TABLE_ROWS + 1] = {
    {"QP_OS_VERSION", 0, osVersionCopy, ownText<osVersionCopy>, nullptr, nullptr, nullptr},
    {"QP_OS_NAME", 0, osNameCopy, ownText<osNameCopy>, nullptr, nullptr, nullptr},
    {"QP_APP_VERSION", 0, appVersionCopy, ownText<appVersionCopy>, nullptr, nullptr, nullptr},
    {"QP_APP_NAME", 0, appNameCopy, ownText<appNameCopy>, nullptr, nullptr, nullptr},
    {"QP_APP_LONGNAME", 0, appLongNameCopy, ownText<appLongNameCopy>, nullptr, nullptr, nullptr},
    {"QP_PLATFORM", 0, platformCopy, ownText<platformCopy>, nullptr, nullptr, nullptr},
    {"QP_LocalHostName", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_IpAddress", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_Subnet", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_Gateway", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_Volume", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_Backlight", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_Brightness", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_StoreBrightness", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_Contrast", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_Buzzer", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_HornState", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_SerNumber", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_DeviceName", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_ColorDepth", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"GUI_VERSION", 1, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"AUTOINCRCO", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_RunningTime", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"BLINKCO", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_InactivityCounter", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_InactivityCounterMin", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_StartProcess", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_ExeToTop", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_BringWindowToTop", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_AlwaysOnTop", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_BringExeToTop", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_WakeUp", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_SCREEN_WIDTH", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_SCREEN_HEIGHT", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_SCREEN_BPP", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_HEAP1_SIZE", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_HEAP2_SIZE", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_HEAP3_SIZE", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_HEAP4_SIZE", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"MSGBOX_NR", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"QP_PM_AM", 0, nullptr, nullptr, nullptr, pmAmGet, pmAmSet},
    {"QP_LocalDateTime", 0, localDateTimeCopy, sharedDateText<localDateTimeCopy>, nullptr, nullptr, nullptr},
    {"QP_LocalDate", 0, localDateCopy, sharedDateText<localDateCopy>, nullptr, nullptr, nullptr},
    {"QP_LocalTime", 0, localTimeCopy, sharedDateText<localTimeCopy>, nullptr, nullptr, nullptr},
    {"QP_PercoConfigViewEn", 0, percoViewCopy, sharedDateText<percoViewCopy>, nullptr, nullptr, nullptr},
    {"QP_CursorHide", 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The rows that read the engine's own state, filled in when the engine starts.
struct EngineHook {
    // Index into g_table counted from 0: 21 is AUTOINCRCO and 39 is MSGBOX_NR. Inserting or moving
    // a table row above these shifts the positions, and the numbers in kEngineHooks must follow.
    int row;
    void (*copyInto)(char *);
    char *(*getAsString)(const char *, char *);
    void (*setFromString)(const char *);
    int (*getInt)();
};
constexpr EngineHook kEngineHooks[] = {
    {21, cycleCopy, ownText<cycleCopy>, cycleSet, nullptr},
    {22, runningCopy, ownText<runningCopy>, nullptr, nullptr},
    {23, blinkCopy, ownText<blinkCopy>, nullptr, nullptr},
    {24, inactivityCopy, ownText<inactivityCopy>, inactivitySet, nullptr},
    {25, inactivityMinCopy, ownText<inactivityMinCopy>, inactivityMinSet, nullptr},
    {32, screenWidthCopy, ownText<screenWidthCopy>, nullptr, nullptr},
    {33, screenHeightCopy, ownText<screenHeightCopy>, nullptr, nullptr},
    {34, screenBppCopy, ownText<screenBppCopy>, nullptr, nullptr},
    {39, msgBoxCopy, ownText<msgBoxCopy>, nullptr, msgBoxGet},
};

// Per thread, as every text buffer here: the host's reads must not overwrite the engine's.
thread_local char g_sharedResult[kTextSize]; // rows read without a buffer of their own

// The row's text in a buffer of kTextSize bytes, always terminated.
char *copyRowText(const SysVarEntry &row, char *buffer) {
    // Cleared first so that an accessor that writes nothing yields an empty text. The last byte is
    // set afterwards whatever the text length, so the buffer really must have the full size.
    buffer[0] = 0;
    row.copyInto(buffer);
    buffer[kTextSize - 1] = 0;
    return buffer;
}
char *printInt(int value, char *buffer) {
    std::snprintf(buffer, kTextSize, "%d", value);
    return buffer;
}

} // namespace

// ---- Table -------------------------------------------------------------------------------

SysVarEntry *SV_find(const char *name) {
    if (!name) return nullptr;
    // One leading '@' or '#' is skipped, so "@QP_Volume" and "QP_Volume" find the same row.
    if (*name == '@' || *name == '#') name++;
    // Every value a page reads asks this table first, so it is searched in name order. The names
    // never change; the order is made once. Equal names keep their table order (the first wins).
    static const auto byName = [] {
        // Holds row indexes instead of sorting the table itself, because kEngineHooks addresses
        // rows by position. One byte per index limits the table to 256 rows. The closing row with
        // the null name must stay out, since strcmp cannot take it.
        std::array<uint8_t, SV_TABLE_ROWS> order{};
        for (int i = 0; i < SV_TABLE_ROWS; i++) order[i] = static_cast<uint8_t>(i);
        std::stable_sort(order.begin(), order.end(),
                         [](uint8_t a, uint8_t b) { return std::strcmp(g_table[a].name, g_table[b].name) < 0; });
        return order;
    }();
    // The search must compare exactly as the sort did, with strcmp and case-sensitively. It gives
    // the first row not less than the name, which may be a different one, hence the equality test
    // that follows.
    auto it = std::lower_bound(byName.begin(), byName.end(), name,
                               [](uint8_t row, const char *key) { return std::strcmp(g_table[row].name, key) < 0; });
    if (it == byName.end() || std::strcmp(g_table[*it].name, name) != 0) return nullptr;
    return &g_table[*it];
}

namespace {

// The platform layer publishes the accessors of the rows it serves (SYS_publishVariables).
void acceptPlatformRow(const SYS_Variable &v) {
    SysVarEntry *e = SV_find(v.name);
    if (!e) return;
    // Empty members leave the row as it is, so the platform can add a setter without losing a
    // reader already there. Names that are not in the table are ignored.
    if (v.flags) e->flags = v.flags;
    if (v.copyInto) e->copyInto = v.copyInto;
    if (v.getAsString) e->getAsString = v.getAsString;
    if (v.setFromString) e->setFromString = v.setFromString;
    if (v.getInt) e->getInt = v.getInt;
    if (v.setInt) e->setInt = v.setInt;
}
// Registers the sink during static initialisation. g_table is defined further up in the same file
// and is therefore initialised before this runs.
[[maybe_unused]] const bool g_sinkRegistered = (SYS_setVariableSink(acceptPlatformRow), true);

} // namespace

// Returns null for an unknown name or a row without a reader. The result is not necessarily out: a
// row that has just getAsString may return a buffer of its own, so callers must use the returned
// pointer. The lock is held while the accessor runs.
const char *SV_readByName(const char *name, char *out) {
    ENG_Guard lock;
    SysVarEntry *row = SV_find(name);
    if (!row) return nullptr;
    if (out) {
        if (row->copyInto) return copyRowText(*row, out);
        if (row->getInt) return printInt(row->getInt(), out);
    }
    // Without a buffer this comes first, as such accessors bring their own storage. The two
    // fallbacks below share one buffer per thread, so their text lasts until the next read that
    // uses it.
    if (row->getAsString) return row->getAsString(name, out);
    if (row->getInt) return printInt(row->getInt(), g_sharedResult);
    if (row->copyInto) return copyRowText(*row, g_sharedResult);
    return nullptr;
}

const char *SV_writeByName(const char *name, const char *text) {
    void (*setText)(const char *);
    void (*setInt)(int);
    {
        ENG_Guard lock;
        SysVarEntry *row = SV_find(name);
        if (!row) return nullptr;
        // In init mode a row accepts writes if bit 0 of its flags is set, as in GUI_VERSION. For
        // other rows the text is returned unchanged, so the caller does not take the name for
        // unknown.
        if (CO_isInitMode() && (row->flags & 1u) == 0) return text; // swallowed, counts as handled
        // The pointers are copied while the lock is held, because the row must not be read again
        // after it is released.
        setText = row->setFromString;
        setInt = row->setInt;
    }
    // Outside the lock: a command row starts a program or talks to the window system.
    if (setText) {
        setText(text ? text : "");
        return text;
    }
    // Reached by rows with just a number setter, such as QP_PM_AM in the table as defined. A text
    // setter takes precedence when a row has both.
    if (setInt) {
        setInt(clampedInt(text));
        return text;
    }
    return nullptr;
}

void SV_installHooks() {
    ENG_Guard lock;
    for (const EngineHook &hook : kEngineHooks) {
        SysVarEntry &row = g_table[hook.row];
        // The readers are replaced unconditionally, but a setter or number reader is replaced only
        // if the hook brings one, so those the platform published for the same row survive.
        row.copyInto = hook.copyInto;
        row.getAsString = hook.getAsString;
        if (hook.setFromString) row.setFromString = hook.setFromString;
        if (hook.getInt) row.getInt = hook.getInt;
    }
    // Goes through the setters so that the start tick and both counters agree: the time without
    // input begins now, not at the first cycle.
    inactivitySet("0");
    inactivityMinSet("0");
    cycleSet("0");
}

// ---- Engine clock ------------------------------------------------------------------------------

void SV_tickClock() {
    uint32_t elapsed;
    uint32_t minutes;
    bool minutesChanged;
    {
        ENG_Guard lock;
        uint32_t now = SYS_tickCount();
        if (g_inactivityStart.load() == 0) g_inactivityStart.store(now);
        // Unsigned subtraction stays correct when the tick count wraps: a start of 4294967000 and
        // a current tick of 500 give 796 ms. The start must have been filled in before, or the
        // difference would be the whole tick count.
        g_inactivitySeconds.store((now - g_inactivityStart.load()) / 1000u);
        if (g_clockStart.load() == 0) g_clockStart.store(now);
        if (g_secondStart.load() == 0) g_secondStart.store(now);
        elapsed = (now - g_secondStart.load()) / 1000u;
        // Restarts the second from now, so several seconds may be handed on at once: a call 2500
        // ms after the last start gives elapsed 2, which ERR_addSeconds receives as one sum.
        if (elapsed >= 1) g_secondStart.store(now);
        g_cycle.fetch_add(1);
        g_runningSeconds.store((now - g_clockStart.load()) / 1000u);
        // Most of the clock's work ends here within a second. The cycle, running time and
        // inactivity seconds are already updated by then, while the minutes below wait for the
        // next full second.
        if (elapsed == 0) return;
        minutes = (now - g_inactivityStart.load()) / 60000u;
        // Compared with the stored minute before it is replaced. Setting the counter to 5 minutes
        // by a write also stores 5, so the next tick sees no change and the backlight check waits
        // for minute 6.
        minutesChanged = minutes != g_inactivityMinutes.load();
        g_inactivityMinutes.store(minutes);
    }
    // Once per second, outside the lock: these may open a page or write other variables.
    CONF_checkStartUrl();
    if (minutesChanged) CONF_checkBacklightTimeout(minutes);
    if (ERR_getBoxTime() > 0) ERR_addSeconds(elapsed);
    int timeout = QP_Settings.inactivity_to_sec;
    int substitute = QP_Settings.inactivity_pts_ms;
    // The limit itself does not count yet: with a timeout of 60 the substitute is set from second
    // 61. Either setting at 0 or below switches this off.
    if (timeout > 0 && substitute > 0 && g_inactivitySeconds.load() > static_cast<uint32_t>(timeout)) {
        g_pollSubstitute.store(static_cast<uint32_t>(substitute));
    }
}

void SV_noteInput() {
    {
        ENG_Guard lock;
        // Storing 0 makes the next tick the new start. The counters are cleared as well, so that a
        // read before that tick already shows 0.
        g_inactivityStart.store(0);
        g_inactivitySeconds.store(0);
        g_inactivityMinutes.store(0);
    }
    // Cleared under the same two settings that let the clock set it. With either one off, a value
    // given through SV_setPollTimeSubstitute survives user input.
    if (QP_Settings.inactivity_to_sec > 0 && QP_Settings.inactivity_pts_ms > 0) g_pollSubstitute.store(0);
}

void SV_restartSecondTick() {
    // The next tick takes its own time as the start and finds elapsed 0, so the once-a-second work
    // is put off until at least a full second after that tick.
    g_secondStart.store(0);
}

unsigned SV_runningSeconds() {
    return g_runningSeconds.load();
}

unsigned SV_pollTimeSubstitute() {
    return g_pollSubstitute.load();
}
void SV_setPollTimeSubstitute(unsigned ms) {
    g_pollSubstitute.store(ms);
}

int SV_updateAfterPpoWrite() {
    return g_updateAfterPpoWrite.load();
}
void SV_setUpdateAfterPpoWrite(int on) {
    g_updateAfterPpoWrite.store(on);
}
int SV_updateAfterCoWrite() {
    return g_updateAfterCoWrite.load();
}
void SV_setUpdateAfterCoWrite(int on) {
    g_updateAfterCoWrite.store(on);
}

// Returns 1 with the text in out, or 0 with out empty when the name is unknown. A null out or a
// size below 1 gives 0 and writes nothing.
int SV_getText(const char *name, char *out, int size) {
    if (!out || size < 1) return 0;
    out[0] = 0;
    // Dynamic variables are asked first, so one of them hides a table row of the same name.
    const char *text = SV_readDynamic(name);
    char value[kTextSize];
    // A full-size local buffer is passed because SV_readByName does not know the caller's size and
    // writes up to the last of its 256 bytes. The copy below then works with the size of out.
    if (!text) text = SV_readByName(name, value);
    if (!text) return 0;
    STR_copy(out, text, size);
    return 1;
}
