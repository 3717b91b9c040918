// Station list: reading, writing and the command containers.
#include "values/station_list.h"

#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/xml_reader.h"
#include "values/containers.h"
#include "values/links.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kFieldSize = 41; // a field name read from the file: at most 40 characters
// STN_save writes these fields by name and writeExtra passes over them, so none is written twice.
// swapStations and STN_clear work on these five alone.
constexpr const char *kMainFields[] = {"name", "href", "pwd", "uname", "upass"};

// Bounds the station numbers the commands accept. It is not the number in "QP_STATION_Nr":
// deleting or clearing stations leaves it as it is, and only STN_init puts it back to 0.
std::atomic<int> g_count{0}; // highest station number seen plus one

int debugLevel() {
    return QP_Settings.debug_level & 0xff;
}

// Station 2 and "href" give "QP_STATION.url[2].href". With a field of 40 characters and the
// longest int the name has 68 characters, so it fits the buffer.
std::string fieldName(int station, const char *field) {
    char name[96];
    std::snprintf(name, sizeof name, "QP_STATION.url[%d].%s", station, field);
    return name;
}

bool isSecretField(const char *field) {
    return std::strcmp(field, "pwd") == 0 || std::strcmp(field, "upass") == 0;
}

// The stored text of a station field (never through the readers, which hide passwords).
const char *fieldValue(int station, const char *field) {
    Container *c = CO_find(fieldName(station, field).c_str());
    return c ? c->value : "";
}

void setField(int station, const char *field, const char *value) {
    const std::string name = fieldName(station, field);
    CO_writeValue(name.c_str(), value);
    if (isSecretField(field)) CO_markSecret(name.c_str());
}

// Text without a number, or null, gives 0. Values beyond int are held at its limits, so
// "99999999999" becomes INT_MAX instead of wrapping to a number that could pass as a station.
int decimalInt(const char *text) {
    long long v = std::strtoll(text ? text : "", nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

void setNumber(const char *name, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    CO_store(name, text);
}

// A field name that can stand as an element name of the file.
bool isPlainField(const char *field) {
    // The name is written into a tag unescaped, so anything that could break the markup is refused
    // here. The casts keep bytes above 127 from reaching the character tests as negative values.
    if (!*field || std::strlen(field) > 40 || !std::isalpha(static_cast<unsigned char>(*field))) return false;
    for (const char *p = field; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_' && *p != '-' && *p != '.') return false;
    return true;
}

// ---- Reading ---------------------------------------------------------------------------------------
struct LoadState {
    FILE *file;
    // While a station is open this is also its number: the first one in the file fills url[0].
    int stations;    // closed so far
    bool inStation;
};

int nextByte(XR_Reader *r) {
    return std::fgetc(static_cast<LoadState *>(r->user)->file);
}

// The element name of a tag text (up to the first blank or '/'), at most 40 characters.
void tagName(const char *tag, char *out) {
    size_t n = std::strcspn(tag, " \t\r\n/");
    // A longer name is cut, not refused: of 45 characters the first 40 become the field name.
    if (n >= static_cast<size_t>(kFieldSize)) n = kFieldSize - 1;
    std::memcpy(out, tag, n);
    out[n] = 0;
}

void onStart(XR_Reader *r, const char *tag) {
    LoadState *s = static_cast<LoadState *>(r->user);
    // Either element opens a station. Text that comes while none is open is dropped by onText.
    if (!s->inStation && (std::strcmp(tag, "station") == 0 || std::strcmp(tag, "url") == 0)) s->inStation = true;
}

void onText(XR_Reader *r, const char *text) {
    LoadState *s = static_cast<LoadState *>(r->user);
    if (!s->inStation) return;
    char field[kFieldSize];
    tagName(r->tag, field);
    // Text directly inside the station element, such as the blanks between its fields, carries
    // that element's own name and is no field.
    if (!isPlainField(field) || std::strcmp(field, "station") == 0 || std::strcmp(field, "url") == 0) return;
    if (debugLevel() > 1) {
        LOG_printStr(0, " %s: ", field);
        LOG_printStr(0, "%s\n", isSecretField(field) ? "***" : text);
    }
    setField(s->stations, field, text);
    // Raised as soon as a field is stored: with two stations closed, a field of the third makes
    // the count 3, so number 2 becomes valid.
    STN_raiseCount(s->stations + 1);
}

void onEnd(XR_Reader *r, const char *tag) {
    LoadState *s = static_cast<LoadState *>(r->user);
    if (s->inStation && (std::strcmp(tag, "station") == 0 || std::strcmp(tag, "url") == 0)) {
        s->inStation = false;
        // The number moves on even when the station stored no field, so numbers follow the
        // positions in the file.
        ++s->stations;
    }
}

// ---- Writing ---------------------------------------------------------------------------------------
void writeValue(FILE *f, const char *field, const char *value) {
    char escaped[1024] = "";
    // In element text only '<' and '&' can start markup, so a value without them is written as it
    // stands.
    if (std::strpbrk(value, "<&")) XML_escape(escaped, sizeof escaped, value);
    else STR_copy(escaped, value, sizeof escaped);
    std::fprintf(f, "\t<%s>%s</%s>\r\n", field, escaped, field);
}

struct ExtraFields {
    FILE *file;
    std::string prefix; // "QP_STATION.url[i]."
};

int writeExtra(Container *record, void *data) {
    ExtraFields *x = static_cast<ExtraFields *>(data);
    // The prefix ends in "]." so that station 1 does not also collect the fields of station 12.
    if (std::strncmp(record->name, x->prefix.c_str(), x->prefix.size()) != 0) return 0;
    const char *field = record->name + x->prefix.size();
    for (const char *main : kMainFields)
        if (std::strcmp(field, main) == 0) return 0;
    if (record->value[0] && isPlainField(field)) writeValue(x->file, field, record->value);
    return 0;
}

// ---- Commands -----------------------------------------------------------------------------------
bool validStation(const char *text, int *station) {
    // The station is set only on success; callers leave theirs uninitialised and must test the
    // result first. With a count of 3, the numbers 0 to 2 pass, and an overlong number, held at
    // INT_MAX, fails.
    if (!text || !STR_isDigits(text)) return false;
    const int n = decimalInt(text);
    if (n < 0 || n >= g_count.load()) return false;
    *station = n;
    return true;
}

void swapStations(int a, int b) {
    for (const char *field : kMainFields) {
        std::string na = fieldName(a, field), nb = fieldName(b, field);
        if (!CO_find(na.c_str())) CO_store(na.c_str(), "");
        if (!CO_find(nb.c_str())) CO_store(nb.c_str(), "");
        // Both values are copied before either is stored, because the first store replaces text
        // the second still needs. The copies may be passwords, so they are zeroed afterwards.
        std::string va = CO_find(na.c_str())->value, vb = CO_find(nb.c_str())->value;
        CO_store(na.c_str(), vb.c_str());
        CO_store(nb.c_str(), va.c_str());
        if (isSecretField(field)) CO_markSecret(na.c_str()), CO_markSecret(nb.c_str());
        std::fill(va.begin(), va.end(), 0);
        std::fill(vb.begin(), vb.end(), 0);
    }
}

// The text is a sum of flags, carried out in the order save, clear, reload: "3" saves the list and
// then empties it, "6" empties it and reads the file again. Clearing must precede the reload,
// since STN_clear goes by the count that STN_init resets.
void onSave(Container *, const char *text) {
    const int flags = decimalInt(text);
    if (flags & 1) STN_save(STN_FILE_NAME, g_count.load());
    if (flags & 2) STN_clear();
    if (flags & 4) STN_init();
}

// The host part ("name[:port]") of a station address.
std::string hostOf(const char *href) {
    const char *p = std::strstr(href, "://");
    p = p ? p + 3 : href;
    // Whichever comes first decides. An '@' before any slash ends the user part, so
    // "user@panel:8080/a.htm" gives "panel:8080"; in "panel/a@b" it belongs to the path and the
    // host stays "panel".
    if (const char *at = std::strpbrk(p, "@/")) {
        if (*at == '@') p = at + 1;
    }
    return std::string(p, std::strcspn(p, "/?#"));
}

// Makes a station the one to log in to: its password goes out as a cookie and its user name and
// password become the credentials. An invalid number returns before the earlier logins are
// forgotten.
void onSet(Container *, const char *text) {
    int station;
    if (!validStation(text, &station)) return;
    VL_links()->forgetServerAuth();
    const std::string pwdName = fieldName(station, "pwd");
    if (Container *pwd = CO_find(pwdName.c_str())) {
        // The password becomes a cookie of the station's own host, never of every server.
        std::string value = pwd->value;
        for (char &c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // A ';' would end the cookie's value and a line break its header line, so they are taken
        // out: "ab;1" is sent as "AB1".
        value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return c == ';' || c == '\r' || c == '\n'; }),
                    value.end());
        const std::string host = hostOf(fieldValue(station, "href"));
        // A station without an address has no host to bind the cookie to, so none is set.
        if (!host.empty()) {
            std::string head = "Set-Cookie: pwd=" + value + "; Path=/\r\n";
            VL_links()->parseSetCookie(head.c_str(), host.c_str(), "/");
            std::fill(head.begin(), head.end(), 0);
        }
        std::fill(value.begin(), value.end(), 0);
    }
    const std::string uname = fieldName(station, "uname"), upass = fieldName(station, "upass");
    // One of the two is enough; the missing one is passed as empty text.
    if (CO_find(uname.c_str()) || CO_find(upass.c_str()))
        CFG_setCredentials(0, fieldValue(station, "uname"), fieldValue(station, "upass"));
}

// The slot stays, so later stations keep their numbers. STN_save leaves out a station with neither
// name nor address, and the gap closes when that file is next loaded.
void onDelete(Container *, const char *text) {
    int station;
    if (!validStation(text, &station)) return;
    setField(station, "name", "");
    setField(station, "href", "");
}

void onMove(const char *text, int step) {
    int station;
    if (!validStation(text, &station)) return;
    const int other = station + step;
    // The ends do not wrap: moving station 0 up gives -1 and changes nothing, so nothing is saved
    // either.
    if (other < 0 || other >= g_count.load()) return;
    swapStations(station, other);
    STN_save(STN_FILE_NAME, g_count.load());
}

void onUp(Container *, const char *text) {
    onMove(text, -1);
}
void onDown(Container *, const char *text) {
    onMove(text, 1);
}

void makeCommand(const char *name, const char *initial, CO_WriteHook hook) {
    CO_store(name, initial);
    CO_setWriteHook(name, hook, nullptr);
}

} // namespace

void STN_raiseCount(int count) {
    int now = g_count.load();
    // A failed exchange loads the current count into now, so the loop ends once this call or
    // another thread has brought it to at least count. The count is never lowered here.
    while (count > now && !g_count.compare_exchange_weak(now, count)) {
    }
}

int STN_init() {
    CO_store("QP_STATION_Nr", "0");
    // Loading can only raise the count, so it has to start from 0 or a shorter list would keep the
    // old bound.
    g_count = 0;
    const int n = STN_load(STN_FILE_NAME);
    LOG_printInt(0, "Load station list: %d\n", n);
    // When onSave runs STN_init again the hooks are already set, so the initial values ask for
    // nothing: 0 has no flag, and -1 is no valid station.
    makeCommand("QP_STATION_save", "0", onSave);
    makeCommand("QP_STATION_Set", "-1", onSet);
    makeCommand("QP_STATION_Del", "-1", onDelete);
    makeCommand("QP_STATION_Up", "", onUp);
    makeCommand("QP_STATION_Dw", "", onDown);
    return n;
}

int STN_load(const char *path) {
    FILE *f = path ? SYS_fopen(path, "rb") : nullptr;
    if (!f) return 0;
    LOG_printStr(0, "Open local file: %s\n", path);
    static XR_Reader reader; // engine thread; large, so not on the stack
    static char text[8192];
    // The callbacks reach this through the reader's user pointer, which is valid only until this
    // function returns.
    LoadState state{f, 0, false};
    XR_init(&reader);
    reader.user = &state;
    reader.next = nextByte;
    reader.text = text;
    reader.textCapacity = sizeof text;
    reader.onStart = onStart;
    reader.onText = onText;
    reader.onEnd = onEnd;
    XR_run(&reader);
    std::fclose(f);
    STR_wipe(text, sizeof text); // it held passwords
    // Counts closed stations only, whereas onText raises g_count as the fields arrive.
    setNumber("QP_STATION_Nr", state.stations);
    return state.stations;
}

int STN_save(const char *path, int count) {
    char temporary[SYS_PATH_SIZE];
    FILE *f = SYS_beginPrivateSave(path, temporary, sizeof temporary);
    if (!f) return -1;
    LOG_printStr(0, "Save local file: %s\n", STN_FILE_NAME);
    std::fputs("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n<stations>\r\n", f);
    int entries = 0;
    for (int i = 0; i < count; ++i) {
        const char *name = fieldValue(i, "name"), *href = fieldValue(i, "href");
        if (!*name && !*href) continue;
        // Counted before the noSave test: of three stations with one marked noSave, the file gets
        // two and the result is 3.
        ++entries;
        char noSave[64];
        std::snprintf(noSave, sizeof noSave, "QP_STATION_url[%d].noSave", i);
        Container *skip = CO_find(noSave);
        if (skip && std::strcmp(skip->value, "1") == 0) continue;
        std::fputs("<station>\r\n", f);
        writeValue(f, "name", name);
        writeValue(f, "href", href);
        // Name and address are written even when empty, these only when they hold something.
        for (const char *field : {"pwd", "uname", "upass"})
            if (*fieldValue(i, field)) writeValue(f, field, fieldValue(i, field));
        char prefix[64];
        std::snprintf(prefix, sizeof prefix, "QP_STATION.url[%d].", i);
        ExtraFields extra{f, prefix};
        CO_forEach(writeExtra, &extra);
        std::fputs("</station>\r\n", f);
    }
    std::fputs("</stations>", f);
    // "QP_STATION_Nr" changes only after the file is complete; a failed save leaves the old
    // number.
    if (!SYS_endPrivateSave(f, temporary, path)) return -1;
    setNumber("QP_STATION_Nr", entries);
    LOG_printInt(0, " Number of entries: %d\n", entries);
    return entries;
}

// Empties only containers that exist and creates none. The file and g_count stay as they are.
void STN_clear() {
    LOG_printStr(0, "Clear station list\n", nullptr);
    const int count = g_count.load();
    for (int i = 0; i < count; ++i)
        for (const char *field : kMainFields) {
            const std::string name = fieldName(i, field);
            if (CO_find(name.c_str())) CO_store(name.c_str(), "");
        }
    CO_store("QP_STATION_Nr", "0");
}

// A station without a "uid" container never matches, but an empty uid finds the first station
// whose container is empty.
int STN_findByUid(const char *uid) {
    if (!uid) return -1;
    const int count = g_count.load();
    for (int i = 0; i < count; ++i) {
        Container *c = CO_find(fieldName(i, "uid").c_str());
        if (c && std::strcmp(c->value, uid) == 0) return i;
    }
    return -1;
}

// The number the last load or save stored, not the bound for commands: after one of three stations
// is deleted and the list saved, this gives 2 while numbers 0 to 2 stay valid.
int STN_count() {
    Container *c = CO_find("QP_STATION_Nr");
    return c ? decimalInt(c->value) : 0;
}
