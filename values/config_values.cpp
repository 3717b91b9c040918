// Configuration values: items, control variables, the file, the countdown.
#include "values/config_values.h"

#include "foundation/engine_lock.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/platform_net.h"
#include "foundation/platform_system.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/version.h"
#include "values/containers.h"
#include "values/links.h"
#include "values/station_list.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

#include <arpa/inet.h>

namespace {

// Both spellings have the same length, so "QP_Config.Save" and "QP_Config_Save" lead to the same
// key.
constexpr int kPrefixLength = 10; // "QP_Config." or "QP_Config_"
constexpr const char *kDefaultFile = "qp_config.ini";

// The item and its two texts are separate heap 2 blocks that are not freed one by one. A value is
// overwritten in place and its buffer never grows, which matters because CONF_readValue hands out
// pointers to it.
struct Item {
    char *name;  // the full name as first given
    char *value; // size + 1 bytes
    unsigned size;
    Item *next;
};

// The list lives in heap 2; the head is dropped whenever the heap is (CONF_load).
Item *g_head = nullptr;
// Appending at the tail keeps the items, and so the lines of the saved file, in the order in which
// they were first added.
Item *g_tail = nullptr;

// State 1 lets values in without marking them as modified, reading adapter texts or reloading the
// page; those effects need state 2.
std::atomic<int> g_state{0}; // 0 not loaded, 1 loading, 2 loaded
// g_ethChanged asks for the adapter selection to be applied, g_credentials lets user names and
// passwords through to the settings block, and g_boot is set until the first CONF_load ends. They
// start at 1 so that the first load may do all of this.
int g_modified = 0, g_ethChanged = 1, g_credentials = 1, g_boot = 1;
// g_save and g_reload are requests that CONF_service carries out later; g_counter is lowered by
// CONF_checkStartUrl.
int g_ready = 0, g_counter = 0, g_startTimeout = 10, g_save = 0, g_reload = 0, g_error = 0, g_isFirstPage = 0;
int g_refreshPeriod = 30;
char g_longPress[257] = "";
// There is one buffer for all these answers, so an answer is good only until the next such read.
// Callers that need it longer have to copy it.
char g_shared[256]; // control-variable answers

// The key of a configuration name: the text after the prefix and its separator; null when
// the name is too short or has no separator there (such a name is no configuration name).
const char *keyOf(const char *name) {
    if (!name || std::strncmp(name, "QP_Config", 9) != 0) return nullptr;
    // Requires at least one character after the separator, so a key is never empty.
    if (std::strlen(name) <= static_cast<size_t>(kPrefixLength)) return nullptr;
    if (name[9] != '.' && name[9] != '_') return nullptr;
    return name + kPrefixLength;
}

bool keyIs(const char *key, const char *word) {
    return STR_equalNoCase(key, word) != 0;
}

// CONF_readValue uses this to mask answers, and applyWrite to tell a password from a user name.
bool isSecretKey(const char *key) {
    return keyIs(key, "WWW_pass") || keyIs(key, "Proxy_pass") || keyIs(key, "S7_pass");
}

// Fixes the capacity when an item is created. Longer text is cut on storing, so a new key with
// long values needs its size here.
unsigned itemSize(const char *key) {
    if (keyIs(key, "Start.URL") || keyIs(key, "StartScriptOnLongPress")) return 256;
    if (keyIs(key, "WWW_user") || keyIs(key, "WWW_pass") || keyIs(key, "Proxy_user") || keyIs(key, "Proxy_pass"))
        return 40;
    return 32;
}

// Compares keys without regard to case or to which separator the name was given with. This relies
// on names in the list having passed keyOf or being literals that would.
Item *findItem(const char *key) {
    for (Item *i = g_head; i; i = i->next)
        if (keyIs(keyOf(i->name), key)) return i;
    return nullptr;
}

// Does not look for an existing item with the same key; callers do that first, or start from an
// empty list as CONF_load does.
Item *addItem(const char *name, const char *value, unsigned size) {
    Item *item = static_cast<Item *>(MU_allocHeap2(sizeof(Item)));
    const size_t nameLength = std::strlen(name);
    char *nameCopy = item ? static_cast<char *>(MU_allocHeap2(nameLength + 1)) : nullptr;
    char *valueBuffer = nameCopy ? static_cast<char *>(MU_allocHeap2(size + 1)) : nullptr;
    // Nothing is linked before all three allocations have succeeded, so a full heap leaves the
    // list as it was.
    if (!valueBuffer) return nullptr;
    std::memcpy(nameCopy, name, nameLength + 1);
    STR_copy(valueBuffer, value ? value : "", static_cast<int>(size + 1));
    item->name = nameCopy;
    item->value = valueBuffer;
    item->size = size;
    if (g_tail) g_tail->next = item;
    else g_head = item;
    g_tail = item;
    return item;
}

// Points to the live buffer, so it is to be used under the engine lock. Unlike CONF_readValue it
// does not create a missing item.
const char *itemText(const char *key) {
    Item *i = findItem(key);
    return i ? i->value : nullptr;
}

// Lenient counterpart of readDecimal: text without a number gives 0, trailing characters are
// ignored, and values beyond int are clamped, so "9999999999" gives 2147483647.
int decimalInt(const char *text) {
    long long v = std::strtoll(text ? text : "", nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// Whole decimal number (optional sign, digits, nothing after); false for anything else.
bool readDecimal(const char *text, long long *out) {
    if (!text || !*text) return false;
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an older error would otherwise
    // reject a good number.
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || *end || errno) return false;
    *out = v;
    return true;
}

bool isDottedQuad(const char *text) {
    in_addr address{};
    return text && inet_pton(AF_INET, text, &address) == 1;
}

// Chooses the separator for CONF_loadFile and CONF_save alike, so a saved file can be read back.
bool isCsvPath(const char *path) {
    return STR_endsWithNoCase(path, ".csv") != nullptr;
}

void ensureFileName() {
    if (!QP_Settings.config_file[0]) STR_copy(QP_Settings.config_file, kDefaultFile, sizeof QP_Settings.config_file);
}

void markModified(const char *name) {
    // Only the dotted spelling counts as a change, because CONF_save writes only those names.
    if (VL_links()->engineState() <= 1 || !STR_startsWith("QP_Config.", name)) return;
    g_modified = 1;
    // A match at the very start of the name means an Ethernet item, so CONF_service applies the
    // selection in its next cycle.
    if (STR_findNoCase(name, "QP_Config.Eth") == name) g_ethChanged = 1;
}

// The settings block takes user and password as a pair, so the present pair is fetched, one half
// replaced and both are set again. The local password copy is wiped afterwards.
void setCredential(int proxy, bool password, const char *value) {
    char user[40], pass[40];
    CFG_copyCredentials(proxy, user, pass);
    if (password) STR_copy(pass, value, sizeof pass);
    else STR_copy(user, value, sizeof user);
    CFG_setCredentials(proxy, user, pass);
    STR_wipe(pass, sizeof pass);
}

// Reads the adapter at a position and writes its texts into the Ethernet items.
void readAdapterItems(int index) {
    // Runs inside CONF_onWrite and calls it again, so the engine lock must be one that its owner
    // can take twice. It is used only in state 2; during a load it would overwrite Ethernet values
    // already taken from the file.
    NET_Adapter adapter{};
    NET_readAdapter(&adapter, index);
    char number[16];
    CONF_onWrite("QP_Config.Eth.IP", adapter.ip);
    CONF_onWrite("QP_Config.Eth.Subnet", adapter.mask);
    CONF_onWrite("QP_Config.Eth.Gateway", adapter.gateway);
    CONF_onWrite("QP_Config.Eth.DNS1", "");
    CONF_onWrite("QP_Config.Eth.DNS2", "");
    std::snprintf(number, sizeof number, "%d", adapter.dhcp);
    CONF_onWrite("QP_Config.Eth.DHCP", number);
    NET_selectAdapter(index);
}

void applyEthSelection() {
    if (g_state != 2 || !g_ethChanged) return;
    const char *iface = itemText("Eth.Iface");
    const char *ip = itemText("Eth.IP");
    if (iface && ip && *ip && itemText("Eth.Subnet") && itemText("Eth.Gateway")) {
        // Only a whole number from 0 to 9 selects an adapter.
        long long n;
        if (readDecimal(iface, &n) && n >= 0 && n <= 9) NET_selectAdapter(static_cast<int>(n));
    }
    // Cleared even if the items were incomplete, so the attempt is not repeated until an Ethernet
    // item changes again.
    g_ethChanged = 0;
}

void applyEth() {
    if (g_state == 2) {
        const char *ip = itemText("Eth.IP"), *mask = itemText("Eth.Subnet"), *gateway = itemText("Eth.Gateway");
        if (ip && mask && gateway) {
            // Only dotted quads reach the adapter record; anything else leaves it as it was.
            if (isDottedQuad(ip) && isDottedQuad(mask) && isDottedQuad(gateway)) {
                const char *dhcp = itemText("Eth.DHCP");
                // Without a DHCP item the adapter's present setting is passed on unchanged.
                NET_setAddress(ip, mask, gateway, dhcp ? decimalInt(dhcp) : NET_copyAdapter().dhcp);
            } else {
                LOG_printStr(0, "Eth.Apply: not an IPv4 address (%s)\n", ip);
            }
        }
    }
    g_ethChanged = 0;
}

// The answer of a control variable (in g_shared), or null when the key is none.
const char *readControl(const char *key) {
    // Formats into the shared buffer and returns it, so each numeric answer replaces the one
    // before.
    auto number = [](int v) {
        std::snprintf(g_shared, sizeof g_shared, "%d", v);
        return g_shared;
    };
    if (keyIs(key, "Counter")) return number(g_counter);
    if (keyIs(key, "Save")) return number(g_save);
    if (keyIs(key, "Reload")) return number(g_reload);
    if (keyIs(key, "Error")) return number(g_error);
    if (keyIs(key, "Modified")) return number(g_modified);
    if (keyIs(key, "IsFirstPage")) return number(g_isFirstPage);
    if (keyIs(key, "ReturnToConfigInSec")) return number(QP_Settings.return_to_config_page_sec);
    if (keyIs(key, "StartScriptOnLongPress")) return STR_copy(g_shared, g_longPress, sizeof g_shared);
    // The setting is kept in seconds and answered in minutes: 3600 reads as 60.
    if (keyIs(key, "CheckForUpdateMin")) return number(static_cast<int>(QP_Settings.check_for_update / 60));
    if (keyIs(key, "LCD.Brightness")) return number(SYS_getBrightness());
    if (keyIs(key, "Eth.Name")) return STR_copy(g_shared, NET_copyAdapter().name, sizeof g_shared);
    if (keyIs(key, "Eth.MAC")) return STR_copy(g_shared, NET_copyAdapter().macText, sizeof g_shared);
    if (keyIs(key, "Eth.Desc")) return STR_copy(g_shared, NET_copyAdapter().description, sizeof g_shared);
    if (keyIs(key, "Eth.RefreshTimeSec")) return number(g_refreshPeriod);
    if (keyIs(key, "NetworkFile")) return STR_copy(g_shared, "", sizeof g_shared);
    return nullptr;
}

// Store goes on to the item list. Done and Drop both end the write there and report it as handled;
// Drop marks a refused value, whose item keeps its old text.
enum class Next { Store, Done, Drop };

// Control variables and keys with an effect; whether the value is then stored as an item.
Next applyWrite(const char *key, const char *value) {
    // Converted once for all keys; text that is no number acts as 0.
    const int v = decimalInt(value);
    if (keyIs(key, "Ready")) {
        CONF_setReady(v);
        if (v == 1) {
            // Opens the way for credential writes again, which CONF_load closes at its end.
            g_credentials = 1;
            return Next::Done;
        }
        return Next::Store;
    }
    if (keyIs(key, "Counter")) g_counter = v;
    else if (keyIs(key, "Save")) {
        g_save = v;
        // A value above 1 makes CONF_service save even if nothing has changed; with 1 it saves
        // only after a modification.
        if (v > 1) g_modified = 1, g_credentials = 1;
    } else if (keyIs(key, "Reload")) g_reload = v;
    else if (keyIs(key, "Error")) g_error = v;
    else if (keyIs(key, "Modified") || keyIs(key, "Eth.Name") || keyIs(key, "Eth.MAC") || keyIs(key, "Eth.Desc"))
        return Next::Done;
    else if (keyIs(key, "IsFirstPage")) {
        g_isFirstPage = v;
        if (v != 0) CO_clearSessionSlots();
    } else if (keyIs(key, "LoadFile")) CONF_loadFile(value);
    else if (keyIs(key, "Eth.RefreshTimeSec")) {
        g_refreshPeriod = v;
        NET_setRefreshPeriod(v);
    } else if (keyIs(key, "Eth.Apply")) applyEth();
    else if (keyIs(key, "Eth.WriteToFile")) LOG_printStr(0, "Error: QP_Config_Eth.WriteToFile not supported\n", nullptr);
    else if (keyIs(key, "Start.Timeout")) {
        long long n;
        // Refused text leaves both the timeout and its item alone. An accepted value takes effect
        // when CONF_setReady next starts the countdown.
        if (!readDecimal(value, &n) || n < 0 || n > INT_MAX) return Next::Drop;
        g_startTimeout = static_cast<int>(n);
    } else if (keyIs(key, "AutoScaleEn")) {
        if (v == 1) {
            QP_Settings.scale_factor = 0;
            if (QP_Settings.kiosk == 6) CFG_setLocked(&CFG_Settings::kiosk, 5);
            if (QP_Settings.view_alignment == 0) CFG_setLocked(&CFG_Settings::view_alignment, 4);
        } else {
            QP_Settings.scale_factor = 1;
        }
        // The view is reloaded only once loading is complete; before that the factor is merely
        // passed on.
        if (g_state == 2)
            VL_links()->setScaleAndReload(QP_Settings.scale_factor);
        else
            VL_links()->setScale(QP_Settings.scale_factor, 0);
    } else if (keyIs(key, "ScaleFactor") || keyIs(key, "AutoScale")) {
        QP_Settings.scale_factor = static_cast<float>(v);
        if (v <= 0 && QP_Settings.kiosk == 6) CFG_setLocked(&CFG_Settings::kiosk, 5);
        if (v == 0 && QP_Settings.view_alignment == 0) CFG_setLocked(&CFG_Settings::view_alignment, 4);
    } else if (keyIs(key, "ReturnToConfigInSec")) {
        // A negative number leaves the setting alone, though its text is still stored as the item.
        if (v >= 0) QP_Settings.return_to_config_page_sec = v;
    } else if (keyIs(key, "StartScriptOnLongPress")) {
        STR_copy(g_longPress, value, sizeof g_longPress);
    } else if (keyIs(key, "CheckForUpdateMin")) {
        if (v >= 0) QP_Settings.check_for_update = static_cast<uint32_t>(v) * 60u;
    } else if (keyIs(key, "BackgroundColor")) {
        // Text that is no colour empties the setting, so the previous colour does not linger.
        uint32_t colour = 0;
        if (VL_links()->parseColour(value, &colour)) STR_copy(QP_Settings.bg_color, value, sizeof QP_Settings.bg_color);
        else QP_Settings.bg_color[0] = 0;
        VL_links()->requestFullRedraw();
    } else if (keyIs(key, "WWW_user") || keyIs(key, "WWW_pass") || keyIs(key, "Proxy_user") || keyIs(key, "Proxy_pass")) {
        // While g_credentials is 0 the value goes only into the item, and the pair in the settings
        // block stays as it is.
        if (g_credentials) setCredential(keyIs(key, "Proxy_user") || keyIs(key, "Proxy_pass"), isSecretKey(key), value);
    } else if (keyIs(key, "LCD.Brightness")) {
        SYS_setBrightness(v);
    } else if (keyIs(key, "Eth.Iface")) {
        // The adapter's texts are written as items first; the selection's own item follows.
        if (g_state == 2) readAdapterItems(v);
    }
    return Next::Store;
}

// Loads (when allowed) before the first use; false when the module stays unloaded.
bool ensureLoaded() {
    if (g_state != 0) return true;
    // A file name that is set while nothing is loaded means that CONF_load has yet to be called,
    // so reads and writes are turned away until then. Without a name the default file is loaded on
    // the spot.
    if (QP_Settings.config_file[0]) return false;
    ensureFileName();
    CONF_load();
    return g_state != 0;
}

} // namespace

const char *CONF_readValue(const char *name) {
    const char *key = keyOf(name);
    if (!key) return nullptr;
    ENG_Guard lock;
    if (!ensureLoaded()) return nullptr;
    // Control variables are asked first. Some of them are stored as items too, and an item would
    // give the text last written rather than the current state.
    if (const char *control = readControl(key)) return control;
    // Reading an unknown name creates an empty item without marking a modification, so the name
    // can appear in the next saved file.
    Item *item = findItem(key);
    if (!item && !(item = addItem(name, "", itemSize(key)))) return nullptr;
    // A password is never handed back: the answer says whether one is set.
    if (isSecretKey(key)) return STR_copy(g_shared, item->value[0] ? "1" : "0", sizeof g_shared);
    return item->value;
}

// Returns 1 for a handled name, even if the value was refused or the heap was full, and 0 if the
// name is no configuration name or nothing is loaded.
int CONF_onWrite(const char *name, const char *value) {
    const char *key = keyOf(name);
    if (!key) return 0;
    if (!value) value = "";
    ENG_Guard lock;
    if (!ensureLoaded()) return 0;
    const Next next = applyWrite(key, value);
    if (next != Next::Store) return 1;
    // Looked up only after applyWrite, which may itself write items, for instance by loading a
    // file.
    Item *item = findItem(key);
    if (item) {
        // Compared before the copy and only up to the item's size, so writing the same over-long
        // text again does not count as a change.
        if (g_state == 2 && std::strncmp(item->value, value, item->size) != 0) markModified(name);
        STR_copy(item->value, value, static_cast<int>(item->size + 1));
    } else {
        if (!addItem(name, value, itemSize(key))) return 1;
        if (g_state == 2) markModified(name);
    }
    return 1;
}

// A value other than 0 starts the countdown from the timeout; 0 parks the counter at -10, which
// CONF_checkStartUrl treats as stopped.
void CONF_setReady(int value) {
    g_ready = value;
    g_counter = value ? g_startTimeout : -10;
}

// Takes the key without its prefix and gives the stored text itself, also for keys that
// CONF_readValue answers with "1" or "0". A missing item empties out and returns 0.
int CONF_copyItem(const char *key, char *out, int size) {
    ENG_Guard lock;
    const char *text = key ? itemText(key) : nullptr;
    if (out && size > 0) STR_copy(out, text ? text : "", size);
    return text != nullptr;
}

int CONF_loadFile(const char *path) {
    if (!path || !*path || g_state == 0) return 0;
    // A file may name another through "QP_Config_LoadFile", even itself: the chain is bounded.
    static int depth = 0;
    // A file that names itself is read four times before the fifth attempt is refused.
    if (depth >= 4) return 0;
    struct Nesting {
        // The destructor lowers the depth on every way out, including the return for a file that
        // does not open.
        Nesting() { ++depth; }
        ~Nesting() { --depth; }
    } nesting;
    // The path may be the text of an item that the pairs below overwrite.
    char file[SYS_PATH_SIZE];
    STR_copy(file, path, sizeof file);
    FILE *f = SYS_fopen(file, "r");
    if (!f) return 0;
    LOG_printStr(0, "Load settings from %s\n", file);
    std::vector<char> text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.insert(text.end(), chunk, chunk + n);
    std::fclose(f);
    // Ends the last line if the file has no final newline; end below points at this zero and not
    // past it.
    text.push_back(0);
    const char separator = isCsvPath(file) ? ';' : '=';
    int taken = 0;
    char *line = text.data();
    char *end = text.data() + text.size() - 1;
    while (line < end) {
        char *lf = static_cast<char *>(std::memchr(line, '\n', end - line));
        char *next = lf ? lf + 1 : end;
        if (!lf) lf = end;
        *lf = 0;
        // Drops the carriage return of files with CRLF line ends, which would otherwise become
        // part of the value.
        if (lf > line && lf[-1] == '\r') lf[-1] = 0;
        char *sep = std::strchr(line, separator);
        // The line is split at the first separator, so "QP_Config.X=a=b" gives the value "a=b".
        // Spaces are not trimmed.
        if (std::strlen(line) >= 2 && line[0] != '#' && sep) {
            *sep = 0;
            // Going through CONF_onWrite gives a pair from a file the same effects as a write from
            // a page. Only handled names are counted.
            if (CONF_onWrite(line, sep + 1)) ++taken;
        }
        line = next;
    }
    return taken;
}

// To be called after heap 2 has been set up anew, because it forgets the old items without freeing
// them. Without a file name the module stays unloaded.
void CONF_load() {
    ENG_Guard lock;
    g_state = 0;
    g_head = g_tail = nullptr; // the items went with heap 2
    if (QP_Settings.config_file[0]) {
        g_state = 1;
        char number[16];
        std::snprintf(number, sizeof number, "%d", g_startTimeout);
        // The defaults go in before the file is read, so that the file overrides them and these
        // keys exist even if it cannot be opened.
        addItem("QP_Config.Start.Timeout", number, 32);
        addItem("QP_Config.Start.URL", "http://127.0.0.1/", 256);
        std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(NET_copyAdapter().ifaceNr));
        addItem("QP_Config.Eth.Iface", number, 32);
        addItem("QP_Config.Eth.BootApply", "0", 32);
        char text[32];
        NET_copyIpAddress(text);
        addItem("QP_Config.Eth.IP", text, 32);
        NET_copySubnet(text);
        addItem("QP_Config.Eth.Subnet", text, 32);
        NET_copyGateway(text);
        addItem("QP_Config.Eth.Gateway", text, 32);
        std::snprintf(number, sizeof number, "%d", NET_copyAdapter().dhcp);
        addItem("QP_Config.Eth.DHCP", number, 32);
        CONF_loadFile(QP_Settings.config_file);
        // Must come before applyEthSelection, which does nothing in another state.
        g_state = 2;
        const char *iface = itemText("Eth.Iface");
        NET_selectAdapter(iface ? decimalInt(iface) : 0);
        const char *bootApply = itemText("Eth.BootApply");
        // g_boot limits this to the first load of the process; a later CONF_load does not apply it
        // again.
        if (bootApply && decimalInt(bootApply) == 1 && g_boot) {
            g_ethChanged = 1;
            applyEthSelection();
        }
        // The values now match the file, so nothing is left to save or apply.
        g_modified = g_ethChanged = g_credentials = 0;
    }
    g_boot = 0;
}

int CONF_save() {
    // The text is made under the lock; the file is written without it.
    std::string text, path;
    {
        ENG_Guard lock;
        if (!QP_Settings.config_file[0] || g_state == 0) return 0;
        path = QP_Settings.config_file;
        const char separator = isCsvPath(path.c_str()) ? ';' : '=';
        text = std::string("# ") + VER_engineName() + " Config\n#\n";
        // Names spelled with the underscore are left out, in line with markModified.
        for (Item *i = g_head; i; i = i->next)
            if (STR_startsWith("QP_Config.", i->name)) text += std::string(i->name) + separator + i->value + "\n";
        text += "#EOF\n";
    }
    char temporary[SYS_PATH_SIZE];
    FILE *f = SYS_beginPrivateSave(path.c_str(), temporary, sizeof temporary);
    bool saved = false;
    if (f) {
        LOG_printStr(0, "Save settings onto %s\n", path.c_str());
        std::fwrite(text.data(), 1, text.size(), f);
        saved = SYS_endPrivateSave(f, temporary, path.c_str()) != 0;
    }
    STR_wipe(text.data(), text.size()); // it held the passwords
    if (!saved) LOG_printStr(0, "Failed to save configurations in file: %s\n", path.c_str());
    return saved ? 1 : 0;
}

void CONF_service() {
    bool wanted;
    {
        ENG_Guard lock;
        // Needs both a change and a request: a change alone waits until Save is written.
        wanted = g_modified && g_save;
    }
    // A failed save keeps both flags, so the next cycle tries again.
    if (wanted && CONF_save()) {
        ENG_Guard lock;
        g_modified = g_save = 0;
    }
    ENG_Guard lock;
    applyEthSelection();
    if (g_reload) {
        // Unlike CONF_load this keeps the list, so items the file does not mention retain their
        // values. State 1 keeps the pairs from being marked as modified.
        g_state = 1;
        CONF_loadFile(QP_Settings.config_file);
        g_state = 2;
        // The station list is built again only after the file has been read, so it starts from the
        // new values.
        STN_clear();
        STN_init();
        g_reload = 0;
        g_modified = 0;
    }
}

void CONF_checkStartUrl() {
    char url[257];
    {
        ENG_Guard lock;
        const char *start = itemText("Start.URL");
        // Each condition pauses the countdown without resetting it; a pressed pointer, for
        // instance, only delays it.
        if (!g_ready || g_counter <= 0 || VL_links()->pointerPressed() || !start || std::strlen(start) < 9) return;
        // With a timeout of 10 the tenth counted call goes on to open the page. The counter then
        // rests at 0, which the test above treats as stopped.
        if (--g_counter != 0) return;
        // Copied because the item's buffer may change once the lock is released, and the page is
        // opened without it.
        STR_copy(url, start, sizeof url);
    }
    LOG_printStr(0, "QP_Config_Counter == 0\n", nullptr);
    LOG_printStr(0, " -> %s\n", url);
    VL_links()->requestFullRedraw();
    VL_links()->redrawNow();
    VL_links()->resetUrlState();
    VL_links()->openUrl(url);
}

void CONF_checkBacklightTimeout(unsigned minutes) {
    bool off;
    {
        ENG_Guard lock;
        const char *timeout = itemText("LCD.BLITimeout");
        const int v = timeout ? decimalInt(timeout) : 0;
        // Tests for equality, so with a timeout of 5 only a call with exactly 5 minutes switches
        // the light off. A missing, zero or negative timeout disables it.
        off = v > 0 && static_cast<unsigned>(v) == minutes;
    }
    if (off) CO_writeValue("QP_Backlight", "0");
}
