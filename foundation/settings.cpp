#include "foundation/settings.h"

#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/platform_files.h"
#include "foundation/strings.h"
#include "foundation/xml_document.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

// Zero-initialised at load; the mark tells the defaults step it still has to clear it.
CFG_Settings QP_Settings;
CFG_Profile QP_Profile;

namespace {

constexpr const char *kRecord = "record";
constexpr int kPathSize = 260;
constexpr int kValueSize = 260; // converter output: at most 259 characters

XDOC_Document *g_doc = nullptr; // the settings document of the last successful read
char g_path[kPathSize];         // the settings file last read or written
std::atomic<uint32_t> g_background{0}; // bg_color parsed; a window's thread reads it

} // namespace

#define CFG_KEY(field, fmt, def)                                                                             \
    {                                                                                                        \
#field, &QP_Settings.field, static_cast < int>(sizeof QP_Settings.field), fmt, CFG_parseValue,       \
            CFG_formatValue, def, 0                                                                          \
    }
#define CFG_SECRET(field, def)                                                                               \
    {                                                                                                        \
#field, &QP_Settings.field, static_cast < int>(sizeof QP_Settings.field), "%s", CFG_parseValue,      \
            CFG_formatValue, def, 1                                                                          \
    }
#define CFG_NOTICE(field, def)                                                                               \
    {                                                                                                        \
#field, &QP_Settings.field, static_cast < int>(sizeof QP_Settings.field), kRecord, CFG_parseNotice,  \
            CFG_formatNotice, def, 0                                                                         \
    }

// The order is the order of the file's elements and of the log listing.
// Numbers use the formats of their 32-bit fields: older files wrote some with
// "%lu"/"%ld", which is the same text for every 32-bit value.
const CFG_Key CFG_keyTable[CFG_KEY_COUNT] = {
    CFG_KEY(version, "%d", "0"),
    CFG_KEY(start_page, "%s", "Local/Start.html"),
    CFG_KEY(log_file, "%s", "qplib_log.txt"),
    CFG_KEY(proxy_host, "%s", ""),
    CFG_KEY(proxy_port, "%d", "80"),
    CFG_KEY(proxy_user, "%s", ""),
    CFG_SECRET(proxy_pass, ""),
    CFG_KEY(http_user, "%s", ""),
    CFG_SECRET(http_pass, ""),
    CFG_KEY(ovt_user, "%s", ""),
    CFG_SECRET(ovt_pass, ""),
    CFG_KEY(prompt_url, "%d", "0"),
    CFG_KEY(full_redraw, "%d", "1"),
    CFG_KEY(debug_level, "%d", "0"),
    CFG_KEY(kiosk, "%d", "0"),
    CFG_KEY(keep_alive, "%d", "1"),
    CFG_KEY(httpd_enabled, "%d", "0"),
    CFG_KEY(http_port, "%d", "8085"),
    CFG_KEY(http_bind_ip, "%s", ""),
    CFG_KEY(sip, "%d", "1"),
    CFG_KEY(img_mem_max, "%u", "104857600"),
    CFG_KEY(temp_dir, "%s", "~qp~"),
    CFG_NOTICE(warn_btn, "1;5;!;1,1,50,50;255,128,64;0,0,0;"),
    CFG_KEY(remote_mode, "%d", "0"),
    CFG_KEY(teq_cache, "%d", "1"),
    CFG_NOTICE(loading_msg, "1;0;Loading...;0,0,0,0;0,0,0;0,0,0;"),
    CFG_KEY(show_selection, "%d", "0"),
    CFG_KEY(config_page, "%s", ""),
    CFG_KEY(config_file, "%s", ""),
    CFG_KEY(httpd_debug_level, "%d", "0"),
    CFG_KEY(boot_delay_sec, "%u", "0"),
    CFG_KEY(set_width, "%d", "0"),
    CFG_KEY(set_height, "%d", "0"),
    CFG_KEY(inactivity_to_sec, "%d", "0"),
    CFG_KEY(inactivity_pts_ms, "%d", "0"),
    CFG_KEY(tmz_en, "%d", "0"),
    CFG_KEY(mem_ramdisk_kb, "%u", "8196"),
    CFG_KEY(mem_heap1_kb, "%u", "10240"),
    CFG_KEY(mem_heap2_kb, "%u", "10240"),
    CFG_KEY(mem_heap3_kb, "%u", "40960"),
    CFG_KEY(mem_heap4_kb, "%u", "10240"),
    CFG_KEY(mem_lrheap_kb, "%u", "2048"),
    CFG_KEY(mem_utils_kb, "%u", "10240"),
    CFG_KEY(mfc_http_en, "%d", "3"),
    CFG_KEY(mfc_http_cache, "%d", "1"),
    CFG_KEY(http_version, "%d", "1"),
    CFG_KEY(shift_hotkeys_en, "%d", "0"),
    CFG_KEY(perco_file, "%s", "qplib_perco.xml"),
    CFG_KEY(storage_path, "%s", ""),
    CFG_KEY(built_in_dialog, "%d", "0"),
    CFG_KEY(scale_factor, "%f", "1.0"),
    CFG_KEY(export_en, "%d", "0"),
    CFG_KEY(export_path, "%s", ""),
    CFG_KEY(check_for_update, "%u", "0"),
    CFG_SECRET(cookie, ""),
    CFG_KEY(soc_contimeo_ms, "%d", "0"),
    CFG_KEY(soc_rcvtimeo_ms, "%d", "0"),
    CFG_KEY(soc_sndtimeo_ms, "%d", "0"),
    CFG_KEY(view_alignment, "%d", "0"),
    CFG_KEY(bg_color, "%s", ""),
    CFG_KEY(optimize_first_redraw, "%d", "1"),
    CFG_KEY(return_to_config_page_sec, "%d", "10"),
    CFG_KEY(storage_file_ext, "%s", ""),
    CFG_KEY(ovtagent_en, "%d", "0"),
    CFG_KEY(swipe_detection_delay_ms, "%u", "150"),
    CFG_KEY(svg_enabled, "%d", "1"),
    CFG_KEY(srv_code_page_file, "%s", ""),
    CFG_KEY(https_ca_file, "%s", ""),
    CFG_KEY(https_pin, "%s", ""),
    CFG_KEY(start_process_allow, "%s", ""),
    CFG_KEY(httpd_root, "%s", "www"),
    CFG_KEY(httpd_allow, "%s", "127.0.0.1;::1"),
    CFG_KEY(httpd_user, "%s", ""),
    CFG_SECRET(httpd_pass, ""),
    CFG_KEY(httpd_upload_en, "%d", "0"),
    CFG_KEY(httpd_upload_max_kb, "%u", "256"),
    CFG_KEY(audit_server_url, "%s", ""),
    CFG_KEY(audit_page_server_en, "%d", "0"),
    CFG_KEY(audit_max_items, "%d", "2000"),
    CFG_KEY(file_commander_root, "%s", ""),
    CFG_KEY(httpd_max_conns, "%d", "256"),
    CFG_KEY(ppo_stale_ms, "%d", "5000"),
    CFG_SECRET(cds3_login_key, ""),
};

#define CFG_PROFILE_KEY(field, fmt)                                                                          \
    {                                                                                                        \
#field, &QP_Profile.field, static_cast < int>(sizeof QP_Profile.field), fmt, CFG_parseValue,         \
            CFG_formatValue, nullptr, 0                                                                      \
    }

const CFG_Key CFG_profileTable[CFG_PROFILE_KEY_COUNT] = {
    CFG_PROFILE_KEY(version, "%d"), CFG_PROFILE_KEY(background_teq, "%s"), CFG_PROFILE_KEY(wnd_x, "%d"),
    CFG_PROFILE_KEY(wnd_y, "%d"),   CFG_PROFILE_KEY(wnd_w, "%d"),          CFG_PROFILE_KEY(wnd_h, "%d"),
    CFG_PROFILE_KEY(width, "%d"),   CFG_PROFILE_KEY(height, "%d"),
};

#undef CFG_KEY
#undef CFG_SECRET
#undef CFG_NOTICE
#undef CFG_PROFILE_KEY

namespace {

bool isText(const CFG_Key *k) {
    return std::strcmp(k->format, "%s") == 0;
}

// A 32-bit number as "%d", "%u" or "%x" read it (leading blanks, sign, digits;
// anything after the digits is ignored), but with the range checked: a value
// that does not fit 32 bits is not taken. 1 when a number was read.
bool readNumber(const char *text, int base, bool isSigned, uint32_t *out) {
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(text, &end, base);
    if (end == text || errno == ERANGE) return false;
    if (isSigned ? (v < INT32_MIN || v > INT32_MAX) && !(base == 16 && v >= 0 && v <= UINT32_MAX)
                 : (v < INT32_MIN || v > static_cast<long long>(UINT32_MAX)))
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// "%d" over part of a record text: 1 and the number, or 0 when none.
const char *readInt(const char *p, int32_t *out) {
    uint32_t v;
    if (!p || !readNumber(p, 10, true, &v)) return nullptr;
    *out = static_cast<int32_t>(v);
    char *end;
    std::strtoll(p, &end, 10);
    return end;
}

// n numbers "%d,%d,..." at p, each stored as it is read: what follows them, or null when one
// is missing.
const char *readInts(const char *p, int32_t *const *out, int n) {
    for (int i = 0; i < n && p; i++) {
        if (i > 0) {
            if (*p != ',') return nullptr;
            p++;
        }
        p = readInt(p, out[i]);
    }
    return p;
}

// ";%d,%d,%d" at p: the colour red | green << 8 | blue << 16 (low byte of each).
bool readColour(const char *p, uint32_t *colour) {
    if (!p || *p != ';') return false;
    int32_t c[3];
    int32_t *const parts[3] = {&c[0], &c[1], &c[2]};
    if (!readInts(p + 1, parts, 3)) return false;
    *colour = (static_cast<uint32_t>(c[0]) & 0xFF) | (static_cast<uint32_t>(c[1]) & 0xFF) << 8 |
              (static_cast<uint32_t>(c[2]) & 0xFF) << 16;
    return true;
}

// The page engine's colour-text reader (registered at start-up); without it no text is a colour.
std::atomic<int (*)(const char *, uint32_t *)> g_colourParser{nullptr};

bool parseBackground(const char *text, uint32_t *out) {
    int (*parse)(const char *, uint32_t *) = g_colourParser.load();
    return parse && text && *text && parse(text, out);
}

void appendSeparator(char *path, int size) {
    size_t n = std::strlen(path);
    if (n == 0 || n >= 259 || path[n - 1] == '\\' || path[n - 1] == '/') return;
    STR_append(path, "\\", size);
}

} // namespace

// ---- Converters ----------------------------------------------------------------------------------

int CFG_parseValue(const CFG_Key *key, const char *text) {
    if (!key || !text) return 0;
    if (isText(key)) {
        STR_copy(static_cast<char *>(key->value), text, key->size);
        return 1;
    }
    if (std::strcmp(key->format, "%f") == 0) {
        char *end = nullptr;
        float f = std::strtof(text, &end);
        if (end == text) return 0;
        *static_cast<float *>(key->value) = f;
        return 1;
    }
    bool isSigned = std::strcmp(key->format, "%d") == 0;
    const char *digits = text;
    int base = 10;
    if (text[0] == '0' && text[1] == 'x') {
        digits = text + 2;
        base = 16;
    }
    uint32_t v;
    if (key->size != 4 || !readNumber(digits, base, isSigned, &v)) return 0;
    std::memcpy(key->value, &v, 4);
    return 1;
}

int CFG_formatValue(const CFG_Key *key, char *out, int size) {
    if (!key || !out || size <= 0) return 0;
    if (isText(key)) {
        STR_copy(out, static_cast<const char *>(key->value), size);
        return static_cast<int>(std::strlen(out));
    }
    int n;
    if (std::strcmp(key->format, "%f") == 0) {
        n = std::snprintf(out, static_cast<size_t>(size), "%g",
                          static_cast<double>(*static_cast<const float *>(key->value)));
    } else if (std::strcmp(key->format, "%u") == 0) {
        n = std::snprintf(out, static_cast<size_t>(size), "%" PRIu32,
                          *static_cast<const uint32_t *>(key->value));
    } else {
        n = std::snprintf(out, static_cast<size_t>(size), "%" PRId32,
                          *static_cast<const int32_t *>(key->value));
    }
    return n < 0 ? 0 : (n < size ? n : size - 1);
}

int CFG_parseNoticeText(CFG_Notice *notice, const char *text) {
    if (!notice || !text) return 0;
    // The first two numbers stand at fixed places: enabled must be one character.
    int32_t v = 0;
    notice->enabled = readInt(text, &v) ? v : 0;
    if (std::strlen(text) < 2) return 0;
    v = 0;
    notice->second = readInt(text + 2, &v) ? v : 0;
    const char *p = std::strchr(text + 2, ';');
    if (!p) return 0;
    const char *q = std::strchr(p + 1, ';');
    if (!q) return 0;
    size_t len = static_cast<size_t>(q - (p + 1));
    if (len > sizeof notice->text - 1) len = sizeof notice->text - 1;
    std::memcpy(notice->text, p + 1, len);
    notice->text[len] = '\0';

    int32_t *const rect[4] = {&notice->x, &notice->y, &notice->width, &notice->height};
    const char *r = readInts(q + 1, rect, 4);
    if (!r || *r != ';') return 0;
    if (!readColour(r, &notice->colour1)) return 0;
    const char *s = std::strchr(r + 1, ';');
    if (!readColour(s, &notice->colour2)) return 0;
    return 1;
}

int CFG_formatNoticeText(const CFG_Notice *notice, char *out, int size) {
    if (!notice || !out || size <= 0) return 0;
    char text[sizeof notice->text];
    STR_copy(text, notice->text, sizeof text);
    auto byte = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    int n = std::snprintf(out, static_cast<size_t>(size), "%d;%d;%s;%d,%d,%d,%d;%d,%d,%d;%d,%d,%d;",
                          notice->enabled, notice->second, text, notice->x, notice->y, notice->width, notice->height,
                          byte(notice->colour1, 0), byte(notice->colour1, 8), byte(notice->colour1, 16),
                          byte(notice->colour2, 0), byte(notice->colour2, 8), byte(notice->colour2, 16));
    return n < 0 ? 0 : (n < size ? n : size - 1);
}

int CFG_parseNotice(const CFG_Key *key, const char *text) {
    return key ? CFG_parseNoticeText(static_cast<CFG_Notice *>(key->value), text) : 0;
}

int CFG_formatNotice(const CFG_Key *key, char *out, int size) {
    return key ? CFG_formatNoticeText(static_cast<const CFG_Notice *>(key->value), out, size) : 0;
}

// ---- Defaults ------------------------------------------------------------------------------------

namespace {
std::atomic<void (*)()> g_appliedHook{nullptr};
std::atomic<void (*)(int, int, int)> g_timeoutsHook{nullptr};

// The file names of the program that runs the engine (set before the first load).
struct FileNames {
    char settings[64] = "qplib.xml";
    char log[64] = "qplib_log.txt";
    char perco[64] = "qplib_perco.xml";
} g_names;

void applied() {
    if (auto hook = g_appliedHook.load()) hook();
}
} // namespace

void CFG_setAppliedHook(void (*hook)()) {
    g_appliedHook.store(hook);
}

void CFG_setTimeoutsHook(void (*hook)(int connectMs, int receiveMs, int sendMs)) {
    g_timeoutsHook.store(hook);
}

void CFG_setDefaults() {
    if (QP_Settings.mark != CFG_SETTINGS_MARK) {
        std::memset(&QP_Settings, 0, sizeof QP_Settings);
        QP_Settings.mark = CFG_SETTINGS_MARK;
    }
    for (const CFG_Key &k : CFG_keyTable)
        if (k.defaultText) k.parse(&k, k.defaultText);
    // A program that names its own files has its own defaults for the two file settings.
    STR_copy(QP_Settings.log_file, g_names.log, sizeof QP_Settings.log_file);
    STR_copy(QP_Settings.perco_file, g_names.perco, sizeof QP_Settings.perco_file);
    QP_Settings.statLevel = 0;
    QP_Settings.featureFlags = (QP_Settings.featureFlags | 0x800u | 0x4000u | 0x20000u) & ~0x40u;
    LOG_followSettings();
    applied();
}

// ---- Reading ---------------------------------------------------------------------------------------

namespace {
// A key of the table that the document does not hold: the file is saved again with every key.
bool documentLacksKeys(XDOC_Document *doc) {
    XDOC_Node *root = XDOC_root(doc);
    if (!root) return false;
    for (const CFG_Key &k : CFG_keyTable)
        if (!XDOC_findChild(root, k.name, 0)) return true;
    return false;
}
} // namespace

void CFG_applyTable(XDOC_Document *doc, const CFG_Key *table, int count) {
    XDOC_Node *root = XDOC_root(doc);
    if (!root || !table) return;
    char text[1024];
    for (int i = 0; i < count; i++) {
        const CFG_Key &k = table[i];
        XDOC_Node *n = XDOC_findChild(root, k.name, 0);
        if (!n) continue;
        if (XDOC_contentCount(n) > 0) {
            XDOC_itemText(&XDOC_contents(n)[0], text, sizeof text, 0);
            k.parse(&k, text);
        } else if (isText(&k)) {
            static_cast<char *>(k.value)[0] = '\0';
        }
    }
}

// Opens the settings document of a file: null when it is missing; a file that
// is there but does not parse is logged and kept aside (when asked) so that
// the defaults written after it do not destroy what the user had.
static XDOC_Document *openDocument(const char *path, const char *logName, bool keepAside) {
    FILE *f = SYS_fopenAbs(path, "rb");
    if (!f) return nullptr;
    std::fclose(f);
    XDOC_Document *doc = XDOC_load(path);
    if (doc && XDOC_state(doc) != 2 && XDOC_isValid(doc) && !doc->noElement) return doc;
    XDOC_free(doc);
    LOG_error(0, "Error: XML file \"%s\" is corrupt (or not a XML file)!\n", logName);
    if (keepAside) {
        char bad[kPathSize + 8];
        std::snprintf(bad, sizeof bad, "%s.bad", path);
        if (SYS_moveFile(path, bad)) LOG_printStr(1, "Corrupt settings file kept as \"%s\"\n", bad);
    }
    return nullptr;
}

int CFG_readFile(const char *fileName) {
    char path[kPathSize];
    SYS_makeAbsPath(path, fileName);
    if (!path[0]) return 0;
    STR_copy(g_path, path, sizeof g_path);
    XDOC_Document *doc = openDocument(path, path, true);
    if (!doc) return 0;
    XDOC_free(g_doc);
    g_doc = doc;
    return 1;
}

void CFG_applyFile() {
    if (!g_doc) return;
    CFG_applyTable(g_doc, CFG_keyTable, CFG_KEY_COUNT);
    CFG_Settings &s = QP_Settings;
    if (static_cast<uint32_t>(s.debug_level) > 0xFF) {
        s.statLevel = s.debug_level >> 8;
        s.debug_level &= 0xFF;
    }
    if (s.version < 133 && s.img_mem_max == 0x200000u) s.img_mem_max = 0x6400000u;
    if (s.version < 144 && s.teq_cache == 0) s.teq_cache = 1;
    appendSeparator(s.export_path, sizeof s.export_path);
    appendSeparator(s.storage_path, sizeof s.storage_path);
    if (s.warn_btn.x == 1 && s.warn_btn.y == 1 && s.warn_btn.width == 23 && s.warn_btn.height == 23) {
        s.warn_btn.width = 50;
        s.warn_btn.height = 50;
    }
    if (s.kiosk == 6 && !(s.scale_factor > 0.0f)) s.kiosk = 5;
    if (s.version <= 147) {
        const char *page = s.start_page[0] == '/' ? s.start_page + 1 : s.start_page;
        if (STR_equalNoCase(page, "start.html"))
            STR_copy(s.start_page, "Local/Start.html", sizeof s.start_page);
    }
    LOG_followSettings();
}

// ---- Values the host writes while the engine runs --------------------------------------------------

namespace {
// Recursive: the defaults step calls back into the engine, which may read a guarded value.
std::recursive_mutex &settingsLock() {
    static std::recursive_mutex *m = new std::recursive_mutex; // never destroyed: late threads use it
    return *m;
}
std::atomic<uint32_t> g_generation{1};
// A filled block or a guarded value set: readers on other threads take their copy anew.
void changed() {
    g_generation.fetch_add(1);
}
} // namespace

void CFG_readLocked(void (*copy)(const CFG_Settings &settings, void *out), void *out) {
    if (!copy) return;
    std::lock_guard<std::recursive_mutex> lock(settingsLock());
    copy(QP_Settings, out);
}

void CFG_writeLocked(void (*change)(CFG_Settings &settings, void *data), void *data) {
    if (!change) return;
    std::lock_guard<std::recursive_mutex> lock(settingsLock());
    change(QP_Settings, data);
    changed();
}

uint32_t CFG_generation() {
    return g_generation.load();
}
namespace {
// Credentials a login of this session put in place (an S7 or login-form login): the pair the
// settings held before, which a save writes instead, [0] the server's and [1] the proxy's.
struct StoredPair {
    bool session = false;
    char user[sizeof QP_Settings.http_user] = "";
    char pass[sizeof QP_Settings.http_pass] = "";
};
StoredPair g_stored[2];
int writeFileNow();

char *userOf(CFG_Settings &s, int proxy) { return proxy ? s.proxy_user : s.http_user; }
char *passOf(CFG_Settings &s, int proxy) { return proxy ? s.proxy_pass : s.http_pass; }

// Exchanges the session's pairs with the stored ones (twice gives back what was).
void swapSessionCredentials() {
    for (int proxy = 0; proxy < 2; ++proxy) {
        StoredPair &p = g_stored[proxy];
        if (!p.session) continue;
        std::swap_ranges(p.user, p.user + sizeof p.user, userOf(QP_Settings, proxy));
        std::swap_ranges(p.pass, p.pass + sizeof p.pass, passOf(QP_Settings, proxy));
    }
}
} // namespace

void CFG_setCredentials(int proxy, const char *user, const char *password) {
    std::lock_guard<std::recursive_mutex> lock(settingsLock());
    CFG_Settings &s = QP_Settings;
    g_stored[proxy ? 1 : 0].session = false;
    STR_copy(userOf(s, proxy), user ? user : "", sizeof s.http_user);
    STR_copy(passOf(s, proxy), password ? password : "", sizeof s.http_pass);
    changed();
}

void CFG_setSessionCredentials(int proxy, const char *user, const char *password) {
    std::lock_guard<std::recursive_mutex> lock(settingsLock());
    CFG_Settings &s = QP_Settings;
    StoredPair &p = g_stored[proxy ? 1 : 0];
    if (!p.session) {
        STR_copy(p.user, userOf(s, proxy), sizeof p.user);
        STR_copy(p.pass, passOf(s, proxy), sizeof p.pass);
        p.session = true;
    }
    STR_copy(userOf(s, proxy), user ? user : "", sizeof s.http_user);
    STR_copy(passOf(s, proxy), password ? password : "", sizeof s.http_pass);
    changed();
}

void CFG_endSessionServerLogin() {
    std::lock_guard<std::recursive_mutex> lock(settingsLock());
    StoredPair &p = g_stored[0];
    if (!p.session) return;
    STR_copy(QP_Settings.http_user, p.user, sizeof QP_Settings.http_user);
    STR_wipe(QP_Settings.http_pass, sizeof QP_Settings.http_pass);
    STR_copy(QP_Settings.http_pass, p.pass, sizeof QP_Settings.http_pass);
    STR_wipe(p.pass, sizeof p.pass);
    p = StoredPair{};
    changed();
}

void CFG_copyCredentials(int proxy, char *user, char *password) {
    std::lock_guard<std::recursive_mutex> lock(settingsLock());
    const CFG_Settings &s = QP_Settings;
    if (user) STR_copy(user, proxy ? s.proxy_user : s.http_user, sizeof s.http_user);
    if (password) STR_copy(password, proxy ? s.proxy_pass : s.http_pass, sizeof s.http_pass);
}

void CFG_setCookie(const char *cookie) {
    std::lock_guard<std::recursive_mutex> lock(settingsLock());
    STR_copy(QP_Settings.cookie, cookie ? cookie : "", sizeof QP_Settings.cookie);
    changed();
}

void CFG_copyCookie(char *out, int size) {
    if (!out || size <= 0) return;
    std::lock_guard<std::recursive_mutex> lock(settingsLock());
    STR_copy(out, QP_Settings.cookie, size);
}

void CFG_setWebServer(int enabled, int port) {
    std::lock_guard<std::recursive_mutex> lock(settingsLock());
    QP_Settings.httpd_enabled = enabled;
    QP_Settings.http_port = port;
    changed();
}

void CFG_setFileNames(const char *settings, const char *log, const char *perco) {
    std::lock_guard<std::recursive_mutex> lock(settingsLock());
    if (settings && settings[0]) STR_copy(g_names.settings, settings, sizeof g_names.settings);
    if (log && log[0]) STR_copy(g_names.log, log, sizeof g_names.log);
    if (perco && perco[0]) STR_copy(g_names.perco, perco, sizeof g_names.perco);
}

const char *CFG_fileName() {
    return g_names.settings;
}

int CFG_loadConfig() {
    if (!SYS_getWorkingDir()[0]) {
        char app[kPathSize];
        SYS_getAppPath(app, sizeof app);
        SYS_setWorkingDir(app);
    }
    const bool read = CFG_readFile(g_names.settings) != 0;
    bool lacksKeys = false;
    {
        // The block is reset and filled under one hold of the lock: a reader on another thread
        // (the web server) never sees the defaults alone, nor a text half written.
        std::lock_guard<std::recursive_mutex> lock(settingsLock());
        for (StoredPair &p : g_stored) p = StoredPair{}; // what the file holds is what is stored
        STR_copy(QP_Settings.log_file, g_names.log, sizeof QP_Settings.log_file);
        CFG_setDefaults();
        if (read) {
            lacksKeys = documentLacksKeys(g_doc);
            CFG_applyFile();
        }
        changed();
    }
    int result = 0;
    if (read) {
        // An older file gains the keys it lacked: one of an older version, and one saved by a
        // program that knew fewer keys (keys were added since version 148 was set).
        if (QP_Settings.version < CFG_FILE_VERSION || lacksKeys) CFG_writeFile();
        applied();
        result = 1;
    }
    auto timeout = [](int32_t ms) { return ms == 0 ? 10000 : ms; };
    if (auto hook = g_timeoutsHook.load())
        hook(timeout(QP_Settings.soc_contimeo_ms), timeout(QP_Settings.soc_rcvtimeo_ms),
             timeout(QP_Settings.soc_sndtimeo_ms));
    if (QP_Settings.debug_level > 1 && OEM_debugBoxLevel() == 0) OEM_setDebugBoxLevel(1);
    uint32_t background = 0;
    if (QP_Settings.bg_color[0] && !parseBackground(QP_Settings.bg_color, &background)) {
        std::lock_guard<std::recursive_mutex> lock(settingsLock());
        QP_Settings.bg_color[0] = '\0';
    }
    g_background = background;
    return result;
}

uint32_t CFG_backgroundColour() {
    return g_background;
}

void CFG_setColourParser(int (*parse)(const char *text, uint32_t *colour)) {
    g_colourParser.store(parse);
}

const char *CFG_filePath() {
    return g_path;
}

// ---- Writing ---------------------------------------------------------------------------------------

int CFG_writeFile() {
    // A session's login is never written: the file keeps the credentials it had.
    std::lock_guard<std::recursive_mutex> lock(settingsLock());
    swapSessionCredentials();
    const int written = writeFileNow();
    swapSessionCredentials();
    return written;
}

namespace {
int writeFileNow() {
    CFG_Settings &s = QP_Settings;
    // The file's form of "debug_level" is set in the block while the document is built.
    std::unique_lock<std::recursive_mutex> lock(settingsLock());
    s.version = CFG_FILE_VERSION;
    int32_t level = s.debug_level;
    if (s.statLevel != 0) s.debug_level = (s.debug_level & 0xFF) | (s.statLevel << 8);

    XDOC_Document *doc = XDOC_newDocument();
    if (!doc) {
        s.debug_level = level;
        return 0;
    }
    XDOC_setHeader(doc, XDOC_newHeader("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>"));
    XDOC_Node *root = XDOC_newNode(nullptr, "uQuill", 1);
    XDOC_setRoot(doc, root);
    XDOC_addComment(root, "Configuration file of the Quillpane", 0);
    char text[kValueSize];
    for (const CFG_Key &k : CFG_keyTable) {
        XDOC_Node *n = XDOC_newNode(root, k.name, 1);
        XDOC_addChild(root, n);
        n = XDOC_findChild(root, k.name, 0);
        if (!n) {
            std::fputs("Error, element not found!\r\n", stderr);
            continue;
        }
        k.print(&k, text, sizeof text);
        XDOC_addContent(n, text, 0);
    }
    s.debug_level = level;
    lock.unlock();
    XDOC_Format format;
    format.spaces = 1;
    format.indent = 2;
    format.compact = 1;
    XDOC_setFormat(doc, format);

    // Written whole or not at all, so a failed save never leaves a cut-off
    // settings file; readable by its owner only (it holds passwords).
    char path[kPathSize];
    SYS_makeAbsPath(path, g_names.settings);
    auto write = [](FILE *f, void *d) { return XDOC_write(static_cast<XDOC_Document *>(d), f, 1); };
    int ok = path[0] && SYS_replaceFile(path, 0600, write, doc) == 1;
    XDOC_free(doc);
    if (!ok) {
        LOG_error(0, "Failed to save config. file,\n \"%s\"\n", path);
        return 0;
    }
    STR_copy(g_path, path, sizeof g_path);
    return 1;
}
} // namespace

int CFG_save() {
    if (QP_Settings.debug_level > 0) LOG_printStr(0, "Save config file...\n", nullptr);
    return CFG_writeFile();
}

int CFG_promptSave() {
    return CFG_save();
}

// ---- Profile ---------------------------------------------------------------------------------------

void CFG_clearProfile() {
    std::memset(&QP_Profile, 0, sizeof QP_Profile);
}

XDOC_Document *CFG_loadProfile(const char *fileName) {
    char path[kPathSize];
    SYS_makeAbsPath(path, fileName);
    if (!path[0]) return nullptr;
    XDOC_Document *doc = openDocument(path, fileName, false);
    if (doc) XDOC_compact(doc);
    return doc;
}

void CFG_applyProfile(XDOC_Document *doc) {
    CFG_applyTable(doc, CFG_profileTable, CFG_PROFILE_KEY_COUNT);
}

// ---- Listing ---------------------------------------------------------------------------------------

void CFG_printSettings(const char *path) {
    LOG_printStr(0, "\nConfiguration File: \"%s\"\n\n", path ? path : "");
    char text[kValueSize];
    for (const CFG_Key &k : CFG_keyTable) {
        size_t len = std::strlen(k.name);
        LOG_printStr(0, len <= 5 ? "- %s\t\t\t: " : (len > 13 ? "- %s\t: " : "- %s\t\t: "), k.name);
        k.print(&k, text, sizeof text);
        // Passwords and the session cookie are never written to the log.
        if (k.secret && text[0]) STR_copy(text, "***", sizeof text);
        // Values that are addresses (start_page, config_page ...) may carry "user:pass@".
        char shown[kValueSize];
        if (std::strchr(text, '@')) {
            LOG_redactUrl(text, shown, sizeof shown);
            STR_copy(text, shown, sizeof text);
        }
        LOG_printStr(0, "\"%s\"\n", text);
    }
    LOG_printStr(0, "\n", nullptr);
}
