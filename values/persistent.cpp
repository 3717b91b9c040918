// Persistent containers.
#include "values/persistent.h"

#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/xml_reader.h"
#include "values/containers.h"
#include "values/links.h"
#include "values/process_points.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<int> g_dirty{0};

int debugLevel() {
    // Only the low byte counts as the level: 0x102 gives 2.
    return QP_Settings.debug_level & 0xff;
}

} // namespace

// ---- Persistent containers ----------------------------------------------------------------------------

void PCO_markDirty() {
    // Changes made in engine state 0 or 1 are not marked. The empty engine answers 0, so without a
    // registered engine nothing is marked either.
    if (VL_links()->engineState() > 1) g_dirty = 1;
}

int PCO_save() {
    const char *path = QP_Settings.perco_file;
    // An empty path switches saving off, and PCO_loadPersistentCO does the same for loading.
    if (!path[0]) return 0;
    char temporary[SYS_PATH_SIZE];
    FILE *f = SYS_beginPrivateSave(path, temporary, sizeof temporary);
    if (!f) return 0;
    if (debugLevel() > 1) LOG_printStr(0, "Save QP_PERCO file %s\n", path);
    std::fputs("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<uQuillCo>\n", f);
    std::fprintf(f, "<!--Persistent Containers \"%sn\" with n:[0..%d] -->\n", "QP_PERCO_", PCO_COUNT - 1);
    std::fprintf(f, "<size>%d</size>\n<Values>\n", PCO_COUNT);
    // Every slot is written, a missing container as an empty string, because the file holds no
    // names and the loader takes the index from the position.
    for (int i = 0; i < PCO_COUNT; ++i) {
        char name[32], value[CO_VALUE_SIZE] = "";
        std::snprintf(name, sizeof name, "QP_PERCO_%d", i);
        if (CO_find(name)) CO_readValue(name, value);
        // '<' and '&' are escaped so that a value holding the tags reads back whole.
        char escaped[CO_VALUE_SIZE * 6 + 16] = "";
        if (std::strpbrk(value, "<&")) XML_escape(escaped, sizeof escaped, value);
        else STR_copy(escaped, value, sizeof escaped);
        std::fprintf(f, "<string>%s</string>\n", escaped);
    }
    std::fputs("</Values>\n</uQuillCo>\n", f);
    return SYS_endPrivateSave(f, temporary, path);
}

int PCO_saveIfDirty() {
    if (!g_dirty.load()) return 0;
    // PCO_save also returns 0 when no file is configured, so the mark then stays set.
    const int saved = PCO_save();
    // A failed save keeps the change marked: the next cycle tries again.
    if (saved) g_dirty = 0;
    return saved;
}

void PCO_loadPersistentCO() {
    const char *path = QP_Settings.perco_file;
    if (!path[0]) return;
    FILE *f = SYS_fopen(path, "r");
    if (!f) return;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    std::fclose(f);
    if (text.empty()) return;
    if (debugLevel() > 1) LOG_printStr(0, "Load QP_PERCO file %s\n", path);
    // The search for strings starts at this tag, so the XML header, comment and size before it are
    // not interpreted.
    size_t at = text.find("<Values>");
    if (at == std::string::npos) {
        LOG_error(0, "PCO_loadPersistentCO() failed,\n <Values> tag not found !\n", nullptr);
        LOG_error(0, "%s\n", text.c_str());
        return;
    }
    // item counts every string element, empty ones included: an empty string followed by one
    // holding 5 writes 5 to QP_PERCO_1.
    for (int item = 0;; ++item) {
        size_t open = text.find("<string>", at);
        if (open == std::string::npos) break;
        // 8 is the length of the opening tag, and the 9 below that of the closing one.
        open += 8;
        size_t close = text.find("</string>", open);
        // A string without its end tag stops the load; the values before it have already been
        // written.
        if (close == std::string::npos) break;
        at = close + 9;
        // An empty element writes nothing, so that container keeps what it holds, while the index
        // still moves on.
        if (close == open) continue;
        std::string value = text.substr(open, close - open);
        unsigned length = static_cast<unsigned>(value.size());
        // Unescaping works in place and updates length; the resize then cuts off the leftover
        // tail.
        XML_unescape(value.data(), &length);
        value.resize(length);
        char name[32];
        std::snprintf(name, sizeof name, "QP_PERCO_%d", item);
        CO_writeValue(name, value.c_str());
    }
}

// ---- Alarm configuration of a PLC value page -------------------------------------------------

int PSC_alarmStatusChanged(PSC_AlarmConfig *c) {
    if (!c || !c->name) return 0;
    char status[256];
    // 247 characters of the name plus the 7 of the suffix and the terminator make 255, so the
    // suffix is never cut off.
    std::snprintf(status, sizeof status, "%.247s.Status", c->name);
    if (!PPO_find(status)) return 0;
    const char *value = PPO_valuePtr(status);
    int v;
    // A missing, non-numeric or unchanged status counts as no change and leaves lastStatus alone.
    if (!value || std::sscanf(value, "%d", &v) != 1 || v == c->lastStatus) return 0;
    if (c->startLoading) c->startLoading(c->owner);
    // Stored before PSC_loadAlarmConfig fetches anything, so the same status does not trigger a
    // second load.
    c->lastStatus = v;
    return 1;
}

int PSC_loadAlarmConfig(PSC_AlarmConfig *c) {
    int changed = PSC_alarmStatusChanged(c);
    if (!changed) return 0;
    char query[300], reply[256] = "";
    std::snprintf(query, sizeof query, "plc?%.250sCfg", c->name);
    // Without a usable reply the old sizes stay, but the status change is still reported as 1.
    if (!c->fetch || !c->fetch(c->owner, query, reply, sizeof reply)) {
        LOG_error(0, "Failed to load alarm config!\n", "");
        return changed;
    }
    // Version; then block limit, overview size, history size, second count; one more field.
    long fields[5];
    // n counts the fields read so far, and only fields[0] to fields[n - 1] hold a value.
    int n = 0;
    const char *p = reply;
    for (; n < 5 && p;) {
        char *end = nullptr;
        fields[n] = std::strtol(p, &end, 10);
        if (end == p) break;
        // The version becomes major * 100 + minor: "1.2" gives 102 and "1.10" gives 110.
        if (n == 0 && *end == '.') fields[0] = fields[0] * 100 + std::strtol(end + 1, &end, 10);
        n++;
        // Whatever follows the number up to the next semicolon is skipped; without a semicolon p
        // becomes null and the loop ends.
        p = std::strchr(end, ';');
        if (p) p++;
    }
    // p is non-null here only if a semicolon followed the fifth number. "1.2;10;20;30;40;x" gives
    // 102, 10, 20, 30, 40 and n = 6.
    if (n == 5 && p) n++; // the sixth field is there (its text is not used)
    // n is tested first because fields[0] is uninitialised when nothing was parsed. "1.0" gives
    // 100 and is refused.
    const bool versionOk = n > 0 && fields[0] >= 101 && fields[0] <= 199;
    if (n > 0 && !versionOk) LOG_errorInt(int(fields[0]), "Alarming: Unsupported Version %d !\n", int(fields[0]));
    // A refused reply returns 0 before any size is stored, so the configuration is never half
    // updated.
    if (!versionOk || n < 6) {
        char status[256];
        std::snprintf(status, sizeof status, "%.247s.Status", c->name);
        LOG_error(0, "Failed to parse the response of /%s\n", status);
        LOG_error(0, "%s\n", reply);
        return 0;
    }
    // The order must follow the reply, as targets[i] takes fields[i + 1]; in the example above
    // blockLimit becomes 10 and secondCount 40.
    int32_t *targets[4] = {&c->blockLimit, &c->overviewSize, &c->historySize, &c->secondCount};
    for (int i = 0; i < 4; i++) {
        if (*targets[i] != int32_t(fields[i + 1])) changed = 1;
        *targets[i] = int32_t(fields[i + 1]);
    }
    return changed;
}
