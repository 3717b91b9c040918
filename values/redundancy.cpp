// The redundant CODESYS V2 controller pair and the decisions of which unit is shown.
#include "values/redundancy.h"

#include "foundation/engine_lock.h"
#include "foundation/log.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/containers.h"
#include "values/links.h"
#include "values/process_points.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

struct Pair {
    RED_Unit unit[RED_UNITS];
    // The status the decisions last took: a read stores what it read into its unit before the
    // decision compares the two.
    int32_t taken[RED_UNITS];
    int32_t streak[RED_UNITS]; // see RED_State
    int32_t held[RED_UNITS];
    int32_t failures[RED_UNITS];
    int32_t redundant;
    int32_t failMask;
    int32_t switched;    // the shown unit changed at switchTick
    uint32_t switchTick;
    int32_t pending;   // the unit opened and not loaded yet, -1 none
    int32_t probe;     // a decision asked for the other unit's status
    uint32_t steps;    // main-loop steps since the other unit was last asked
};

Pair g_pair = [] {
    Pair p{};
    p.unit[0].status = p.unit[1].status = RED_UNKNOWN;
    p.taken[0] = p.taken[1] = p.held[0] = p.held[1] = RED_UNKNOWN;
    p.pending = -1;
    return p;
}();

bool available(const RED_State &s, int unit) {
    return (s.failMask & RED_failBit(unit)) == 0;
}

bool active(const RED_State &s, int unit) {
    return available(s, unit) && s.status[unit] > 0;
}

void forgetLearnt() {
    for (int i = 0; i < RED_UNITS; i++) {
        RED_Unit &u = g_pair.unit[i];
        u.varAddress[0] = u.statusText[0] = 0;
        u.status = g_pair.taken[i] = RED_UNKNOWN;
        g_pair.streak[i] = g_pair.failures[i] = 0;
        g_pair.held[i] = RED_UNKNOWN;
    }
    g_pair.failMask = 0;
    g_pair.switched = 0;
    g_pair.pending = -1;
    g_pair.probe = 0;
    g_pair.steps = 0;
}

// Two addresses of one start page: scheme and host compared without regard to case, the path
// as it stands; a user's name and password before the host do not count ("@CURRENT_URL" holds
// none).
struct UrlParts {
    std::string_view scheme, host, path;
};

UrlParts partsOf(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {{}, {}, url};
    std::string_view rest = url.substr(scheme + 3);
    size_t end = rest.find_first_of("/\\");
    if (end == std::string_view::npos) end = rest.size();
    std::string_view host = rest.substr(0, end);
    if (const size_t at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
    return {url.substr(0, scheme), host, rest.substr(end)};
}

void noteHost(RED_Unit &u) {
    const std::string_view host = partsOf(u.url).host;
    const size_t n = std::min(host.substr(0, host.find_first_of("?#")).size(), sizeof u.host - 1);
    if (n) std::memcpy(u.host, host.data(), n);
    u.host[n] = 0;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || STR_equalNNoCase(a.data(), b.data(), int(a.size())));
}

bool sameUrl(const char *a, const char *b) {
    if (!a[0] || !b[0]) return false;
    const UrlParts pa = partsOf(a), pb = partsOf(b);
    return equalNoCase(pa.scheme, pb.scheme) && equalNoCase(pa.host, pb.host) && pa.path == pb.path;
}

} // namespace

// ---- Decisions -----------------------------------------------------------------------------------

RED_Decision RED_decide(RED_State s, int current, RED_Event event, int unit, int32_t status) {
    if (unit < 0 || unit >= RED_UNITS) unit = current;
    const bool about = unit >= 0 && unit < RED_UNITS;
    const int32_t limit = std::max(s.failLimit, 1);
    switch (event) {
    case RED_EV_READ_OK:
    case RED_EV_PROBE_OK:
        if (about) {
            s.failures[unit] = 0;
            // The shown unit answers: it is available. The other waits until its status held.
            if (event == RED_EV_READ_OK) s.failMask &= ~RED_failBit(unit);
            const int32_t now = status < 0 ? RED_UNKNOWN : status;
            const int32_t was = s.status[unit];
            if (now == RED_UNKNOWN)
                s.streak[unit] = 0; // a read without the status variable says nothing of it
            else if (was != RED_UNKNOWN && (was > 0) == (now > 0))
                s.streak[unit] = std::min(s.streak[unit] + 1, RED_HOLD_READS);
            else
                s.streak[unit] = 1;
            s.status[unit] = now;
            if (now != RED_UNKNOWN && s.streak[unit] >= RED_HOLD_READS) s.held[unit] = now > 0 ? 1 : 0;
        }
        break;
    case RED_EV_READ_FAILED:
    case RED_EV_PROBE_FAILED:
    case RED_EV_SILENT:
        if (about) {
            s.failures[unit] = event == RED_EV_SILENT ? limit : std::min(s.failures[unit] + 1, limit);
            // A unit fails at the page's failure limit, one not yet available again at once: a
            // unit found back holds its status anew.
            if (s.failures[unit] >= limit || !available(s, unit)) {
                s.failMask |= RED_failBit(unit);
                s.status[unit] = s.held[unit] = RED_UNKNOWN;
                s.streak[unit] = 0;
            }
        }
        break;
    case RED_EV_NONE:
        break;
    }
    // A unit found back answers and its status held anew: available once the gap has passed.
    for (int i = 0; i < RED_UNITS; i++)
        if (!available(s, i) && s.failures[i] == 0 && s.held[i] != RED_UNKNOWN && s.sinceSwitch >= RED_SWITCH_GAP_MS)
            s.failMask &= ~RED_failBit(i);
    RED_Decision d{s, -1, 0};
    int target = current;
    if (current < 0 || current >= RED_UNITS) {
        const int preferred = active(s, 0) ? 0 : active(s, 1) ? 1 : -1;
        target = preferred >= 0 ? preferred : available(s, 0) ? 0 : available(s, 1) ? 1 : -1;
    } else {
        const int other = 1 - current;
        if (!available(s, current)) {
            target = available(s, other) ? other : current;
        } else if (s.held[current] <= 0 && s.status[current] <= 0 && available(s, other) && s.held[other] > 0 &&
                   s.sinceSwitch >= RED_SWITCH_GAP_MS) {
            target = other;
        }
        // The shown unit stands by, or failed: is the other one active? Asked at once while it
        // is available or answered the last question, until its status held.
        const bool asking = s.status[current] == 0 || !available(s, current);
        if (asking && (available(s, other) || s.status[other] != RED_UNKNOWN) && s.streak[other] < RED_HOLD_READS)
            d.probe = 1;
    }
    if (target >= 0 && target != current) d.open = target;
    return d;
}

int32_t RED_statusOf(const char *text) {
    if (!text) return RED_UNKNOWN;
    while (*text == ' ') text++;
    if (STR_equalNoCase(text, "TRUE")) return 1;
    if (STR_equalNoCase(text, "FALSE")) return 0;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text) return RED_UNKNOWN; // no value yet ("", "Not available")
    return v < 0 ? 0 : v > INT32_MAX ? INT32_MAX : int32_t(v);
}

// ---- The pair ---------------------------------------------------------------------------------------

void RED_setPair(const char *urlA, const char *urlB, const char *nameA, const char *nameB) {
    ENG_Guard lock;
    const char *urls[2] = {urlA ? urlA : "", urlB ? urlB : ""};
    const char *names[2] = {nameA ? nameA : "", nameB ? nameB : ""};
    bool same = true;
    for (int i = 0; i < RED_UNITS; i++)
        same = same && STR_equal(g_pair.unit[i].url, urls[i]) && STR_equal(g_pair.unit[i].varName, names[i]);
    if (!same) forgetLearnt();
    for (int i = 0; i < RED_UNITS; i++) {
        RED_Unit &u = g_pair.unit[i];
        STR_copy(u.url, urls[i], sizeof u.url);
        STR_copy(u.varName, names[i], sizeof u.varName);
        noteHost(u);
    }
    g_pair.redundant = 1;
    g_pair.pending = -1; // a unit's page loaded
}

void RED_clear() {
    ENG_Guard lock;
    for (RED_Unit &u : g_pair.unit) {
        u.url[0] = u.host[0] = u.varName[0] = 0;
    }
    forgetLearnt();
    g_pair.redundant = 0;
}

int RED_isRedundant() {
    return g_pair.redundant;
}

void RED_setRedundant(int on) {
    g_pair.redundant = on ? 1 : 0;
}

int RED_failMask() {
    return g_pair.failMask;
}

void RED_setFailMask(int mask) {
    mask &= RED_FAIL_A | RED_FAIL_B;
    for (int i = 0; i < RED_UNITS; i++) {
        if (!(mask & ~g_pair.failMask & RED_failBit(i))) continue;
        // Lost as a failed read loses it: a unit found back holds its status anew.
        g_pair.unit[i].status = g_pair.taken[i] = g_pair.held[i] = RED_UNKNOWN;
        g_pair.streak[i] = 0;
    }
    g_pair.failMask = mask;
    if (g_pair.pending >= 0 && (g_pair.failMask & RED_failBit(g_pair.pending))) g_pair.pending = -1;
}

RED_Unit *RED_unit(int unit) {
    return &g_pair.unit[unit == 1 ? 1 : 0];
}

int RED_unitOf(const char *url) {
    if (!url) return -1;
    ENG_Guard lock; // the host may write an address meanwhile
    for (int i = 0; i < RED_UNITS; i++)
        if (sameUrl(g_pair.unit[i].url, url)) return i;
    return -1;
}

int RED_currentUnit() {
    char url[RED_URL_SIZE];
    if (!CO_readValue("@CURRENT_URL", url)) return -1;
    return RED_unitOf(url);
}

void RED_copyUrl(int unit, char *out, int size) {
    ENG_Guard lock;
    STR_copy(out, RED_unit(unit)->url, size);
}

void RED_setUrl(int unit, const char *url) {
    ENG_Guard lock;
    RED_Unit &u = *RED_unit(unit);
    STR_copy(u.url, url ? url : "", sizeof u.url);
    noteHost(u);
}

// ---- Steps ----------------------------------------------------------------------------------------

namespace {

RED_Decision learn(RED_Event event, int unit, int32_t status) {
    const int current = RED_currentUnit();
    RED_State s{};
    for (int i = 0; i < RED_UNITS; i++) {
        s.status[i] = g_pair.taken[i];
        s.streak[i] = g_pair.streak[i];
        s.held[i] = g_pair.held[i];
        s.failures[i] = g_pair.failures[i];
    }
    s.failMask = g_pair.failMask;
    s.sinceSwitch = g_pair.switched ? SYS_tickCount() - g_pair.switchTick : RED_NEVER;
    s.failLimit = int32_t(std::min(PPO_failureLimit(), unsigned(INT32_MAX)));
    const RED_Decision d = RED_decide(s, current, event, unit, status);
    const int32_t before = g_pair.failMask;
    for (int i = 0; i < RED_UNITS; i++) {
        g_pair.unit[i].status = g_pair.taken[i] = d.state.status[i];
        g_pair.streak[i] = d.state.streak[i];
        g_pair.held[i] = d.state.held[i];
        g_pair.failures[i] = d.state.failures[i];
    }
    g_pair.failMask = d.state.failMask;
    if (d.probe) g_pair.probe = 1;
    if (d.state.failMask != before && QP_Settings.debug_level > 0) {
        LOG_printInt(0, "Redundant pair: fail mask %d\n", int(d.state.failMask));
        LOG_flush(); // a unit lost or found back is read in the log at once
    }
    return d;
}

} // namespace

int RED_apply(RED_Event event, int unit, int32_t status) {
    if (!g_pair.redundant) return 0;
    const RED_Decision d = learn(event, unit, status);
    if (d.open < 0 || d.open == g_pair.pending) return 0;
    char url[RED_URL_SIZE];
    RED_copyUrl(d.open, url, sizeof url);
    if (!url[0]) return 0;
    g_pair.pending = d.open;
    g_pair.switched = 1;
    g_pair.switchTick = SYS_tickCount();
    LOG_printStr(0, "Redundant pair: switching to %s\n", d.open == 0 ? "the master" : "the slave");
    VL_links()->openUrl(url);
    return 1;
}

int RED_probeDue(int period) {
    if (!g_pair.redundant) return 0;
    g_pair.steps++;
    if (g_pair.probe || uint64_t(period > 0 ? period : 1) * g_pair.steps > 5000) {
        g_pair.probe = 0;
        g_pair.steps = 0;
        return 1;
    }
    return 0;
}

int RED_pendingUnit() {
    return g_pair.pending;
}
