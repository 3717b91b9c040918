// Trend data from the controller: its trend program's list, the information of each trend,
// the recorded points in blocks (one request per trend and drawing), clearing its log files,
// restarting its trending, the "ActiveTrends." text and the load progress.
#include "hmi/trends.h"

#include "comm/cgi.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/target_kinds.h"
#include "values/containers.h"
#include "values/symbols.h"
#include "values/value_kinds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Enough for the short replies: the list configuration, one trend's information and the "Done" of
// a command.
constexpr int kReplySize = 256;
constexpr int kBodySize = 1 << 20; // a block of records
// One buffer shared by all views and trends. EM_loadStep cuts the records apart in place and has
// used them up before its next request overwrites them, so two loads must not run at the same
// time.
char g_body[kBodySize];

int debugLevel() { return QP_Settings.debug_level & 0xFF; }
bool dumpOn() { return debugLevel() > 1 || (OEM_debugFlags() & 0x2000u) != 0; }

// The next ';' field of a reply into out; null after the last.
const char *field(const char *p, char *out, size_t size) {
    // A null position is passed through and out keeps its former text, so a caller that goes on
    // after the last field sees the previous one again.
    if (!p) return nullptr;
    const char *e = std::strchr(p, ';');
    // A field too long for out is cut, but the returned position still lies behind its ';', so the
    // following fields stay in step.
    const size_t n = std::min(e ? static_cast<size_t>(e - p) : std::strlen(p), size - 1);
    std::memcpy(out, p, n);
    out[n] = '\0';
    return e ? e + 1 : nullptr;
}

// Stops at the first character that is no hex digit, so a whole record "3E8;12.5" may be passed
// and gives 1000. Text without a hex number gives 0, which the record loop treats as a missing
// time.
int64_t hexTime(const char *text) { return static_cast<int64_t>(std::strtoull(text, nullptr, 16)); }

// Both EM_prepareLoad and EM_loadStep select by this test, so a trend is only asked for after its
// load has been prepared.
bool visibleWithInfo(const EM_Trend *t) { return !t->hidden && t->info; }

// Fills the view's list from the reply fields version, name, block size and trend count, and
// returns the count. The list is emptied first, so after a failure its zeros make the later loads
// refuse to start.
int loadTrendList(EM_TrendView *v) {
    EM_TrendList *l = v->trendList;
    if (!l) return 0;
    *l = EM_TrendList{};
    char reply[kReplySize];
    v->textBuffer[0] = '\0';
    if (CGI_trend("trendsList=0&action=config", reply, sizeof reply) == 0) {
        char f[64];
        const char *p = field(reply, f, sizeof f);
        l->version = EM_parseVersion(f);
        if (l->version) {
            p = field(p, f, sizeof f);
            STR_copy(l->name, f, sizeof l->name);
            p = field(p, f, sizeof f);
            char *end = nullptr;
            l->blockSize = static_cast<int32_t>(std::strtol(f, &end, 10));
            // An unmoved end pointer means that the field held no number; the count is then not
            // read and the block size stays 0, which is reported as a failure below.
            if (end != f) {
                field(p, f, sizeof f);
                l->trendCount = std::atoi(f);
            } else {
                l->blockSize = 0;
            }
        }
    }
    if (l->version > 0 && l->blockSize > 0) return l->trendCount;
    LOG_error(0, "Failed to load trend configurations!\n", nullptr);
    return 0;
}

// Needs a trend with information; EM_loadInfos calls it only for those.
void dumpInfo(const EM_Trend *t) {
    const EM_TrendInfo *i = t->info;
    LOG_printInt(0, " version   : %d\n", i->version);
    LOG_printStr(0, " ppo name  : '%s'\n", i->name);
    LOG_printInt(0, " nrLogFiles: %d\n", i->logFiles);
    LOG_printInt(0, " buffType  : %d (0: Ring Buffer, 1: Full & Stop)\n", i->bufferType);
    LOG_printInt(0, " trigType  : %d (0: Isochrone, 1: Histeresis)\n", i->triggerType);
    LOG_printInt(0, " trigValue : %d (Delay in sec for Isochrone, Delta for Histeresis)\n", static_cast<int>(i->triggerValue));
    LOG_printInt(0, " oldest ts : %d", static_cast<int>(i->oldest));
    LOG_printInt(0, " (0x%x)\n", static_cast<int>(i->oldest));
    LOG_printStr(0, "    - date : %s\n", i->oldestDate);
    LOG_printStr(0, "    - time : %s\n", i->oldestTime);
    LOG_printInt(0, " latest ts : %d", static_cast<int>(i->newest));
    LOG_printInt(0, " (0x%x)\n", static_cast<int>(i->newest));
    LOG_printStr(0, "    - date : %s\n", i->newestDate);
    LOG_printStr(0, "    - time : %s\n", i->newestTime);
    LOG_printInt(0, " scalarMode: %d\n", t->style);
    LOG_printStr(0, " AKS Text  : '%s'\n", t->label);
}

// A trend's point count as the controller claims it drives the loads that follow: bounded, the
// reason said.
int32_t pointsClaimed(const EM_Trend *t, const char *text) {
    // Text without digits gives 0. A number too large for the type comes back as its limit and so
    // ends at the bound below; a negative claim becomes 0.
    const long long n = std::strtoll(text, nullptr, 10);
    if (n >= 0 && n <= EM_MAX_LOAD_POINTS) return int32_t(n);
    char line[200];
    std::snprintf(line, sizeof line, "Trend %.64s claims %lld points, %d are loaded at most", t->name, n,
                  int(EM_MAX_LOAD_POINTS));
    LOG_error(0, "%s\n", line);
    return n < 0 ? 0 : EM_MAX_LOAD_POINTS;
}

// A span of seconds or points to load, within the bound above.
int32_t loadSpan(int64_t n) {
    // Clamped before it is narrowed to 32 bits. An end before its start gives 0, and EM_loadStep
    // skips a trend with nothing to load.
    return int32_t(std::clamp<int64_t>(n, 0, EM_MAX_LOAD_POINTS));
}

void setTotal(EM_TrendView *v, long total) { EM_setVarText(v, "ActiveTrendsTotalSamples.", std::to_string(total).c_str()); }

} // namespace

// Finds the text that names the trend in a request: a name that is a plain number as it stands,
// otherwise the address of the symbol with that name, otherwise the name itself. The result may
// point into the trend or into out, so callers must use the returned pointer and not out.
const char *EM_trendNrText(EM_Trend *t, char *out, int size) {
    const char *r = t->requestName ? t->requestName : t->name;
    char *end = nullptr;
    std::strtol(r, &end, 10);
    // The number must fill the whole text: "12" is returned at once, while "12a" and an empty text
    // go to the symbol lookup.
    if (*r && end && *end == '\0') return r;
    if (const TcrEntry *e = TCR_findBySymbol(r)) {
        STR_copy(out, TCR_address(e), size);
        return out;
    }
    return r;
}

// Returns the number of trends, 0 on failure. The vendor only changes the log message; the request
// is the same.
int EM_loadConfig(EM_TrendView *v) {
    LOG_printStr(debugLevel() > 1, v->vendor == VC_VELK || v->vendor == VC_QZ4 ? " Read base PPO...\n"
                                                                         : " Load trend list configurations...\n",
                 nullptr);
    const int n = loadTrendList(v);
    if (dumpOn() && v->trendList) {
        LOG_printStr(0, " *** Trend List \"%s\"\n", v->trendList->name);
        LOG_printInt(0, " version     : %d\n", v->trendList->version);
        LOG_printInt(0, " nr.trends   : %d\n", v->trendList->trendCount);
        LOG_printInt(0, " blk max.size: %d\n\n", v->trendList->blockSize);
    }
    return n;
}

// Asks the controller for each trend's information, hidden trends included when all is set. Needs
// the list from EM_loadConfig. Returns how many trends were asked, failed ones included, and puts
// the sum of their points into total.
int EM_loadInfos(EM_TrendView *v, int all, long *total) {
    LOG_printStr(debugLevel() >= 2, " Read trends info...\n", nullptr);
    EM_setBusy();
    *total = 0;
    EM_TrendList *l = v->trendList;
    if (!l || l->trendCount < 1 || l->blockSize < 1) return 0;
    int asked = 0;
    LST_Iter it;
    for (LST_first(&v->trends, &it); LST_hasNext(&it);) {
        auto *t = static_cast<EM_Trend *>(LST_next(&it));
        if (!t->info || (!all && t->hidden)) continue;
        ++asked;
        // The old information is cleared before the request, so a trend whose request fails shows
        // zeros instead of outdated values.
        EM_TrendInfo *i = t->info;
        *i = EM_TrendInfo{};
        char query[300], nr[256], reply[kReplySize];
        std::snprintf(query, sizeof query, "trendNr=%s&action=configNSta", EM_trendNrText(t, nr, sizeof nr));
        if (CGI_trend(query, reply, sizeof reply) != 0) {
            LOG_error(0, "Failed to read trend info!\n Trend Nr. %s\n", t->name);
            // One failing trend does not stop the others; it is still counted in asked.
            continue;
        }
        const char *p = reply;
        char f[160];
        // The position turns null behind the last field, so a short reply ends the loop early and
        // leaves the remaining members cleared.
        for (int k = 1; k <= 9 && p; ++k) {
            p = field(p, f, sizeof f);
            switch (k) {
            case 1: i->version = EM_parseVersion(f); break;
            case 2: STR_copy(i->name, f, sizeof i->name); break;
            case 3: i->logFiles = std::atoi(f); break;
            case 4: i->bufferType = std::atoi(f); break;
            case 5: i->triggerType = std::atoi(f); break;
            case 6: i->triggerValue = std::atof(f); break;
            case 7: i->pointCount = pointsClaimed(t, f); break;
            case 8:
                i->oldest = hexTime(f);
                EM_formatDate(v->object, i->oldestDate, sizeof i->oldestDate, i->oldest);
                EM_formatTime(v->object, i->oldestTime, sizeof i->oldestTime, i->oldest);
                break;
            case 9:
                i->newest = hexTime(f);
                // Keeps the range from being empty or backwards: a trend with 5000 as both its
                // oldest and its newest time gets 5010 as the newest.
                if (i->newest <= i->oldest) i->newest = i->oldest + 10;
                EM_formatDate(v->object, i->newestDate, sizeof i->newestDate, i->newest);
                EM_formatTime(v->object, i->newestTime, sizeof i->newestTime, i->newest);
                break;
            default: break;
            }
            // Stands behind the switch, so it leaves the field loop: without a readable version
            // the other fields are not taken.
            if (k == 1 && !i->version) break;
        }
        // Still 0 when the reply had no version or ended before field 9.
        if (i->newest == 0) LOG_error(0, "Failed to read trend info!\n Trend Nr. %s\n", t->name);
        // A trend with number -1 gets its information but is left out of the total.
        if (t->number != -1 && i->pointCount > 0) *total += i->pointCount;
        // Only trends numbered from 1 have page variables. Fields 7 to 11 are the ones that
        // EM_rebuildActiveList puts into the list text under the same numbers.
        if (t->number > 0) {
            EM_setTrendVar(v, t->number, 7, i->oldestDate);
            EM_setTrendVar(v, t->number, 8, i->oldestTime);
            EM_setTrendVar(v, t->number, 9, i->newestDate);
            EM_setTrendVar(v, t->number, 10, i->newestTime);
            EM_setTrendVar(v, t->number, 11, std::to_string(i->pointCount).c_str());
        }
        if (dumpOn()) dumpInfo(t);
    }
    return asked;
}

void EM_loadConfigAndInfos(EM_TrendView *v) {
    long total = 0;
    // The order matters: EM_loadInfos returns at once unless the list already has its trend count
    // and block size. After a failure the total is published as 0.
    if (EM_loadConfig(v) > 0) EM_loadInfos(v, 1, &total);
    setTotal(v, total);
}

void EM_loadInfosAndList(EM_TrendView *v) {
    long total = 0;
    // Only visible trends are asked, and the list text stays as it is when there were none.
    if (EM_loadInfos(v, 0, &total) > 0) EM_rebuildActiveList(v);
    setTotal(v, total);
}

// Turns the page's load settings into a range and an amount for each visible trend, which
// EM_loadStep then works through. Returns 0 without a usable list or for an unknown load type, and
// the caller then drops the load.
int EM_prepareLoad(EM_TrendView *v) {
    EM_TrendList *l = v->trendList;
    if (!l || l->trendCount < 1 || l->blockSize < 1) return 0;
    l->reference = nullptr;
    EM_setVarText(v, "LoadDatasBargraphValue.", "0");
    char startText[256] = "", endText[256] = "";
    if (const char *s = EM_getVar(v, "LoadStartTimestampSet.")) STR_copy(startText, s, sizeof startText);
    if (const char *s = EM_getVar(v, "LoadEndTimestampSet.")) STR_copy(endText, s, sizeof endText);
    if (debugLevel() >= 2) {
        LOG_printStr(0, "\nLoad trend data\n", nullptr);
        if (startText[0]) LOG_printStr(0, " Start: \"%s\"\n", startText);
        if (endText[0]) LOG_printStr(0, " End:   \"%s\"\n", endText);
    }
    const int loadType = EM_getVarInt(v, "LoadType.");
    // Below every possible amount, so the first trend becomes the reference even when it has
    // nothing to load.
    int32_t most = -1;
    LST_Iter it;
    for (LST_first(&v->trends, &it); LST_hasNext(&it);) {
        auto *t = static_cast<EM_Trend *>(LST_next(&it));
        if (!visibleWithInfo(t)) continue;
        EM_TrendInfo *i = t->info;
        t->cursor = nullptr;
        i->toLoad = 0;
        // This time is sent back with each request to tell the controller where to go on; 0 stands
        // for nothing loaded yet.
        i->lastLoaded = 0;
        i->loadType = loadType;
        int64_t start = i->oldest, end = i->newest;
        // Reads into a copy, so a date or time text that cannot be read leaves the controller's
        // own time in place.
        const auto fromTexts = [&](int64_t *at, const char *date, const char *time) {
            int64_t x = *at;
            if (EM_setDateTime(v->object, &x, date, time) == 0) *at = x;
        };
        switch (loadType) {
        case 0:
        case 1:
            fromTexts(&start, i->oldestDate, i->oldestTime);
            fromTexts(&end, i->newestDate, i->newestTime);
            // These types have no point count of their own, so the length of the range in seconds
            // serves as the amount.
            i->toLoad = loadSpan(end - start);
            break;
        case 2:
            // Types 2 and 3 load by count: type 2 from a start time on, type 3 up to an end time.
            i->toLoad = i->pointCount;
            fromTexts(&start, i->oldestDate, i->oldestTime);
            break;
        case 3:
            i->toLoad = i->pointCount;
            fromTexts(&end, i->newestDate, i->newestTime);
            break;
        // Takes the controller's times directly, without going through the date and time texts.
        case 4: i->toLoad = loadSpan(i->newest - i->oldest); break;
        default:
            LOG_errorInt(0, "load type (%d) not supported!\n", loadType);
            i->loadType = 0;
            return 0;
        }
        // Replaces a range end by the page's text: a plain decimal time, "START+n" or "END-n".
        // With the newest time at 10000, "END-3600" gives 6400. Returns false, with the end
        // unchanged, for an empty text or another form.
        const auto override = [](const char *text, int64_t *at, int64_t oldest, int64_t newest, bool isEnd) {
            if (!text[0]) return false;
            if (text[0] >= '0' && text[0] <= '9') {
                const int64_t x = std::strtoll(text, nullptr, 10);
                // A plain "0" as the end counts as not given, while as the start it is taken as
                // time 0.
                if (isEnd && x == 0) return false;
                *at = x;
            } else if (std::strncmp(text, "START+", 6) == 0) {
                *at = oldest + std::strtoll(text + 6, nullptr, 10);
            } else if (std::strncmp(text, "END-", 4) == 0) {
                *at = newest - std::strtoll(text + 4, nullptr, 10);
            } else {
                return false;
            }
            return true;
        };
        const bool a = override(startText, &start, i->oldest, i->newest, false);
        const bool b = override(endText, &end, i->oldest, i->newest, true);
        // A given start or end replaces the amount by the length in seconds, for the types that
        // load by count too.
        if (a || b) i->toLoad = loadSpan(end - start);
        // Stored only after both overrides, since "START+" and "END-" count from the controller's
        // times. The narrowed range stays in the trend's information until EM_loadInfos reads it
        // anew.
        i->oldest = start, i->newest = end;
        // The trend with the most to load becomes the reference for the progress bar; among equals
        // the first one stays.
        if (most < i->toLoad) {
            most = i->toLoad;
            l->reference = t;
        }
    }
    if (l->reference && debugLevel() >= 2) {
        const EM_TrendInfo *i = l->reference->info;
        LOG_printStr(0, "Load data for %s\n", l->reference->name);
        LOG_printInt(0, " oldest ts : %d", static_cast<int>(i->oldest));
        LOG_printInt(0, " (0x%x)\n", static_cast<int>(i->oldest));
        LOG_printInt(0, " latest ts : %d", static_cast<int>(i->newest));
        LOG_printInt(0, " (0x%x)\n", static_cast<int>(i->newest));
        LOG_printInt(0, "         n : %d\n\n", i->toLoad);
    }
    return 1;
}

// Requests one block for each visible trend that still has something to load and stores its
// points. Returns 1 only when no trend was left to ask, so the end of a load is noticed one pass
// after the last block.
int EM_loadStep(EM_TrendView *v) {
    int result = 1;
    LST_Iter it;
    for (LST_first(&v->trends, &it); LST_hasNext(&it);) {
        auto *t = static_cast<EM_Trend *>(LST_next(&it));
        if (!visibleWithInfo(t) || t->info->toLoad <= 0) continue;
        EM_TrendInfo *i = t->info;
        t->cursor = nullptr;
        result = 0;
        char query[400], nr[256];
        const char *n = EM_trendNrText(t, nr, sizeof nr);
        // Times go out as plain hex digits of their low 32 bits: 1000 is sent as 3e8.
        const auto hex = [](int64_t x) { return static_cast<unsigned long>(static_cast<uint32_t>(x)); };
        switch (i->loadType) {
        case 4: {
            // Sends the variable's text as it stands at this request, and "4" when it is missing
            // or empty.
            const char *lt = EM_getVar(v, "LoadType.");
            std::snprintf(query, sizeof query,
                          "trendNr=%s&action=loadTrend&loadType=%s&startTimestamp=%lx&endTimestamp=%lx&lastLoadedTimestamp=%lx",
                          n, lt && *lt ? lt : "4", hex(i->oldest), hex(i->newest), hex(i->lastLoaded));
            break;
        }
        case 3:
            std::snprintf(query, sizeof query,
                          "trendNr=%s&action=loadTrend&loadType=%d&nbrOfPoints=%ld&endTimestamp=%lx&lastLoadedTimestamp=%lx",
                          n, 3, static_cast<long>(i->toLoad), hex(i->newest), hex(i->lastLoaded));
            break;
        case 2:
            // The point count sent here shrinks from block to block, as "Done" below subtracts
            // what was taken.
            std::snprintf(query, sizeof query,
                          "trendNr=%s&action=loadTrend&loadType=%d&nbrOfPoints=%ld&startTimestamp=%lx&lastLoadedTimestamp=%lx",
                          n, 2, static_cast<long>(i->toLoad), hex(i->oldest), hex(i->lastLoaded));
            break;
        default:
            std::snprintf(query, sizeof query,
                          "trendNr=%s&action=loadTrend&loadType=%d&startTimestamp=%lx&endTimestamp=%lx&lastLoadedTimestamp=%lx",
                          n, i->loadType, hex(i->oldest), hex(i->newest), hex(i->lastLoaded));
            break;
        }
        // The reply is the whole block of records.
        if (CGI_trend(query, g_body, kBodySize) != 0 || !g_body[0]) {
            // A failed or empty reply ends the load for the whole view instead of being asked for
            // again; the other trends still make their request in this pass.
            EM_setVar(v, "ActiveTrendsLoadDatas.", "STOPLOADINGDATAS");
            continue;
        }
        size_t len = std::strlen(g_body);
        while (len && (g_body[len - 1] == '\n' || g_body[len - 1] == '\r')) g_body[--len] = '\0';
        int taken = 0;
        const TcrEntry *entry = TCR_findBySymbol(i->name);
        // A record is a hex time, ';' and a value: "3E8;12.5" is the value 12.5 at 1000. "Done"
        // closes a block that may be followed by more, "End" closes the trend. Both words are
        // tested before the time is read, because "Done" would otherwise parse as the hex number
        // D.
        for (char *rec = g_body; rec && *rec;) {
            char *next = std::strchr(rec, '\n');
            if (next) *next++ = '\0';
            if (char *cr = std::strchr(rec, '\r')) *cr = '\0';
            if (std::strncmp(rec, "Done", 4) == 0) {
                // With 500 points wanted and 200 in this block, 300 remain. The other types do not
                // count down; they go on by the last loaded time until "End" or an empty block.
                if (i->loadType == 2) i->toLoad = std::max(0, i->toLoad - taken);
                // A block that brought nothing would be asked for again as it was: the load ends.
                if (taken == 0) i->toLoad = 0;
                break;
            }
            if (std::strncmp(rec, "End", 3) == 0) {
                i->toLoad = 0;
                break;
            }
            char *semi = std::strchr(rec, ';');
            const int64_t time = hexTime(rec);
            const char *valueText = semi ? semi + 1 : nullptr;
            // A record without a time is passed over; it does not count as taken and does not move
            // the last loaded time.
            if (time == 0) {
                if (debugLevel() == 2)
                    LOG_printStr(0, "Skip point with null timestamp!\n value: '%s'\n", valueText ? valueText : "null");
                rec = next;
                continue;
            }
            ++taken;
            i->lastLoaded = time;
            char value[256];
            STR_copy(value, valueText ? valueText : "", sizeof value);
            // With a known symbol the controller's text is converted in place before it is read as
            // a number; otherwise it is read as it came.
            if (entry) VAL_fromController(entry, value);
            double x;
            char *end = nullptr;
            x = std::strtod(value, &end);
            // A value that is no number, or a sample that could not be stored, stops the load of
            // the whole view. The break leaves only this trend's records.
            if (end == value || !EM_storeSampleQuiet(v, t, time, x)) {
                EM_setVar(v, "ActiveTrendsLoadDatas.", "STOPLOADINGDATAS");
                break;
            }
            rec = next;
        }
    }
    return result;
}

// Loads one step and updates the progress bar. Returns 1 when nothing is left to load or the list
// is unusable, 0 while the load goes on.
int EM_loadProgress(EM_TrendView *v) {
    EM_TrendList *l = v->trendList;
    if (!l || l->blockSize <= 0 || EM_loadStep(v)) return 1;
    if (EM_Trend *r = l->reference; r && r->info && r->info->newest != r->info->oldest) {
        const EM_TrendInfo *i = r->info;
        // The stamps are the controller's: in doubles, so that stamps far apart (or a span that a
        // narrower type would cut to 0) neither overflow nor divide by zero; the bar stays 0 to 99.
        const double done = static_cast<double>(i->lastLoaded) - static_cast<double>(i->oldest);
        const double span = static_cast<double>(i->newest) - static_cast<double>(i->oldest);
        // With a range from 1000 to 2000 and 1500 loaded last, 500 * 99 / 1000 gives 49. Before
        // the first record the last loaded time is 0, which comes out negative and is raised to 0.
        const long percent = static_cast<long>(std::clamp(done * 99 / span, 0.0, 99.0));
        EM_setVarText(v, "LoadDatasBargraphValue.", std::to_string(percent).c_str());
    }
    return 0;
}

namespace {
// Sends a command and returns 1 only when the reply starts with "Done". The failure text is used
// as a format string for the log, so it must not contain a percent sign of its own.
int controllerCommand(EM_TrendView *v, const char *query, const char *failure, bool needCount) {
    EM_TrendList *l = v->trendList;
    if (!l || (needCount && l->trendCount <= 0)) return 0;
    char reply[kReplySize];
    if (CGI_trend(query, reply, sizeof reply) != 0) {
        LOG_error(0, failure, nullptr);
        return 0;
    }
    if (std::strncmp(reply, "Done", 4) == 0) return 1;
    std::string withReply = std::string(failure) + " %s\n";
    LOG_error(0, withReply.c_str(), reply);
    return 0;
}
} // namespace

int EM_clearControllerLogs(EM_TrendView *v) {
    // Refused without a request while the list has no trends, so the configuration must have been
    // loaded before.
    return controllerCommand(v, "trendsList=0&action=clearTrdLogFiles", "Failed to clear log files on the target!\n", true);
}

int EM_restartControllerTrending(EM_TrendView *v) {
    // Needs no trend count, so it also works when the configuration could not be read.
    return controllerCommand(v, "trendsList=0&action=reinitTrending", "Failed to re-init trending on the target!\n", false);
}

// Builds the list text anew: a kept header line, then one tab-separated line for each visible
// trend. Does nothing when the view has no such variable.
void EM_rebuildActiveList(EM_TrendView *v) {
    const char *cur = EM_getVar(v, "ActiveTrends.");
    if (!cur) return;
    std::string text;
    if (std::strncmp(cur, "#sp", 3) == 0) {
        std::string h = cur;
        // Byte 162 counts as a line break too, so a header that ends with it is found like one
        // that ends with a newline.
        for (char &c : h)
            if (static_cast<unsigned char>(c) == 162) c = '\n';
        const size_t nl = h.find('\n'), esc = h.find("\\n");
        // The header ends behind whichever comes first, a real line break or the two characters
        // backslash and n; without either, the whole text is kept.
        const size_t cut = std::min(nl == std::string::npos ? h.size() : nl + 1, esc == std::string::npos ? h.size() : esc + 2);
        text = h.substr(0, cut);
    }
    LST_Iter it;
    for (LST_first(&v->trends, &it); LST_hasNext(&it);) {
        auto *t = static_cast<EM_Trend *>(LST_next(&it));
        if (t->hidden) continue;
        char colourWord[48];
        std::snprintf(colourWord, sizeof colourWord, "ActiveTrends[%d][%d].", t->number, 4);
        // Read before the line is built, because both the colour tag and field 4 are made from
        // this colour.
        if (t->number > 0) EM_getVarColor(v, colourWord, &t->colour);
        // The page's own variable goes first, and the trend's value only fills in when there is
        // none.
        const auto fieldText = [&](int k, const std::string &own) {
            const char *c = EM_trendVar(v, t->number, k);
            return c ? std::string(c) : own;
        };
        char buf[160];
        // Red is the lowest byte: a colour of 0x0000FF is written as 255,0,0.
        std::snprintf(buf, sizeof buf, "#sfc;%u,%u,%u#\t", t->colour & 0xFF, (t->colour >> 8) & 0xFF, (t->colour >> 16) & 0xFF);
        std::string line = buf;
        line += fieldText(1, t->name);
        std::snprintf(buf, sizeof buf, "%lG", t->valueMin);
        line += "\t" + fieldText(2, buf);
        std::snprintf(buf, sizeof buf, "%lG", t->valueMax);
        line += "\t" + fieldText(3, buf);
        std::snprintf(buf, sizeof buf, "%u,%u,%u", t->colour & 0xFF, (t->colour >> 8) & 0xFF, (t->colour >> 16) & 0xFF);
        line += "\t" + fieldText(4, buf);
        if (t->info) {
            line += "\t" + fieldText(5, "-1") + "\t" + fieldText(6, "-1");
            line += "\t" + fieldText(7, t->info->oldestDate) + "\t" + fieldText(8, t->info->oldestTime);
            line += "\t" + fieldText(9, t->info->newestDate) + "\t" + fieldText(10, t->info->newestTime);
            line += "\t" + fieldText(11, std::to_string(t->info->pointCount));
        }
        if (v->version >= 6) {
            line += "\t" + fieldText(12, std::to_string(t->style));
            line += "\t" + fieldText(13, t->label);
        }
        line += "\n";
        // Only whole lines are added, with room left for the terminator. The first line that does
        // not fit ends the list, even if a later one were shorter.
        if (text.size() + line.size() > EM_TEXT_SIZE - 1) break;
        text += line;
    }
    EM_setVar(v, "ActiveTrends.", text.c_str());
}
