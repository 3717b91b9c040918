// Dynamic system variables: "QP_" names answered by code.
//
// Reads and writes are offered here before the system-variable table and the plain store.
// Writes arrive without the engine lock (a ping blocks for up to a second); each writer
// takes the lock itself around the state it touches.
#include "values/sysvars.h"

#include "foundation/builtin_pages.h"
#include "foundation/charsets.h"
#include "foundation/engine_lock.h"
#include "foundation/file_open_dialog.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/platform_files.h"
#include "foundation/platform_net.h"
#include "foundation/platform_system.h"
#include "foundation/platform_time.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "graphics/images.h"
#include "graphics/notices.h"
#include "values/calendar.h"
#include "values/config_values.h"
#include "values/containers.h"
#include "values/links.h"
#include "values/process_points.h"
#include "values/redundancy.h"
#include "values/value_access.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>
#include <algorithm>

namespace {

// Size of the per-thread answer buffer, the same 256 bytes as CO_VALUE_SIZE, so an answer built
// here also fits the callers' buffers.
constexpr int kTextSize = 256;
constexpr int kWsaTimedOut = 10060; // the time-out error number pages compare with

// This switch has two ways in: the writer row for "QP_DisableTouch" below, and
// SV_setTouchDisabled, which the host's data server calls for a write from the local web client.
std::atomic<int> g_touchDisabled{0};
// Result of the last ping: 0 after an echo reply, otherwise an error number. A page may also set
// it by writing "QP_ping_errno".
std::atomic<int> g_pingResult{0};
// 1 once the list has been read into containers; SV_resetDynamic sets it back to 0 so that the
// next indexed read loads it again.
std::atomic<int> g_copyrightLoaded{0};
std::atomic<int> g_copyrightCount{0};
std::atomic<int> g_tmzInEffect{-1}; // -1: the setting "tmz_en" until a page sets its own
// A leaf lock: the HTTP client sets the id while it holds its cookie jar's lock.
std::mutex g_sessionLock;
char g_sessionId[80] = "";
// Per thread, as the calendar's text: the host's reads must not overwrite the engine's (the
// caller copies the answer after the lock is let go).
thread_local char g_pairUrl[RED_UNITS][RED_URL_SIZE]; // answers of the pair's two addresses
thread_local char g_shared[kTextSize]; // answers of one read; valid until the next on this thread
thread_local char g_calendarText[256]; // per thread: the host's reads must not overwrite the engine's

const char *kContactName = "Kestrelwork";
const char *kContactEmail = "support@kestrelwork.example";
const char *kContactWww = "www.kestrelwork.example";

// Turns a page's text into an int without overflow. Null, empty or non-numeric text gives 0,
// trailing text is ignored ("12abc" gives 12), and a value out of range stops at the limit:
// "3000000000" becomes 2147483647.
int decimalInt(const char *text) {
    long long v = std::strtoll(text ? text : "", nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

bool initialising() {
    return CO_isInitMode() != 0;
}

// The format has to consume exactly one long long, such as "%lld"; smaller integers are widened by
// the parameter. The result lies in g_shared, so a second call on the same thread overwrites the
// first answer.
const char *printed(const char *format, long long value) {
    std::snprintf(g_shared, sizeof g_shared, format, value);
    return g_shared;
}

// Unsigned counterpart of printed(), for ticks, byte counts and time stamps whose top bit may be
// set.
const char *printedU(unsigned long long value) {
    std::snprintf(g_shared, sizeof g_shared, "%llu", value);
    return g_shared;
}

// Moves a text that another thread may change into this thread's buffer, so that the answer
// outlives the lock under which it was read. Null becomes an empty text.
const char *copied(const char *text) {
    return STR_copy(g_shared, text ? text : "", sizeof g_shared);
}

// Any negative value means that no page value is in force, not just the starting -1: a page that
// writes "-1" to "QP_tmz_en" returns to the configured setting.
int tmzInEffect() {
    int v = g_tmzInEffect.load();
    return v < 0 ? QP_Settings.tmz_en : v;
}

// ---- Heap statistics -------------------------------------------------------------------------------
const char *heapStatistic(const char *name) {
    // The number is parsed up to the bracket and the rest selects the figure: "QP_Heap[2].use_kb"
    // gives heap 2 and the suffix "].use_kb", so the used bytes divided by 1024.
    const int heap = decimalInt(name + 8); // after "QP_Heap["
    const char *close = std::strchr(name, ']');
    unsigned value = 0;
    // Heaps outside 1 to 4, a missing bracket or an unknown suffix leave the value at 0, so such a
    // name still gets the answer "0" and does not fall through to the plain store.
    if (heap >= 1 && heap <= 4 && close) {
        if (STR_equal(close, "].max")) value = MU_heapSize(heap);
        else if (STR_equal(close, "].max_kb")) value = MU_heapSize(heap) / 1024;
        else if (STR_equal(close, "].use")) value = MU_heapUsed(heap);
        else if (STR_equal(close, "].use_kb")) value = MU_heapUsed(heap) / 1024;
    }
    return printedU(value);
}

// Checks only the first character after the prefix: "QP_Heap[2" matches, "QP_Heap[x" does not.
// Reading name[n] stays inside the text, because an equal prefix means that at least the
// terminator lies there.
bool isIndexedName(const char *name, const char *prefix) {
    const size_t n = std::strlen(prefix);
    return std::strncmp(name, prefix, n) == 0 && name[n] >= '0' && name[n] <= '9';
}

// ---- Copyright files ----------------------------------------------------------------------------------
// The list and the texts come from the application folder only.
std::string appFile(const char *name) {
    // A name with any folder separator, and the two dot names, are refused, so the result cannot
    // leave the application folder. Refusal is an empty string, which callers must test before
    // opening anything.
    if (!name || !*name || std::strpbrk(name, "/\\") || STR_equal(name, ".") || STR_equal(name, "..")) return "";
    char folder[SYS_PATH_SIZE];
    SYS_getAppPath(folder, sizeof folder);
    // The name is appended with no separator between, so the folder text has to end in one.
    std::string path = std::string(folder) + name;
    // A path that would not fit a buffer of SYS_PATH_SIZE with its terminator counts as refused;
    // it is not cut short, which could name a different file.
    return path.size() < SYS_PATH_SIZE ? path : "";
}

void loadCopyrightList() {
    // The exchange sets the flag and tests it in one step, so of several readers only the first
    // loads the list. The flag is set before the load, so a missing file is not tried again until
    // SV_resetDynamic.
    if (g_copyrightLoaded.exchange(1)) return;
    const std::string path = appFile("copyright_files.txt");
    // Fills one container per entry under the indexed name and keeps the returned number as the
    // answer for "QP_copyright_files.size". That name does not load the list itself; a read of an
    // indexed name does.
    g_copyrightCount = path.empty() ? 0 : SYS_initContainers("QP_copyright_files[%d]", path.c_str());
}

void copyCopyrightText(const char *name) {
    constexpr const char *kDetail = "RA://copyrights_detail.txt";
    // The path is worked out first, but a refused name still runs through the delete and the empty
    // file below, so every outcome replaces the earlier text.
    const std::string path = appFile(name);
    RA_delete(kDetail); // the text of an earlier choice must not stand for this one
    if (!path.empty() && SYS_copyToRamdisk(kDetail, path.c_str())) return;
    int out = RA_open(kDetail, "wb"); // an empty text, so a page showing it shows nothing stale
    if (out >= 0) RA_close(out);
    LOG_printStr(0, "Copyright file refused or missing: %s\n", name);
}

// ---- Screen dump --------------------------------------------------------------------------------------
// Only a base name reaches the export folder: any folder part of the text is dropped.
int dumpScreen(const char *text) {
    // Each separator moves the start of the base name behind it: "a/b\\c.bmp" ends as "c.bmp". A
    // text ending in a separator leaves an empty base, which the next test refuses together with
    // the dot names.
    const char *base = text;
    for (const char *p = text; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    if (!*base || STR_equal(base, ".") || STR_equal(base, "..")) return 0;
    return GW_saveViewBmp(base, 0, 0);
}

// ---- Alarm-table sort ------------------------------------------------------------------------------------
// The text of a container, or null when it is missing or empty.
const char *rowText(const char *format, int a, int b = -1) {
    // Builds a container name from one or two numbers: the row format with 3 and 1 gives
    // "$BS12_atblrow[3].1". A negative second number means the format has only one, which works
    // because table numbers are masked to 0 to 65535.
    char name[96];
    if (b < 0) std::snprintf(name, sizeof name, format, a);
    else std::snprintf(name, sizeof name, format, a, b);
    Container *c = CO_find(name);
    // The result points straight into the record and not to a copy, so the caller must hold the
    // engine lock for as long as it uses the text.
    return c && c->value[0] ? c->value : nullptr;
}

// Sorts the rows of alarm table `table` by time (sortBy 2) or by state, newest first within
// a state (3), rewriting the row containers in place; the write hooks are not called.
void sortAlarmTable(unsigned table) {
    // Held from the first look-up to the last row written: the texts used in between lie in the
    // live store, and no other thread may see a half-sorted table.
    ENG_Guard lock;
    const int t = static_cast<int>(table);
    const char *sortText = rowText("$BS12_alm_sortBy.%d", t), *sizeText = rowText("$BS12_alm_size.%d", t),
               *ascendText = rowText("$BS12_alm_ascend.%d", t);
    // All three settings must exist and hold text; a table that has not been set up is left as it
    // is.
    if (!sortText || !sizeText || !ascendText) return;
    const int sortBy = decimalInt(sortText), size = decimalInt(sizeText);
    const bool ascend = decimalInt(ascendText) != 0;
    // Other sort columns are not handled here, and a table of fewer than two rows has no order to
    // change.
    if ((sortBy != 2 && sortBy != 3) || size < 2) return;
    // One table row while it is sorted. Only the id is written back; time and state are looked up
    // through it and serve as sort keys.
    struct Row {
        int id;
        // Stays 0 when sorting by time, where it is not compared.
        int state;
        // Date and time containers added together, used only for comparing.
        uint32_t time;
    };
    std::vector<Row> rows;
    // Rows count from 1. The upper bound caps the work when the size container holds a huge
    // number.
    for (int i = 1; i <= size && i <= 32767; ++i) {
        const char *idText = rowText("$BS12_atblrow[%d].%d", i, t);
        const int id = idText ? decimalInt(idText) : 0;
        // The first missing, empty or zero id ends the table even if the size says more; rows
        // behind such a gap are neither sorted nor rewritten.
        if (id == 0) break;
        const char *date = rowText("$BS12_alr_date[%d].%d", id, t), *time = rowText("$BS12_alr_time[%d].%d", id, t);
        // The two parts are added in 64 bits and then cut to 32. A missing part counts as 0, so
        // date 86400 with time 3600 gives 90000 and the same row without a time gives 86400.
        Row row{id, 0, static_cast<uint32_t>(std::strtoll(date ? date : "", nullptr, 10) +
                                             std::strtoll(time ? time : "", nullptr, 10))};
        if (sortBy == 3) {
            const char *state = rowText("$BS8_alr_state[%d].%d", id, t);
            row.state = decimalInt(state);
        }
        rows.push_back(row);
    }
    if (rows.size() < 2) return;
    if (sortBy == 2) {
        // Stable, so rows with equal times keep their present order and repeated sorting does not
        // shuffle them.
        std::stable_sort(rows.begin(), rows.end(),
                         [ascend](const Row &a, const Row &b) { return ascend ? a.time < b.time : a.time > b.time; });
    } else {
        // Sorts by the secondary key first. The next sort is stable and keeps this newest-first
        // order within each state, so both must stay stable and in this sequence. Rows (state 1,
        // time 10), (2, 20), (1, 30) become times 30, 20, 10 here and, ascending by state, 30, 10,
        // 20.
        std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.time > b.time; });
        std::stable_sort(rows.begin(), rows.end(),
                         [ascend](const Row &a, const Row &b) { return ascend ? a.state < b.state : a.state > b.state; });
    }
    // Writes the ids back to rows 1 to n only, where n is the number read above. The date, time
    // and state containers are keyed by id and not by row, so they need no change.
    for (size_t i = 0; i < rows.size(); ++i) {
        char name[96], text[16];
        std::snprintf(name, sizeof name, "$BS12_atblrow[%d].%d", static_cast<int>(i + 1), t);
        std::snprintf(text, sizeof text, "%d", rows[i].id);
        // Copies straight into the record, bounded by its own capacity, because a container may
        // have been created with a size other than the default.
        if (Container *c = CO_find(name)) STR_copy(c->value, text, static_cast<int>(c->capacity));
    }
}

// Unit 0 is the master and 1 the slave. Each has its own buffer, so both addresses can be in use
// at once on a thread; the unit indexes the array unchecked and must be below RED_UNITS.
const char *pairUrl(int unit) {
    RED_copyUrl(unit, g_pairUrl[unit], sizeof g_pairUrl[unit]);
    return g_pairUrl[unit];
}

// ---- Tables -------------------------------------------------------------------------------------------
// Every answer may be read on any thread, under the engine lock, and never waits for the engine
// thread: what only that thread changes (the page's objects, size, scale and focus, the pointer in
// page units, the image cache's use) it keeps in words of their own modules that any thread may
// read, and the tooltip looks and the file-open dialog's fields change under the lock.
struct Reader {
    // Compared as a whole name; names with a variable tail are handled after the table, in
    // SV_readDynamic.
    const char *name;
    bool anyCase;
    // Gets the name without a leading '@'. The text returned must stay valid after the engine lock
    // is released, so it is a literal, a constant or a per-thread buffer, not a pointer into
    // shared state.
    const char *(*read)(const char *name);
};

// Searched from the top, and the first match answers. Every function here runs under the engine
// lock taken by SV_readDynamic, so none of them may block.
const Reader kReaders[] = {
    {"QP_KwkSessionId", false,
     [](const char *) -> const char * {
         // Taken inside the engine lock, so nothing done while it is held may ask for the engine
         // lock in turn. The id is copied before the release, since another thread may replace it
         // right after.
         std::lock_guard<std::mutex> hold(g_sessionLock);
         return copied(g_sessionId);
     }},
    {"QP_InstanceNr", false, [](const char *) -> const char * { return printed("%lld", 0); }},
    {"QP_DisableTouch", false, [](const char *) -> const char * { return printed("%lld", g_touchDisabled.load()); }},
    {"QP_TooltipOnTouch", false,
     [](const char *) -> const char * { return printed("%lld", GW_tooltipConfig()->onTouch); }},
    {"QP_ShowTooltips", false,
     [](const char *) -> const char * { return printed("%lld", GW_tooltipConfig()->show); }},
    {"QP_TooltipDurationSec", false,
     [](const char *) -> const char * {
         // "%g" drops trailing zeros: 1500 ms reads as "1.5" and 2000 ms as "2". The writer turns
         // seconds back into milliseconds.
         std::snprintf(g_shared, sizeof g_shared, "%g", GW_tooltipConfig()->durationMs / 1000.0);
         return g_shared;
     }},
    {"QP_TooltipFont", false,
     [](const char *) -> const char * {
         const GW_TooltipConfig *c = GW_tooltipConfig();
         // Until a page has set a font the record's font is not meaningful, so a fixed description
         // stands for it.
         if (!c->hasFont) return copied("Arial,0,12");
         return VL_links()->formatFont(&c->font, g_shared, 64);
     }},
    {"QP_TooltipTextColor", false,
     [](const char *) -> const char * {
         return VL_links()->formatColour(GW_tooltipConfig()->textColour, g_shared, 8);
     }},
    {"QP_TooltipBackgroundColor", false,
     [](const char *) -> const char * {
         return VL_links()->formatColour(GW_tooltipConfig()->background, g_shared, 8);
     }},
    {"QP_VERSION", false, [](const char *) -> const char * { return "148"; }},
    {"QP_BuildDateTime", false, [](const char *) -> const char * { return VL_links()->buildDate(); }},
    {"QP_CONTACT_NAME", false, [](const char *) -> const char * { return kContactName; }},
    {"QP_CONTACT_EMAIL", false, [](const char *) -> const char * { return kContactEmail; }},
    {"QP_CONTACT_WWW", false, [](const char *) -> const char * { return kContactWww; }},
    {"QP_BrowserTypeID", false, [](const char *) -> const char * { return "20"; }},
    {"QP_TEQ_WIDTH", false,
     [](const char *) -> const char * {
         int16_t w = 0, h = 0;
         VL_links()->mainRawSize(&w, &h);
         // Goes through uint16_t so that a size above 32767 does not print as negative: 40000 held
         // in an int16_t is -25536 and comes out as 40000 again.
         return printed("%lld", static_cast<uint16_t>(w));
     }},
    {"QP_TEQ_HEIGHT", false,
     [](const char *) -> const char * {
         int16_t w = 0, h = 0;
         VL_links()->mainRawSize(&w, &h);
         return printed("%lld", static_cast<uint16_t>(h));
     }},
    {"QP_ScaleFactorX", false,
     [](const char *) -> const char * {
         std::snprintf(g_shared, sizeof g_shared, "%f", VL_links()->scale(1));
         return g_shared;
     }},
    {"QP_ScaleFactorY", false,
     [](const char *) -> const char * {
         std::snprintf(g_shared, sizeof g_shared, "%f", VL_links()->scale(2));
         return g_shared;
     }},
    {"QP_Random", false,
     [](const char *) -> const char * {
         // 0 to 999999 from the system's random source (the modulo's slight bias does not matter).
         uint32_t r = 0;
         SYS_randomBytes(&r, sizeof r);
         return printedU(r % 1000000u);
     }},
    {"QP_IsApp", false, [](const char *) -> const char * { return "0"; }},
    {"QP_MOUSE.move.x", false,
     [](const char *) -> const char * {
         int16_t x = 0, y = 0;
         VL_links()->pointerPos(&x, &y);
         // Widened first because scaleInt changes a 32-bit value in place. The "px" and "py" names
         // further down give the same position without this scaling.
         int32_t v = x;
         VL_links()->scaleInt(&v, 5);
         return printed("%lld", v);
     }},
    {"QP_MOUSE.move.y", false,
     [](const char *) -> const char * {
         int16_t x = 0, y = 0;
         VL_links()->pointerPos(&x, &y);
         int32_t v = y;
         VL_links()->scaleInt(&v, 6);
         return printed("%lld", v);
     }},
    {"QP_MOUSE.move.px", false,
     [](const char *) -> const char * {
         int16_t x = 0, y = 0;
         VL_links()->pointerPos(&x, &y);
         return printed("%lld", x);
     }},
    {"QP_MOUSE.move.py", false,
     [](const char *) -> const char * {
         int16_t x = 0, y = 0;
         VL_links()->pointerPos(&x, &y);
         return printed("%lld", y);
     }},
    {"QP_PollTimeSubstitute", false, [](const char *) -> const char * { return printedU(SV_pollTimeSubstitute()); }},
    {"QP_Period", false, [](const char *) -> const char * { return printedU(VL_links()->period()); }},
    {"QP_Timestamp", false, [](const char *) -> const char * { return printedU(static_cast<unsigned long long>(std::time(nullptr))); }},
    {"QP_Timestamp_ms", false, [](const char *) -> const char * { return printedU(SYS_timeMs()); }},
    {"QP_Timestamp_us", false, [](const char *) -> const char * { return printedU(SYS_timeUs()); }},
    {"QP_SystemTicks", true, [](const char *) -> const char * { return printedU(SYS_tickCount()); }},
    {"QP_UpdateAfterPpoWrite", false, [](const char *) -> const char * { return printed("%lld", SV_updateAfterPpoWrite()); }},
    {"QP_UpdateAfterCoWrite", false, [](const char *) -> const char * { return printed("%lld", SV_updateAfterCoWrite()); }},
    {"QP_inactivity_to_sec", false, [](const char *) -> const char * { return printed("%lld", QP_Settings.inactivity_to_sec); }},
    {"QP_inactivity_pts_ms", false, [](const char *) -> const char * { return printedU(QP_Settings.inactivity_pts_ms); }},
    {"QP_tmz_en", false, [](const char *) -> const char * { return printed("%lld", static_cast<int16_t>(tmzInEffect())); }},
    {"QP_FOCUS", true, [](const char *) -> const char * { return printed("%lld", VL_links()->focusId()); }},
    {"QP_HowManyObjects", true,
     [](const char *) -> const char * { return printed("%lld", VL_links()->objectCount()); }},
    {"QP_ConcecutivUpdatePPOCGIErrorsCount", true, [](const char *) -> const char * { return printedU(PPO_failureCount()); }},
    {"QP_imageCacheUsage", false,
     [](const char *) -> const char * { return printedU(static_cast<unsigned>(IMG_cacheTotal())); }},
    {"QP_imageCacheMax", false, [](const char *) -> const char * { return printedU(QP_Settings.img_mem_max); }},
    {"QP_DebugBoxLevel", false, [](const char *) -> const char * { return printedU(OEM_debugBoxLevel()); }},
    {"QP_SrvCodePage", false, [](const char *) -> const char * { return copied(QP_Settings.srv_code_page_file); }},
    {"QP_LdSrvCodePage", false, [](const char *) -> const char * { return copied(QP_Settings.srv_code_page_file); }},
    {"QP_copyright_files.size", false, [](const char *) -> const char * { return printed("%lld", g_copyrightCount.load()); }},
    {"QP_ping_errno", false, [](const char *) -> const char * { return printed("%lld", g_pingResult.load()); }},
    {"QP_redundant.MasterAddress", false, [](const char *) -> const char * { return pairUrl(0); }},
    {"QP_redundant.SlaveAddress", false, [](const char *) -> const char * { return pairUrl(1); }},
};

bool nameMatches(const char *name, const char *want, bool anyCase) {
    return anyCase ? STR_equalNoCase(name, want) != 0 : STR_equal(name, want);
}

// Station and login passwords read back only as set ("1") or not ("0").
const char *secretAnswer(const char *name) {
    // Covers names such as "QP_STATION.url[3].pwd". The suffix is compared without regard to case,
    // so another spelling of it cannot reach the plain text either.
    const bool station = STR_startsWith("QP_STATION.url[", name) &&
                         (STR_endsWithNoCase(name, "].pwd") || STR_endsWithNoCase(name, "].upass"));
    // Null means the name is not a password, and the caller goes on to the ordinary look-up.
    if (!station && !STR_equal(name, "QP_LOGIN.pwd")) return nullptr;
    Container *c = CO_find(name);
    // A container that does not exist answers "0", the same as an empty one.
    return c && c->value[0] ? "1" : "0";
}

// ---- Writers ------------------------------------------------------------------------------------------
// One row per name a page or host may write: how the name matches, whether the write waits for the
// page's initialisation to end (during it a write is taken and ignored), whether it reaches the
// page's own state (the host's write then goes through the engine thread), and what it does. A
// write returns 1 when it took the value, 0 when the plain store keeps it. The first matching row
// holds, so a prefix follows the names it covers.
enum Match : uint8_t { kExact, kAnyCase, kPrefix, kAnyCasePrefix, kIndexed };
// For kAfterInit rows SV_writeDynamic drops the write while initial values load, before the
// function runs. A kAlways function runs then too and is told so by its init argument.
enum When : uint8_t { kAfterInit, kAlways };

struct Writer {
    const char *name;
    Match match;
    When when;
    // Read by SV_writeReachesPageState, also for rows whose write is null; such rows exist for
    // this flag alone.
    bool pageState;
    // The text is never null here, and v is the same text as decimalInt reads it. The result goes
    // back to the caller of SV_writeDynamic unchanged.
    int (*write)(const char *name, const char *text, int v, bool init); // null: not written here
};

// The tooltip looks change on the engine thread, which alone draws with them, under the engine
// lock: a host's thread reads them under it.
int setTooltipColour(const char *text, bool textColour) {
    uint32_t colour;
    // An unreadable colour counts as taken and keeps the old one; returning 0 would leave the bad
    // text in the plain store. Parsing is done before the lock, which then covers the assignment
    // only.
    if (!VL_links()->parseColour(text, &colour)) return 1;
    ENG_Guard lock;
    (textColour ? GW_tooltipConfig()->textColour : GW_tooltipConfig()->background) = colour;
    return 1;
}

// Many rows use the comma operator: the call or assignment runs first and the 1 behind it is the
// result. A name that matches no row is kept by the plain store.
const Writer kWriters[] = {
    {"QP_PollTimeSubstitute", kExact, kAfterInit, false,
     [](const char *, const char *, int v, bool) { return SV_setPollTimeSubstitute(v < 0 ? 0u : unsigned(v)), 1; }},
    {"QP_KwkSessionId", kExact, kAfterInit, false,
     [](const char *, const char *text, int, bool) { return SV_setSessionId(text), 1; }},
    {"QP_DisableTouch", kExact, kAfterInit, false, [](const char *, const char *, int v, bool) { return g_touchDisabled = v, 1; }},
    // The pointer handling keeps its own tap timing: the switch alone changes here.
    {"QP_TooltipOnTouch", kExact, kAfterInit, true,
     [](const char *, const char *, int v, bool) {
         ENG_Guard lock;
         return GW_tooltipConfig()->onTouch = v, 1;
     }},
    {"QP_ShowTooltips", kExact, kAfterInit, true,
     [](const char *, const char *, int v, bool) {
         ENG_Guard lock;
         return GW_tooltipConfig()->show = v, 1;
     }},
    {"QP_TooltipDurationSec", kExact, kAlways, true,
     [](const char *, const char *text, int, bool) {
         double seconds;
         // Written as a negated range so that "nan" is refused as well, since every comparison
         // with it is false. The limit keeps the product in 32 bits: just under 4000000 s gives
         // just under 4000000000 ms, below 4294967296. Refused text leaves the duration unchanged.
         if (std::sscanf(text, "%lf", &seconds) != 1 || !(seconds >= 0 && seconds < 4e6)) return 1;
         ENG_Guard lock;
         GW_tooltipConfig()->durationMs = static_cast<uint32_t>(seconds * 1000);
         return 1;
     }},
    {"QP_TooltipFont", kExact, kAlways, true,
     [](const char *, const char *text, int, bool) {
         const FC_Font *font = VL_links()->parseFont(text);
         // A font text that cannot be parsed is taken without effect, so the tooltip keeps the
         // font it had.
         if (!font) return 1;
         ENG_Guard lock;
         GW_TooltipConfig *c = GW_tooltipConfig();
         c->font = *font;
         // From now on a read formats the stored font instead of giving the default text. Set with
         // the font under one lock, so no reader sees the flag without its font.
         c->hasFont = true;
         return 1;
     }},
    {"QP_TooltipTextColor", kExact, kAlways, true, [](const char *, const char *text, int, bool) { return setTooltipColour(text, true); }},
    {"QP_TooltipBackgroundColor", kExact, kAlways, true,
     [](const char *, const char *text, int, bool) { return setTooltipColour(text, false); }},
    {"QP_Tooltip", kPrefix, kAlways, true, nullptr},
    {"QP_sort_atblrow", kExact, kAfterInit, false,
     [](const char *, const char *, int v, bool) { return sortAlarmTable(static_cast<unsigned>(v) & 0xFFFFu), 1; }},
    // Read-only names: a write is taken and changes nothing.
    {"QP_BrowserTypeID", kExact, kAlways, false, [](const char *, const char *, int, bool) { return 1; }},
    {"QP_Random", kExact, kAlways, false, [](const char *, const char *, int, bool) { return 1; }},
    {"QP_IsApp", kExact, kAlways, false, [](const char *, const char *, int, bool) { return 1; }},
    {"QP_App.full", kExact, kAlways, false, [](const char *, const char *, int, bool) { return 1; }},
    {"QP_App.menu_enabled", kExact, kAlways, false, [](const char *, const char *, int, bool) { return 1; }},
    {"QP_App.isPaused", kExact, kAlways, false, [](const char *, const char *, int, bool) { return 1; }},
    {"QP_TEQ_WIDTH", kExact, kAlways, false, [](const char *, const char *, int, bool) { return 1; }},
    {"QP_TEQ_HEIGHT", kExact, kAlways, false, [](const char *, const char *, int, bool) { return 1; }},
    {"QP_ScaleFactorX", kExact, kAlways, false, [](const char *, const char *, int, bool) { return 1; }},
    {"QP_ScaleFactorY", kExact, kAlways, false, [](const char *, const char *, int, bool) { return 1; }},
    {"QP_MOUSE.move.x", kExact, kAlways, false, [](const char *, const char *, int, bool) { return 1; }},
    {"QP_MOUSE.move.y", kExact, kAlways, false, [](const char *, const char *, int, bool) { return 1; }},
    {"QP_MOUSE.move.px", kExact, kAlways, false, [](const char *, const char *, int, bool) { return 1; }},
    {"QP_MOUSE.move.py", kExact, kAlways, false, [](const char *, const char *, int, bool) { return 1; }},
    {"QP_APP_OEM_VER", kExact, kAlways, false, [](const char *, const char *, int, bool) { return 1; }},
    {"QP_InstanceNr", kExact, kAlways, false, [](const char *, const char *, int, bool) { return 1; }},
    {"QP_SystemTicks", kExact, kAlways, false, [](const char *, const char *, int, bool) { return 1; }},
    {"QP_HowManyObjects", kAnyCase, kAlways, false, [](const char *, const char *, int, bool) { return 1; }},
    {"QP_Heap[", kIndexed, kAlways, false, [](const char *, const char *, int, bool) { return 1; }},
    {"QP_Config", kPrefix, kAfterInit, true, [](const char *name, const char *text, int, bool) { return CONF_onWrite(name, text); }},
    {"QP_clearFileCache", kExact, kAfterInit, true,
     [](const char *, const char *, int v, bool) {
         // The value is a set of bits that can be combined: 5 is 4 + 1, so it purges the RAM disk
         // and then reloads. 0 does nothing at all, not even the selection reset below.
         if (v == 0) return 1;
         QP_Settings.show_selection = 0;
         if (v & 1) RA_purge(nullptr);
         if (v & 2) IMG_clearCache();
         // The reloads come after both clearing steps, so with a value such as 7 the page is
         // loaded again with the caches already emptied.
         if (v & 4) VL_links()->reloadCurrentPage(0);
         if (v & 8) VL_links()->reloadCurrentPage(1);
         return 1;
     }},
    {"QP_Calendar.", kPrefix, kAfterInit, false,
     [](const char *name, const char *text, int, bool) {
         if (QP_Settings.debug_level > 1) {
             LOG_printStr(0, "WR: %s: ", name);
             LOG_printStr(0, "%s\n", text);
         }
         // Only the part behind the prefix is passed on as the field name, and the text comes
         // first in this call, the reverse of the table's own order.
         return CAL_write(text, name + std::strlen("QP_Calendar."));
     }},
    {"QP_RT.action", kExact, kAlways, true,
     [](const char *, const char *text, int, bool) {
         // Only this exact word acts; any other text is taken and ignored. The row is kAlways, so
         // it also acts while initial values load.
         if (STR_equal(text, "reload")) {
             VL_links()->setViewState(4);
             VL_links()->reloadCurrentPage(1);
         }
         return 1;
     }},
    {"QP_copyright_files[", kIndexed, kAlways, false, [](const char *, const char *, int, bool init) { return init ? 1 : 0; }},
    {"QP_copyright_files.size", kExact, kAfterInit, false, [](const char *, const char *, int v, bool) { return g_copyrightCount = v, 1; }},
    {"QP_copyright_files.name", kExact, kAlways, false,
     [](const char *, const char *text, int, bool) {
         // Choosing a file puts its text on the RAM disk. The 0 returned lets the plain store keep
         // the chosen name, so a page can read back which one it asked for.
         if (*text) copyCopyrightText(text);
         return 0;
     }},
    {"QP_QPBox.action", kExact, kAfterInit, true,
     [](const char *, const char *text, int, bool) {
         if (!STR_equal(text, "CLOSE")) return 1;
         // CO_store writes without routing, so these two writes do not pass through the special
         // names again. The box's containers are reset before the dialog is closed.
         CO_store("QP_QPBox.message", "");
         CO_store("QP_QPBox.visible", "0");
         VL_links()->closeDialog();
         return 1;
     }},
    {"QP_AUTH.action", kExact, kAlways, true,
     [](const char *, const char *text, int, bool init) {
         // The authentication page leaves its answer handler on the container: it takes the text.
         Container *pending = CO_find("QP_AUTH.action");
         // 0 sends the text on to the plain store, where the record's hook receives it. Handling
         // it here as well would answer the same request twice.
         if (pending && pending->writeHook) return 0;
         if (!init) VL_links()->authAction(text);
         return 1;
     }},
    {"QP_LOGIN.action", kExact, kAfterInit, true,
     [](const char *, const char *text, int, bool) {
         // Empty text is taken without submitting, so clearing the container does not start a
         // login.
         if (*text) VL_links()->submitLogin(text);
         return 1;
     }},
    {"QP_REQ_REDRAW", kExact, kAfterInit, false, [](const char *, const char *, int v, bool) { return VL_links()->requestRedraw(v), 1; }},
    // The WebVisu's commands go to the controller like process values.
    {"QP_CDS_", kPrefix, kAlways, true,
     [](const char *name, const char *text, int, bool init) {
         // With any other generation these are ordinary containers.
         if (QP_Settings.codesysGeneration != 2) return 0;
         // Initial values of a page are swallowed, so loading a page sends no command to the
         // controller. Afterwards the result of the process-value write decides whether the plain
         // store keeps the text.
         return init ? 1 : PPO_writeValue(name, text, 256);
     }},
    {"QP_UpdateAfterPpoWrite", kAnyCase, kAfterInit, false, [](const char *, const char *, int v, bool) { return SV_setUpdateAfterPpoWrite(v), 1; }},
    {"QP_UpdateAfterCoWrite", kAnyCase, kAfterInit, false, [](const char *, const char *, int v, bool) { return SV_setUpdateAfterCoWrite(v), 1; }},
    {"QP_inactivity_to_sec", kAnyCase, kAfterInit, false,
     [](const char *, const char *, int v, bool) { return QP_Settings.inactivity_to_sec = v, 1; }},
    {"QP_inactivity_pts_ms", kAnyCase, kAfterInit, false,
     [](const char *, const char *, int v, bool) { return QP_Settings.inactivity_pts_ms = static_cast<uint32_t>(v < 0 ? 0 : v), 1; }},
    {"QP_tmz_en", kAnyCase, kAlways, false,
     [](const char *, const char *, int v, bool init) {
         // A page's initial value counts only while the setting is 0, so it cannot override a
         // configured one; a write after initialisation always counts. With the setting at 1, an
         // initial "0" is ignored but a later "0" takes effect.
         if (!init || QP_Settings.tmz_en == 0) g_tmzInEffect = v;
         return 1;
     }},
    {"QP_FOCUS", kAnyCase, kAfterInit, true, [](const char *, const char *, int v, bool) { return VL_links()->setFocus(v, 0), 1; }},
    {"QP_ConcecutivUpdatePPOCGIErrorsCount", kAnyCase, kAfterInit, false,
     [](const char *, const char *, int v, bool) { return PPO_setFailureCount(v < 0 ? 0u : unsigned(v)), 1; }},
    {"QP_DebugBoxLevel", kAnyCase, kAfterInit, false, [](const char *, const char *, int v, bool) { return OEM_setDebugBoxLevel(unsigned(v)), 1; }},
    {"QP_LoadSrvCodePage", kExact, kAlways, false, [](const char *, const char *text, int, bool) { return CS_loadCodePage(text), 0; }},
    {"QP_SrvCodePage", kExact, kAfterInit, false,
     [](const char *, const char *text, int, bool) {
         // This name only records the file name. "QP_LdSrvCodePage" records it and loads it, and
         // "QP_LoadSrvCodePage" loads without changing the setting; both reading names answer from
         // this one field.
         STR_copy(QP_Settings.srv_code_page_file, text, sizeof QP_Settings.srv_code_page_file);
         return 1;
     }},
    {"QP_LdSrvCodePage", kExact, kAfterInit, false,
     [](const char *, const char *text, int, bool) {
         STR_copy(QP_Settings.srv_code_page_file, text, sizeof QP_Settings.srv_code_page_file);
         // Empty text clears the recorded name and loads nothing.
         if (*text) CS_loadCodePage(text);
         return 1;
     }},
    {"QP_SEND_FKEY", kAnyCase, kAfterInit, true, [](const char *, const char *text, int, bool) { return VL_links()->postKeyName(3, 0, text), 1; }},
    {"QP_SEND_CHAR", kAnyCase, kAfterInit, true,
     [](const char *, const char *text, int, bool) {
         // Sends the first byte only. The cast keeps bytes above 127 positive: 0xE4 is posted as
         // 228 and not as -28 where char is signed.
         if (*text) VL_links()->postKeyCode(3, 0, static_cast<unsigned char>(*text));
         return 1;
     }},
    {"QP_SEND_CHAR_CODE", kAnyCase, kAfterInit, true, [](const char *, const char *, int v, bool) { return VL_links()->postKeyCode(3, 0, v), 1; }},
    {"QP_SEND_", kAnyCasePrefix, kAlways, true, nullptr},
    {"QP_redundant.MasterAddress", kExact, kAlways, false,
     [](const char *, const char *text, int, bool) { return RED_setUrl(0, text), 1; }},
    {"QP_redundant.SlaveAddress", kExact, kAlways, false,
     [](const char *, const char *text, int, bool) { return RED_setUrl(1, text), 1; }},
    {"QP_FileOpenDlg.", kPrefix, kAfterInit, true,
     [](const char *name, const char *text, int, bool) {
         // SV_readDynamic copies the dialog's fields under this same lock, so a read cannot meet a
         // field half written.
         ENG_Guard lock;
         return FOD_writeVar(name, text);
     }},
    {"QP_ping", kExact, kAlways, false,
     [](const char *, const char *text, int, bool init) { return g_pingResult = init ? 0 : SV_ping(text), 1; }},
    {"QP_ping_errno", kExact, kAlways, false, [](const char *, const char *, int v, bool) { return g_pingResult = v, 1; }},
    {"QP_DumpScreen", kExact, kAlways, true,
     [](const char *, const char *text, int, bool) {
         // "0" is taken as no request. The result of the dump is dropped: a refused file name
         // still counts as a write that was handled.
         if (!STR_equal(text, "0")) dumpScreen(text);
         return 1;
     }},
    // Written through the station list, not here; the write still belongs to the page.
    {"QP_STATION_", kPrefix, kAlways, true, nullptr},
};

// Finds the row for both the write itself and the page-state question, so the two cannot disagree
// about a name. Null when no row matches.
const Writer *writerOf(const char *name) {
    for (const Writer &w : kWriters) {
        // The chain ends with kIndexed as its default, so a new Match value needs its own branch
        // before that.
        const bool hit = w.match == kExact           ? STR_equal(name, w.name)
                         : w.match == kAnyCase       ? STR_equalNoCase(name, w.name) != 0
                         : w.match == kPrefix        ? STR_startsWith(w.name, name)
                         : w.match == kAnyCasePrefix ? STR_startsWithNoCase(w.name, name) != 0
                                                     : isIndexedName(name, w.name);
        if (hit) return &w;
    }
    return nullptr;
}

} // namespace

// ---- Reading ------------------------------------------------------------------------------------------

const char *SV_readDynamic(const char *name) {
    // Null from this function means "not answered here", and the caller looks further; an empty
    // text is a real answer.
    if (!name) return nullptr;
    // One leading '@' is skipped, so "@QP_Random" and "QP_Random" read the same.
    if (name[0] == '@') ++name;
    // Tested before the lock, so ordinary names cost no wait. The prefix is compared with its
    // case, so a name that the table matches in any case still has to begin with a capital "QP_".
    if (!STR_startsWith("QP_", name)) return nullptr;
    ENG_Guard lock;
    // Whole names come first and the prefix families after, so a table row wins over a family that
    // would also cover its name.
    for (const Reader &r : kReaders)
        if (nameMatches(name, r.name, r.anyCase)) return r.read(name);
    if (STR_startsWith("QP_Config", name)) return CONF_readValue(name);
    // The dialog's answers point into its state: copied while the lock holds it still.
    if (STR_startsWith("QP_FileOpenDlg.", name)) {
        const char *field = FOD_readVar(name);
        return field ? copied(field) : nullptr;
    }
    if (STR_startsWith("QP_Calendar.", name))
        return CAL_read(name + std::strlen("QP_Calendar."), g_calendarText) ? g_calendarText : nullptr;
    if (isIndexedName(name, "QP_Heap[")) return heapStatistic(name);
    if (isIndexedName(name, "QP_copyright_files[")) {
        loadCopyrightList();
        return nullptr; // the plain container of that name holds the line
    }
    // Last, so that the password names answer "1" or "0" here and their text is not handed out by
    // the plain store behind this call.
    return secretAnswer(name);
}

// ---- Writing ------------------------------------------------------------------------------------------

int SV_writeDynamic(const char *text, const char *name) {
    // The text is the first argument and the name the second. 1 means the write is finished; 0
    // means the plain store is to keep the text.
    if (!name || !STR_startsWith("QP_", name)) return 0;
    const Writer *w = writerOf(name);
    // A row without a function is treated like an unknown name here; it only matters to
    // SV_writeReachesPageState.
    if (!w || !w->write) return 0;
    // Read once, so that the test below and the writer act on the same answer even if the mode
    // changes meanwhile.
    const bool init = initialising();
    // Reported as handled so that the ignored text does not land in the plain store either.
    if (init && w->when == kAfterInit) return 1;
    // The writers look at the first character without a test, so null has to become an empty text
    // before the call.
    if (!text) text = "";
    return w->write(name, text, decimalInt(text), init);
}

void SV_resetDynamic() {
    // The list lives in containers, which an engine reset throws away, so it must be loaded again
    // on the next read. The other values kept here (touch switch, ping result, "QP_tmz_en",
    // session id) are left as they are.
    g_copyrightLoaded = 0;
}

// A look-up only: it writes nothing and takes no lock. Init mode is not considered, so a write
// that would be ignored still answers 1.
int SV_writeReachesPageState(const char *name) {
    const Writer *w = name ? writerOf(name) : nullptr;
    return w && w->pageState;
}

void SV_setSessionId(const char *id) {
    // Uses its own lock and not the engine's, so a caller holding neither or only its own lock can
    // set the id without waiting for the engine.
    std::lock_guard<std::mutex> hold(g_sessionLock);
    STR_copy(g_sessionId, id ? id : "", sizeof g_sessionId);
}

// Used by the data server to answer "QP_DisableTouch".
int SV_touchDisabled() {
    return g_touchDisabled.load();
}
void SV_setTouchDisabled(int value) {
    g_touchDisabled.store(value);
}

// ---- Ping ---------------------------------------------------------------------------------------------

namespace {

// The Internet checksum: the ones' complement of the ones' complement sum of 16-bit words, high
// byte first. The field for the checksum itself must be zero in the data. For the request below
// the sum is 0x0800 and the result 0xF7FF.
uint16_t icmpChecksum(const uint8_t *data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    // An odd last byte counts as the high half of a word padded with zero. After that, carries are
    // folded back into the low 16 bits until none is left: 0x1FFFE becomes 0xFFFF.
    if (length & 1) sum += static_cast<uint32_t>(data[length - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// Closes the descriptor on every way out of SV_ping. A copy would close the same descriptor a
// second time, so the object must stay where it is.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

// Sends one echo request and waits for its reply. Returns 0 when it came, 22 for an address that
// cannot be resolved, kWsaTimedOut when nothing arrived in time, and otherwise the errno of the
// failed call. It blocks, so it must not be called with the engine lock held.
int SV_ping(const char *address) {
    if (!address) address = "";
    // An ICMP datagram socket needs no privilege where "ping_group_range" allows it; a raw
    // socket is the fallback for systems that keep datagram pings closed.
    Socket s;
    // Remembers which kind of socket was opened, because only a raw one delivers the IP header in
    // front of the ICMP message.
    bool raw = false;
    s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s.fd < 0) {
        s.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        raw = true;
    }
    if (s.fd < 0) {
        // Saved at once, since the log calls may change errno before it is returned.
        const int error = errno;
        LOG_printStr(0, "Ping %s: creating SOCK_RAW socket failed, ", address);
        LOG_printInt(0, "Error: %d\n", error);
        return error;
    }
    // One second for receiving and 100 ms for sending (100000 microseconds). The receive limit is
    // what makes recvfrom below return when no packet arrives.
    timeval receive{1, 0}, send{0, 100000};
    ::setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive);
    ::setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);

    addrinfo hints{}, *found = nullptr;
    // IPv4 only: the sockets are AF_INET, and the address found is copied as a sockaddr_in.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    // An empty address is refused before the resolver is asked. A resolver that reports success
    // without a result is treated as a failure, as the list is read next.
    if (!*address || NET_resolve(address, &hints, &found) != 0 || !found) {
        LOG_printStr(0, "Ping %s: Invalid IP Address\n", address);
        return 22;
    }
    sockaddr_in to{};
    // The first address is copied out so that the list can be freed before the sending starts.
    std::memcpy(&to, found->ai_addr, sizeof to);
    ::freeaddrinfo(found);

    uint8_t request[8] = {8, 0, 0, 0, 0, 0, 0, 0}; // echo request, identifier 0, sequence 0
    // Computed while bytes 2 and 3 are still zero, then stored high byte first: 0xF7FF goes in as
    // F7 and FF. A raw socket sends these bytes as they are; for a datagram ping socket the Linux
    // kernel fills in the identifier and the checksum itself.
    const uint16_t sum = icmpChecksum(request, sizeof request);
    request[2] = static_cast<uint8_t>(sum >> 8);
    request[3] = static_cast<uint8_t>(sum);
    if (::sendto(s.fd, request, sizeof request, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0) {
        const int error = errno;
        LOG_printStr(0, "Ping %s: ", address);
        LOG_printInt(0, "Send error: %d\n", error);
        return error;
    }
    // A raw socket also sees other ICMP traffic (on loopback our own request): wait for the
    // echo reply from the address pinged, within the receive time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        uint8_t reply[128];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(s.fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n < 0) {
            const int error = errno;
            // The receive time-out shows up as one of these two codes and is turned into the
            // number that pages compare with.
            if (error == EAGAIN || error == EWOULDBLOCK) {
                LOG_printStr(0, "Ping %s: Destination host unreachable\n", address);
                return kWsaTimedOut;
            }
            // A signal broke off the wait, which says nothing about the host, so it receives
            // again.
            if (error == EINTR) continue;
            LOG_printStr(0, "Ping %s: ", address);
            LOG_printInt(0, "Error %d\n", error);
            return error;
        }
        // The low four bits of the first byte give the IP header's length in 32-bit words: 0x45
        // gives 5 * 4 = 20 bytes to skip. A datagram socket delivers the ICMP message at offset 0.
        const size_t header = raw && n >= 20 ? static_cast<size_t>((reply[0] & 0x0F) * 4) : 0;
        // The length is tested first, so the type byte and the eight header bytes logged below lie
        // inside what was received. Type 0 is an echo reply; our own request seen on loopback has
        // type 8 and is passed over. Identifier and sequence are not compared, only the sender's
        // address.
        const bool echoReply = static_cast<size_t>(n) >= header + 8 && reply[header] == 0 &&
                               from.sin_addr.s_addr == to.sin_addr.s_addr;
        if (echoReply) {
            if (LOG_isVerbose()) {
                const uint8_t *h = reply + header;
                char text[128];
                // The 16-bit fields arrive high byte first and are joined by hand, so the output
                // does not depend on the machine's byte order.
                std::snprintf(text, sizeof text, "type: %x, code: %x, checksum: %x, identifier: %x, sequence: %x",
                              h[0], h[1], h[2] << 8 | h[3], h[4] << 8 | h[5], h[6] << 8 | h[7]);
                LOG_printStr(0, "PING from %s, ", address);
                LOG_printStr(0, " %s\n", text);
            }
            return 0;
        }
        // Packets did arrive but none was the reply, so this ends like a plain time-out, with the
        // same text and number.
        if (std::chrono::steady_clock::now() >= deadline) {
            LOG_printStr(0, "Ping %s: Destination host unreachable\n", address);
            return kWsaTimedOut;
        }
    }
}
