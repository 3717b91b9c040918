// Platform processes: starting programs and documents named by pages, and process names.
//
// A page names a program and its parameters in one text, as a Windows shell would take it.
// Here the program is started with posix_spawn and an argument vector, never through a
// shell, so no character of the text can change what runs: the parameters are split by the
// rules a Windows program applies to its own command line and each arrives as written.
// Documents and addresses are handed to xdg-open.
#include "foundation/platform_system.h"

#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/settings.h"
#include "foundation/strings.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

std::mutex g_dirLock; // the folder is set by page writes and read by the starting thread
char g_startDir[SYS_PATH_SIZE];

constexpr int kMaxArguments = 64;

// The started program is not our child to keep: a detached thread collects its exit so
// that it leaves no zombie behind.
void reap(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

int spawn(const char *program, bool searchPath, const std::vector<const char *> &args, const char *dir) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
    if (dir && *dir) posix_spawn_file_actions_addchdir_np(&actions, dir);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3); // no socket or file of ours leaks
    std::vector<char *> argv;
    for (const char *a : args)
        argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = searchPath ? posix_spawnp(&pid, program, &actions, nullptr, argv.data(), environ)
                        : posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) reap(pid);
    return rc;
}

bool isUrl(const char *text) {
    const char *colon = std::strstr(text, "://");
    if (colon && colon > text) return true;
    return STR_startsWithNoCase("mailto:", text) != 0;
}

} // namespace

int SYS_spawn(const char *program, const char *const *argv, const char *dir) {
    if (!program || !*program || !argv || !argv[0]) return EINVAL;
    std::vector<const char *> args;
    for (const char *const *a = argv; *a; a++)
        args.push_back(*a);
    return spawn(program, true, args, dir);
}

void SYS_setStartProcessDir(const char *folder) {
    {
        std::lock_guard<std::mutex> hold(g_dirLock);
        STR_copy(g_startDir, folder ? folder : "", sizeof g_startDir);
        STR_replaceChar(g_startDir, '\\', '/');
    }
    LOG_printStr(0, "SYS_setStartProcessDir '%s'\n", folder ? folder : "");
}

const char *SYS_getStartProcessDir() {
    return g_startDir;
}

int SYS_splitArguments(const char *text, char *buffer, int size, const char **argv, int max) {
    if (!text || !buffer || size <= 0 || !argv || max <= 0) return -1;
    int count = 0, at = 0;
    const char *p = text;
    auto put = [&](char c) {
        if (at >= size - 1) return false;
        buffer[at++] = c;
        return true;
    };
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p) break;
        if (count >= max) return -1;
        argv[count++] = buffer + at;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                int n = 0;
                while (p[n] == '\\')
                    n++;
                if (p[n] == '"') {
                    for (int i = 0; i < n / 2; i++)
                        if (!put('\\')) return -1;
                    p += n;
                    if (n % 2) { // an escaped quote is a character of the argument
                        if (!put('"')) return -1;
                        p++;
                    }
                } else {
                    for (int i = 0; i < n; i++)
                        if (!put('\\')) return -1;
                    p += n;
                }
            } else if (*p == '"') {
                if (quoted && p[1] == '"') { // "" inside quotes is one quote
                    if (!put('"')) return -1;
                    p += 2;
                } else {
                    quoted = !quoted;
                    p++;
                }
            } else {
                if (!put(*p)) return -1;
                p++;
            }
        }
        if (!put('\0')) return -1;
    }
    return count;
}

int SYS_processName(int pid, char *out, int size) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    if (pid <= 0) return 0;
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/%d/exe", pid);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n > 0) {
        target[n] = 0;
        const char *base = std::strrchr(target, '/');
        STR_copy(out, base ? base + 1 : target, size);
    } else {
        // Another user's process hides its file; its short name is still public.
        std::snprintf(link, sizeof link, "/proc/%d/comm", pid);
        FILE *f = std::fopen(link, "re");
        if (!f) return 0;
        int len = SYS_fgetln(f, out, size, nullptr);
        std::fclose(f);
        return len;
    }
    return static_cast<int>(std::strlen(out));
}

namespace {

thread_local int t_trustedStarts = 0;

// The program word of a command text: up to the first space, or within leading quotes.
std::string_view programOf(std::string_view text) {
    if (!text.empty() && text[0] == '"') {
        size_t close = text.find('"', 1);
        if (close != std::string_view::npos) return text.substr(1, close - 1);
    }
    return text.substr(0, text.find(' '));
}

bool allowedForPages(std::string_view program) {
    std::string_view list(QP_Settings.start_process_allow,
                          strnlen(QP_Settings.start_process_allow, sizeof QP_Settings.start_process_allow));
    while (!list.empty()) {
        size_t sep = list.find(';');
        std::string_view item = list.substr(0, sep);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (!item.empty() && item == program) return true;
        if (sep == std::string_view::npos) break;
        list.remove_prefix(sep + 1);
    }
    return false;
}

} // namespace

void SYS_trustProcessStarts(int on) {
    if (on)
        t_trustedStarts++;
    else if (t_trustedStarts > 0)
        t_trustedStarts--;
}

int SYS_startProcessFromPage(const char *text) {
    if (!text || !*text) return 0;
    // "capture" saves the view into the export folder only: no program starts.
    if (t_trustedStarts > 0 || STR_startsWith("capture", text) || allowedForPages(programOf(text)))
        return SYS_startProcess(text);
    LOG_printStr(1, "Start process refused (not in start_process_allow): [%s]\n", text);
    return 0;
}

int SYS_startProcess(const char *text) {
    if (!text || !*text) return 0;
    LOG_printStr(1, "Start process: [%s]\n", text);
    if (STR_equal(text, "killme")) {
        const SYS_EngineHooks *hooks = SYS_engineHooks();
        if (hooks && hooks->endEngine) hooks->endEngine();
        return 1;
    }
    if (STR_equal(text, "rebootme")) return 1;
    if (STR_startsWith("capture", text)) {
        // "capture name" saves the view under that name; "capture" alone asks for one.
        const SYS_EngineHooks *hooks = SYS_engineHooks();
        return hooks && hooks->saveView && hooks->saveView(std::strlen(text) >= 9 ? text + 8 : nullptr) ? 1 : 0;
    }
    if (STR_startsWith("android.", text)) {
        LOG_printStr(0, "Not supported: [%s]\n", text);
        return 0;
    }

    char copy[SYS_PATH_SIZE];
    STR_copy(copy, text, sizeof copy);
    // The program ends at the first space; a program path in quotes may hold spaces.
    char *program = copy;
    char *params = nullptr;
    if (copy[0] == '"' && std::strchr(copy + 1, '"')) {
        program = copy + 1;
        char *close = std::strchr(program, '"');
        *close = 0;
        params = close + 1;
    } else if (char *space = std::strchr(copy, ' ')) {
        *space = 0;
        params = space + 1;
    }
    while (params && (*params == ' ' || *params == '\t'))
        params++;
    if (params && !*params) params = nullptr;

    char dir[SYS_PATH_SIZE];
    {
        std::lock_guard<std::mutex> hold(g_dirLock);
        STR_copy(dir, g_startDir, sizeof dir);
    }

    char argBuffer[SYS_PATH_SIZE + kMaxArguments];
    const char *split[kMaxArguments];
    int count = params ? SYS_splitArguments(params, argBuffer, sizeof argBuffer, split, kMaxArguments) : 0;

    int rc = EINVAL;
    if (count >= 0 && *program) {
        bool isPath = std::strpbrk(program, "/\\") != nullptr;
        char path[4096];
        if (isPath) {
            // A relative program is found from the start-process folder, where it will run.
            std::string full = SYS_isAbsolutePath(program) || !dir[0] ? std::string(program)
                                                                      : std::string(dir) + "/" + program;
            if (!SYS_nativePath(path, sizeof path, full.c_str())) path[0] = 0;
        } else {
            // A bare name may be a document in the start-process folder, in any letter case.
            std::string full = dir[0] ? std::string(dir) + "/" + program : std::string(program);
            if (!SYS_nativePath(path, sizeof path, full.c_str())) path[0] = 0;
        }
        struct stat st {};
        bool exists = path[0] && stat(path, &st) == 0;
        bool executable = exists && S_ISREG(st.st_mode) && (st.st_mode & 0111);
        if (isUrl(program) || (exists && !executable)) {
            // A document, folder or address opens in the program the desktop chose for it.
            std::vector<const char *> args{"xdg-open", exists ? path : program};
            rc = spawn("xdg-open", true, args, dir);
        } else {
            std::vector<const char *> args{program};
            for (int i = 0; i < count; i++)
                args.push_back(split[i]);
            if (executable)
                rc = spawn(path, false, args, dir);
            else if (!isPath)
                rc = spawn(program, true, args, dir);
            else
                rc = ENOENT;
        }
    }
    if (rc == 0) return 1;
    LOG_printStr(0, "Failed to start: '%s'\n", program);
    if (params) LOG_printStr(0, " with parameters '%s'\n", params);
    if (dir[0]) LOG_printStr(0, " in directory '%s'\n", dir);
    return 0;
}
