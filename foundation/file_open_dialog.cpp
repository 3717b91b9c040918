// File-open dialog page: its state, the file list and the actions.
#include "foundation/file_open_dialog.h"

#include "foundation/engine_lock.h"
#include "foundation/heaps.h"
#include "foundation/platform_files.h"
#include "foundation/platform_system.h"
#include "foundation/settings.h"
#include "foundation/strings.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Matched with its exact case and cut off by fieldOf, so the field comparisons below see only what
// follows the dot.
constexpr const char *kPrefix = "QP_FileOpenDlg.";
constexpr int kSelectedSize = 51; // at most 50 bytes of a name are copied

// Lives in raw heap memory: no constructor or destructor runs for it, so setDefaults fills it and
// its members must stay plain data. A std::string here would lose its buffer when the heap is
// dropped.
struct State {
    int32_t scrollerType;
    int32_t enableEditBox;
    char page[32];
    int16_t x, y;
    char path[SYS_PATH_SIZE];
    char filter[32];
    char selectedFile[kSelectedSize];
    // One buffer for the numeric fields: FOD_readVar formats into it, so the next numeric read
    // overwrites the previous answer. The longest int, "-2147483648", needs 12 bytes.
    char number[16];
    int32_t open;
    FOD_Handler handler;
};

State *g_state = nullptr; // in heap 2: dropped with it
std::string g_fileList;   // one name per line; kept here because it grows with the folder

// The storage folder as an absolute path ending in '/'.
std::string storageFolder() {
    char absolute[SYS_PATH_SIZE];
    SYS_makeAbsPath(absolute, QP_Settings.storage_path[0] ? QP_Settings.storage_path : "./");
    std::string s = absolute;
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

// The fields of a dialog nobody has used yet.
void setDefaults(State *s) {
    *s = State{};
    s->scrollerType = 1;
    STR_copy(s->page, FOD_PAGE_NAME, sizeof s->page);
    STR_copy(s->path, storageFolder().c_str(), sizeof s->path);
    STR_copy(s->filter, "*.*", sizeof s->filter);
}

// Makes the record on first use and again after FOD_forgetState; null when heap 2 has no room.
// g_state is set last, once the fields hold their defaults.
State *state() {
    if (g_state) return g_state;
    State *s = static_cast<State *>(MU_allocHeap2(sizeof(State)));
    if (!s) return nullptr;
    setDefaults(s);
    g_fileList.clear();
    g_state = s;
    return s;
}

// The folder is read before the guard is taken, which covers only the exchange of the string. A
// null listing becomes an empty one.
void fillList(State *s) {
    const char *list = SYS_listFiles(s->path, s->filter);
    ENG_Guard lock; // see FOD_readVar
    g_fileList = list ? list : "";
}

// The folder followed by the file, bounded to 260 bytes.
void fullPath(const State *s, char *out) {
    // With no file selected the result is the folder alone, so callers check selectedFile
    // themselves.
    std::string path = s->path;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path += s->selectedFile;
    STR_copy(out, path.c_str(), SYS_PATH_SIZE);
}

// Matches a whole line: in "ab.txt\nc.txt\n" the name "c.txt" is found, but "b.txt" is not,
// because no newline stands before it. The first line has none either, hence the separate compare
// at position 0.
bool listed(const char *name) {
    const std::string line = std::string(name) + "\n";
    return g_fileList.compare(0, line.size(), line) == 0 || g_fileList.find("\n" + line) != std::string::npos;
}

// A file may be deleted only when it is a plain name of the current listing and the folder
// lies inside the storage folder.
bool deletable(const State *s) {
    // The page can write any text into selectedFile, so a separator or a dot name is refused
    // before the listing is consulted.
    const char *name = s->selectedFile;
    if (!*name || std::strpbrk(name, "/\\") || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    if (!listed(name)) return false;
    // Slashes are unified and a closing one added so that one search finds every parent step:
    // "/data/.." becomes "/data/../" and is refused.
    std::string folder = s->path;
    for (char &c : folder)
        if (c == '\\') c = '/';
    if (!folder.empty() && folder.back() != '/') folder += '/';
    if (folder.find("/../") != std::string::npos || folder.compare(0, 3, "../") == 0) return false;
    char absolute[SYS_PATH_SIZE];
    SYS_makeAbsPath(absolute, folder.c_str());
    const std::string storage = storageFolder();
    // The storage folder's closing '/' keeps siblings out: "/data/" is no prefix of "/database/".
    return std::strncmp(absolute, storage.c_str(), storage.size()) == 0;
}

// The engine's dialog page (SYS_EngineHooks): none without an engine.
void openPage(const char *name) {
    const SYS_EngineHooks *hooks = SYS_engineHooks();
    if (hooks && hooks->openDialogPage) hooks->openDialogPage(name);
}

void closePage() {
    const SYS_EngineHooks *hooks = SYS_engineHooks();
    if (hooks && hooks->cancelDialog) hooks->cancelDialog();
}

void callBack(State *s, const char *path) {
    if (s->handler.callback) s->handler.callback(s->handler.user, path);
}

// Without the handler a later APPLY does nothing. Path and filter stay, and FOD_open reuses them
// when it is given null.
void finish(State *s) {
    s->selectedFile[0] = 0;
    s->handler = FOD_Handler{};
    s->open = 0;
}

// Action names are compared exactly; an unknown one does nothing, though FOD_writeVar still
// reports it as handled.
void runAction(State *s, const char *action) {
    char path[SYS_PATH_SIZE];
    if (std::strcmp(action, "OPEN") == 0) {
        if (s->open) return;
        s->open = 1;
        STR_copy(s->path, storageFolder().c_str(), sizeof s->path);
        fillList(s);
        openPage(s->page);
    } else if (std::strcmp(action, "APPLY") == 0) {
        // The dialog stays open with its handler and selection, so APPLY may be repeated.
        if (!s->selectedFile[0] || !s->handler.callback) return;
        fullPath(s, path);
        callBack(s, path);
    } else if (std::strcmp(action, "DELETE") == 0) {
        if (!s->selectedFile[0]) return;
        if (deletable(s)) {
            fullPath(s, path);
            Kestrel_deleteFile(path);
        }
        // Refilled even when the deletion was refused, so the page shows the folder as it is now.
        fillList(s);
    } else if (std::strcmp(action, "RELOAD") == 0) {
        fillList(s);
    } else if (std::strcmp(action, "OK") == 0) {
        if (!s->open) return;
        fullPath(s, path);
        // Must come before finish, which clears both the handler and the selection.
        callBack(s, s->selectedFile[0] ? path : nullptr);
        closePage();
        finish(s);
    } else if (std::strcmp(action, "CANCEL") == 0) {
        s->selectedFile[0] = 0;
        // The requester hears of a cancel only while the dialog is open; the fields are reset
        // either way.
        if (s->open) {
            callBack(s, nullptr);
            closePage();
        }
        finish(s);
    }
}

// Out-of-range numbers are clamped: "99999999999" gives 2147483647. Text without leading digits
// gives 0, and "12px" gives 12.
int decimalInt(const char *text) {
    long long v = std::strtoll(text ? text : "", nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

const char *fieldOf(const char *name) {
    const size_t n = std::strlen(kPrefix);
    return name && std::strncmp(name, kPrefix, n) == 0 ? name + n : nullptr;
}

} // namespace

int FOD_open(const FOD_Handler *handler, const char *path, const char *filter) {
    State *s;
    {
        ENG_Guard lock; // see FOD_readVar
        s = state();
        if (!s) return 0;
        s->handler = handler ? *handler : FOD_Handler{};
        if (filter) STR_copy(s->filter, filter, sizeof s->filter);
        if (path) STR_copy(s->path, path, sizeof s->path);
    }
    // Filled before the page opens, so the page finds the new folder's files at its first read.
    fillList(s);
    s->open = 1;
    openPage(s->page);
    return 1;
}

const char *FOD_readVar(const char *name) {
    const char *field = fieldOf(name);
    if (!field) return nullptr;
    // A read makes no state: the engine thread looks at it without the lock (FOD_isOpen), and a
    // host's thread reads too.
    thread_local State t_unused;
    State *s = g_state;
    if (!s) {
        // Set anew at each such read, so the path follows the current storage setting.
        setDefaults(&t_unused);
        s = &t_unused;
    }
    if (std::strcmp(field, "path") == 0) return s->path;
    if (std::strcmp(field, "filter") == 0) return s->filter;
    if (std::strcmp(field, "fileList") == 0) return g_fileList.c_str();
    if (std::strcmp(field, "selectedFile") == 0) return s->selectedFile;
    if (std::strcmp(field, "action") == 0) return "";
    int value;
    if (std::strcmp(field, "enableEditBox") == 0) value = s->enableEditBox;
    else if (std::strcmp(field, "scrollerType") == 0) value = s->scrollerType;
    else if (std::strcmp(field, "x") == 0) value = s->x;
    else if (std::strcmp(field, "y") == 0) value = s->y;
    else return nullptr;
    std::snprintf(s->number, sizeof s->number, "%d", value);
    return s->number;
}

// Unlike a read, a write makes the state if there is none. Text for fileList is accepted and
// dropped, since the list comes only from fillList.
int FOD_writeVar(const char *name, const char *value) {
    const char *field = fieldOf(name);
    State *s = field ? state() : nullptr;
    if (!s) return 0;
    if (!value) value = "";
    if (std::strcmp(field, "path") == 0) STR_copy(s->path, value, sizeof s->path);
    else if (std::strcmp(field, "filter") == 0) STR_copy(s->filter, value, sizeof s->filter);
    else if (std::strcmp(field, "selectedFile") == 0) STR_copy(s->selectedFile, value, sizeof s->selectedFile);
    else if (std::strcmp(field, "enableEditBox") == 0) s->enableEditBox = decimalInt(value);
    else if (std::strcmp(field, "scrollerType") == 0) s->scrollerType = decimalInt(value);
    else if (std::strcmp(field, "x") == 0) s->x = static_cast<int16_t>(decimalInt(value));
    else if (std::strcmp(field, "y") == 0) s->y = static_cast<int16_t>(decimalInt(value));
    else if (std::strcmp(field, "fileList") == 0) {
    } else if (std::strcmp(field, "action") == 0) runAction(s, value);
    else return 0;
    return 1;
}

int16_t FOD_getX() {
    return g_state && g_state->open ? g_state->x : 0;
}

int16_t FOD_getY() {
    return g_state && g_state->open ? g_state->y : 0;
}

int FOD_isOpen() {
    return g_state && g_state->open ? 1 : 0;
}

// Frees nothing and calls no requester: an open dialog simply counts as closed, and the next write
// or FOD_open starts from defaults.
void FOD_forgetState() {
    ENG_Guard lock; // see FOD_readVar
    g_state = nullptr;
    g_fileList.clear();
}
