// The desktop's value table, its file and the function service.
#include "desktop/local_values.h"

#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "foundation/xml_reader.h"
#include "qplib.h"
#include "values/dataserv.h"
#include "values/sysvars.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Keeps a table of named text values, loaded from a file, and offers it to the engine's data
// server, together with ten parameter slots that work as a small call interface. Reads and writes
// enter through kServer and are sorted by name to a slot, the function service or the table. A
// caller writes the function name and arguments into slots, then reads "QPLib.GetFncResult", which
// runs the function and returns an XML reply. One mutex guards table and slots; it isn't
// recursive, so functions ending in Locked expect it held and the public ones take it themselves.
constexpr int kSlots = 10;
constexpr int kSlotSize = 256;

struct Entry {
    std::string name;
    char value[LDS_VALUE_SIZE];
};

// The map stores positions, not pointers, so growth of the vector doesn't upset it. Entries are
// only appended or cleared together with the map, which keeps each position valid.
struct Table {
    std::mutex mutex;
    bool initialised = false;
    std::vector<Entry> entries;                 // in insertion order
    std::unordered_map<std::string, size_t> by; // lower-case name -> index (the first one wins)
    char params[kSlots][kSlotSize] = {};
    int paramCount = 0;
} g;

// The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
// 127 can be as plain char.
std::string lowered(const char *name) {
    std::string s(name ? name : "");
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Under the mutex.
Entry *findLocked(const char *name) {
    // The pointer leads into the vector, so it is good only while the mutex is held and until the
    // next addLocked, which may move the entries.
    auto it = g.by.find(lowered(name));
    return it == g.by.end() ? nullptr : &g.entries[it->second];
}

// Returns 0 when the table is full. The name must not be null.
int addLocked(const char *value, const char *name) {
    if (static_cast<int>(g.entries.size()) >= LDS_MAX_ENTRIES) return 0;
    Entry e;
    e.name = name;
    STR_copy(e.value, value ? value : "", sizeof e.value);
    // The size before push_back is the new entry's index. For a name already present emplace
    // changes nothing, so a duplicate takes up room in the table but lookups still find the first.
    g.by.emplace(lowered(name), g.entries.size());
    g.entries.push_back(std::move(e));
    return 1;
}

bool addsNames() {
    return !SYS_isWebServerThread(); // a browser's reads must not grow the table
}

// "Param_" and one digit: the slot's index (the text after the digit is not read), -1 otherwise.
int paramIndex(const char *name) {
    // Two refusals differ: -2 means this is no slot name and the table may have it, -1 means a
    // slot number out of range. "Param_3x" gives 3, "Param_12" gives -1 and "Param_x" gives -2.
    if (std::strncmp(name, "Param_", 6) != 0 || !std::isdigit(static_cast<unsigned char>(name[6]))) return -2;
    char *end = nullptr;
    const long n = std::strtol(name + 6, &end, 10);
    return n >= 0 && n < kSlots ? static_cast<int>(n) : -1;
}

void clearParamsLocked() {
    std::memset(g.params, 0, sizeof g.params);
    g.paramCount = 0;
}

long paramNumber(const char *text) {
    // Reads leading digits only: "12ab" is 12, and text without a number is 0.
    return std::strtol(text, nullptr, 10);
}

// The caller holds the mutex and guarantees an index from 0 to 9; neither is checked here.
void setParam(int index, const char *text) {
    STR_copy(g.params[index], text ? text : "", kSlotSize);
}

// The size is ignored, so out must have room for LDS_VALUE_SIZE bytes.
int readServer(const char *name, char *out, int) {
    return LDS_readValue(out, name);
}
int readSizedServer(const char *name, char *out, int size) {
    return LDS_readNamed(name, out, size);
}
int writeServer(const char *name, const char *value, const char *peer) {
    return LDS_writeNamed(peer, value, name);
}
constexpr EXTDS_Server kServer = {readServer, readSizedServer, LDS_readValueRotating, writeServer};

} // namespace

void LDS_registerServer() {
    // The table is filled before the server is announced, so its first request finds it ready.
    LDS_initTables();
    // Every engine reset ("Clear All") clears heap 2 and starts the table again from its file.
    MU_setClearHook(2, LDS_initTables);
    EXTDS_setServer(&kServer);
}

void LDS_initTables() {
    {
        // The lock ends with this block because LDS_loadFile adds entries through LDS_add, which
        // locks again. Until the flag is set below, LDS_get and LDS_set return 0, while LDS_find
        // and LDS_add work.
        std::lock_guard<std::mutex> lock(g.mutex);
        g.entries.clear();
        g.by.clear();
        g.initialised = false;
    }
    LDS_loadFile(LDS_FILE_NAME);
    std::lock_guard<std::mutex> lock(g.mutex);
    clearParamsLocked();
    g.initialised = true;
}

void LDS_loadFile(const char *path) {
    char full[SYS_PATH_SIZE];
    SYS_makeAbsPath(full, path);
    FILE *f = full[0] ? std::fopen(full, "r") : nullptr;
    // A missing file is no error: the table just starts empty.
    if (!f) return;
    LOG_printStr(0, "Initialize PPO from file %s\n", path);
    std::vector<char> line(4096 + 2);
    bool first = true;
    for (int end = 0; !end;) {
        // The rest of a line longer than the buffer is dropped.
        size_t n = size_t(RES_readFileLine(line.data(), static_cast<int>(line.size()), f, &end, nullptr));
        char *text = line.data();
        const bool wasFirst = first;
        first = false;
        bool comment = true;
        if (wasFirst) {
            const auto *u = reinterpret_cast<const unsigned char *>(text);
            if (n >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
                // Skips the UTF-8 mark, which would otherwise hide a leading '#' or become part of
                // the first name.
                text += 3;
            } else if (n >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF))) {
                LOG_error(0, "UTF16 encoding not supported!\n %s", path);
                // Leaves the loop rather than the function, so the file is still closed.
                break;
            } else if (n >= 1 && (u[0] == 0xEF || u[0] == 0xFF || u[0] == 0xFE)) {
                comment = false; // a broken mark: the line is a value line as it stands
            }
        }
        if (!text[0]) continue;
        if (comment && text[0] == '#') continue;
        // The first '=' splits the line, so "A=b=c" stores "b=c" under "A"; blanks around it are
        // kept.
        char *eq = std::strchr(text, '=');
        if (!eq) continue;
        *eq = 0;
        // LDS_set would refuse here, since the table isn't marked initialised while it loads.
        LDS_add(eq + 1, text);
    }
    std::fclose(f);
    LOG_printInt(0, "Number of PPOs: %d\n", LDS_count());
}

// Looks up without ever adding a name. A null out just asks whether the name exists; otherwise it
// needs LDS_VALUE_SIZE bytes.
int LDS_find(const char *name, char *out) {
    if (!name) return 0;
    std::lock_guard<std::mutex> lock(g.mutex);
    const Entry *e = findLocked(name);
    if (!e) return 0;
    if (out) STR_copy(out, e->value, LDS_VALUE_SIZE);
    return 1;
}

int LDS_add(const char *value, const char *name) {
    if (!name) return 0;
    if ((LOG_level() & 0xFF) > 1) { // the web server's thread adds names too
        LOG_printStr(0, "Add PPO \"%s\" = ", name);
        LOG_printStr(0, "\"%s\"\n", value ? value : "");
    }
    std::lock_guard<std::mutex> lock(g.mutex);
    return addLocked(value, name);
}

int LDS_count() {
    std::lock_guard<std::mutex> lock(g.mutex);
    return static_cast<int>(g.entries.size());
}

int LDS_get(const char *name, char *out) {
    if (!name || !out) return 0;
    std::lock_guard<std::mutex> lock(g.mutex);
    if (!g.initialised) return 0;
    if (const Entry *e = findLocked(name)) {
        STR_copy(out, e->value, LDS_VALUE_SIZE);
        return 1;
    }
    // An unknown name reads as "0" and is normally added with that value. The 1 returned says that
    // out is filled, not that the name was stored.
    STR_copy(out, "0", LDS_VALUE_SIZE);
    if (addsNames()) addLocked("0", name);
    return 1;
}

int LDS_set(const char *name, const char *value) {
    if (!name) return 0;
    std::lock_guard<std::mutex> lock(g.mutex);
    if (!g.initialised) return 0;
    if (Entry *e = findLocked(name)) {
        // A null value leaves an existing entry as it is, while a new name gets an empty one.
        if (value) STR_copy(e->value, value, sizeof e->value);
        return 1;
    }
    addLocked(value ? value : "", name);
    return 1;
}

int LDS_readValue(char *out, const char *name) {
    if (!out || !name) return 0;
    if (std::strcmp(name, "QP_DisableTouch") == 0) std::snprintf(out, LDS_VALUE_SIZE, "%d", SV_touchDisabled());
    char value[LDS_VALUE_SIZE];
    const int r = LDS_get(name, value);
    if (r) STR_copy(out, value, LDS_VALUE_SIZE);
    return r;
}

int LDS_readNamed(const char *name, char *out, int size) {
    if (!name || !out || size <= 0) return 0;
    out[0] = 0;
    if (std::strcmp(name, "QP_DisableTouch") == 0) std::snprintf(out, static_cast<size_t>(size), "%d", SV_touchDisabled());
    const int index = paramIndex(name);
    // A slot number out of range stops here, so it never turns into a table name.
    if (index == -1) return 0;
    if (index >= 0) {
        std::lock_guard<std::mutex> lock(g.mutex);
        STR_copy(out, g.params[index], size);
        return 1;
    }
    // Reading this name runs the function described by the slots, so each read repeats its
    // effects. The mutex must be free at this point.
    if (std::strcmp(name, "QPLib.GetFncResult") == 0) return QPLib_getFncResult(out, size);
    // LDS_get may write up to LDS_VALUE_SIZE bytes and out may be smaller, hence the detour
    // through a local buffer.
    char value[LDS_VALUE_SIZE];
    const int r = LDS_get(name, value);
    if (r) STR_copy(out, value, size);
    return r;
}

// Only writes that carry a peer reach the slots; with a null peer even "Param_3" is an ordinary
// table name.
int LDS_writeNamed(const char *peer, const char *value, const char *name) {
    if (!name) return 0;
    if (!value) value = "";
    // "QP_DisableTouch" from the machine itself also switches touch input (the engine's data
    // server did that already); the table keeps the value either way.
    const int index = peer ? paramIndex(name) : -2;
    if (index == -1) return 0;
    if (index >= 0) {
        std::lock_guard<std::mutex> lock(g.mutex);
        // Writing slot 0, the function name, begins a new call and wipes the old arguments, so it
        // has to come first.
        if (index == 0) clearParamsLocked();
        // The count is the highest slot written plus one, not the number of writes: slots 0, 2 and
        // 3 give 4.
        if (g.paramCount < index + 1) g.paramCount = index + 1;
        // 255 characters fit beside the terminator; longer values are refused, not cut.
        if (std::strlen(value) >= kSlotSize) return 0;
        setParam(index, value);
        return 1;
    }
    return LDS_set(name, value);
}

char *LDS_readValueRotating(const char *name) {
    // Per thread: a web read never overwrites the engine thread's two answers.
    thread_local char buffers[2][LDS_VALUE_SIZE];
    thread_local int next = 0;
    // Two buffers take turns, so two answers can be used side by side; a third call on the same
    // thread overwrites the first. The caller must not free them.
    char *out = buffers[next];
    next ^= 1;
    out[0] = 0;
    if (!name) return out;
    if (!LDS_find(name, out)) {
        out[0] = 0;
        LDS_readValue(out, name);
    }
    return out;
}

// ---- The function service ------------------------------------------------------------------------

int QPLib_callFunction() {
    // Slot 0 names the function and slots 2 and 3 hold its arguments. They are copied under the
    // lock and the work runs without it, so other threads can use the table meanwhile.
    char fn[kSlotSize], a[kSlotSize], b[kSlotSize], callerResult[kSlotSize];
    int count;
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        // Slot 5 counts as given only when the count reached 6; otherwise it starts as "0".
        if (g.paramCount < 6) setParam(5, "0");
        STR_copy(fn, g.params[0], sizeof fn);
        STR_copy(a, g.params[2], sizeof a);
        STR_copy(b, g.params[3], sizeof b);
        STR_copy(callerResult, g.params[5], sizeof callerResult);
        count = g.paramCount;
    }
    char result[kSlotSize] = "";
    int pairs = 1;
    auto number = [&](long v) { std::snprintf(result, sizeof result, "%ld", v); };
    std::string extraName, extraValue; // a second pair
    if (std::strcmp(fn, "LoadURL") == 0) {
        if (!b[0])
            QPL_urlJump(a);
        else
            QPL_write(b, a, 7); // a URL jump into that target
        STR_copy(result, "1", sizeof result);
    } else if (std::strcmp(fn, "LoadTEQ") == 0) {
        QPL_viewJump(a);
        STR_copy(result, "1", sizeof result);
    } else if (std::strcmp(fn, "WriteContainer") == 0) {
        const int r = QPL_write(a, b, 5);
        number(r);
        // A count of 6 means that slot 5 was the last one written. Its text becomes the name of a
        // second pair, whose value is the container read back after the write.
        if (count == 6) {
            char after[kSlotSize] = "";
            QPL_read(a, after, sizeof after, 5);
            extraName = callerResult;
            extraValue = after;
            pairs = 2;
        }
    } else if (std::strcmp(fn, "ReadContainer") == 0) {
        char value[kSlotSize] = "";
        QPL_read(a, value, sizeof value, 5);
        // A value of 255 characters fills the buffer and may have been cut, so the result stays
        // empty instead.
        if (std::strlen(value) < kSlotSize - 1) STR_copy(result, value, sizeof result);
    } else if (std::strcmp(fn, "ping") == 0) {
        number(SV_ping(a));
        if (std::strncmp(b, "RT0.", 4) == 0) {
            extraName = b;
            extraValue = "1";
            pairs = 2;
        }
    } else if (std::strcmp(fn, "mult") == 0) {
        number(paramNumber(a) * paramNumber(b));
    } else if (std::strcmp(fn, "add") == 0) {
        number(paramNumber(a) + paramNumber(b));
    } else {
        return 0;
    }
    std::lock_guard<std::mutex> lock(g.mutex);
    // The result replaces the caller's slot 5, while slot 4 stays as written and serves as the
    // result's name. A second pair goes to slots 6 and 7.
    setParam(5, result);
    if (pairs == 2) {
        setParam(6, extraName.c_str());
        setParam(7, extraValue.c_str());
    }
    return pairs;
}

int QPLib_getFncResult(char *out, int size) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        // Nothing has been written to the slots, so there is no call to run and no message to
        // print.
        if (g.paramCount == 0) return 0;
    }
    const int pairs = QPLib_callFunction();
    if (pairs < 1) {
        char fn[kSlotSize];
        {
            std::lock_guard<std::mutex> lock(g.mutex);
            STR_copy(fn, g.params[0], sizeof fn);
        }
        std::printf("QPLib: Unsupported function [%s]\n", fn);
        std::fflush(stdout);
        return 0;
    }
    // Keeps the slot numbers below in range: two pairs give 8 and pass, three would give 10 and
    // are refused.
    if (4 + 2 * pairs >= 10) return 0;
    std::string doc = "<body><version>1.0</version><client>Quillpane</client><client_ver>1.0</client_ver>"
                      "<file_name>Result</file_name><action>Write</action><item_list_size>" +
                      std::to_string(pairs) + "</item_list_size>\r\n<item_list>";
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        // Pair 0 is slots 4 and 5, pair 1 is slots 6 and 7. They are read again under the lock
        // because QPLib_callFunction released it.
        for (int k = 0; k < pairs; ++k) {
            std::string item = "<i><n>";
            XML_escapeTo(item, g.params[4 + 2 * k], XML_ESC_REPLY);
            item += "</n><v>";
            XML_escapeTo(item, g.params[5 + 2 * k], XML_ESC_REPLY);
            item += "</v></i>";
            // The closing text must still fit: a pair that would not is left out with the rest.
            if (doc.size() + item.size() + 41 >= static_cast<size_t>(LDS_RESULT_SIZE)) break;
            doc += item;
        }
    }
    doc += "</item_list></body>";
    // A reply that doesn't fit with its terminator is refused whole, since cut XML would be
    // unreadable; out is then the empty string set at the start.
    if (static_cast<int>(doc.size()) >= size) return 0;
    STR_copy(out, doc.c_str(), size);
    return 1;
}
