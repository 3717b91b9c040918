// The desktop program's working folder and its first run.
#include "desktop/working_folder.h"

#include "foundation/archive.h"
#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/platform_system.h"
#include "foundation/registry.h"
#include "foundation/strings.h"
#include "foundation/textconv.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr const char *kSystemFolders[] = {"/usr/", "/opt/"};

// The files of the former default project that a new start project replaces.
constexpr const char *kOldDefaults[] = {"Start.html", "B_QUILL_K.gif", "QPCloseBtn.gif", "MsgBox.teq",
                                        "Start.itq",  "Start.prj",     "Start.tcr",      "Start01.teq"};

bool isFile(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFolder(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeFolder(const std::string &path) {
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string dataFolder() {
    const char *data = std::getenv("XDG_DATA_HOME");
    const char *home = std::getenv("HOME");
    if (data && data[0] == '/') return data;
    if (!home || !*home) return {};
    return std::string(home) + "/.local/share";
}

bool copyFile(const std::string &from, const std::string &to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        close(in);
        return false;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(in, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0 || write(out, buf, static_cast<size_t>(n)) != n) {
            ok = false;
            break;
        }
    }
    close(in);
    if (close(out) != 0) ok = false;
    return ok;
}

// Extracted entries as local files: the handle is the descriptor + 1; parent folders are made.
int openLocalOutput(const char *name, int) {
    std::string path = name;
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        makeFolder(path.substr(0, at));
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd < 0 ? 0 : fd + 1;
}
int writeLocal(int handle, const void *bytes, int count) {
    const ssize_t n = write(handle - 1, bytes, static_cast<size_t>(count));
    return n < 0 ? -1 : static_cast<int>(n);
}
int closeLocal(int handle) {
    return close(handle - 1) == 0 ? 0 : -1;
}

// The first run of a data folder W, filled from the folder F the program was started from.
void prepare(const std::string &w, const std::string &f) {
    if (isFile(w + "Start.html"))
        for (const char *name : kOldDefaults)
            unlink((w + name).c_str());
    if (isFile(w + "Local/Start.html")) return; // not the first run
    makeFolder(w + "Local");
    if (isFolder(w + "Local") && isFile(f + "uqstart.zip")) {
        // Extracted as local files below W (the archive reader refuses names that leave it).
        ZIP_FileFuncs local;
        ZIP_initFileFuncs(&local);
        local.openOutput = openLocalOutput;
        local.write = writeLocal;
        local.closeOutput = closeLocal;
        ZIP_extractArchive((f + "uqstart.zip").c_str(), w.c_str(), 0, 0, 0, &local);
    }
    if (isFile(f + "qp_config/qp_config.html") && makeFolder(w + "qp_config"))
        APP_copyFolderFiles((w + "qp_config/").c_str(), (f + "qp_config/").c_str());
}

} // namespace

int APP_computedFolder(char *out, int size) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    std::string folder;
    if (REG_readInt("Settings", "cwd_en", 1) != 0) {
        char buf[4096];
        if (getcwd(buf, sizeof buf)) folder = buf;
    } else {
        char buf[SYS_PATH_SIZE];
        if (SYS_getProgramFolder(buf, sizeof buf)) folder = buf;
    }
    if (folder.empty() || folder.back() != '/') folder += '/';
    if (static_cast<int>(folder.size()) >= size) return 0;
    STR_copy(out, folder.c_str(), size);
    return static_cast<int>(folder.size());
}

int APP_prepareWorkingFolder(char *folder, int size) {
    return APP_prepareWorkingFolderIn(folder, size, kSystemFolders, 2);
}

int APP_prepareWorkingFolderIn(char *folder, int size, const char *const *systemFolders, int count) {
    if (!folder || size <= 0) return APP_FOLDER_STAYS;
    const std::string f = folder;
    bool system = false;
    for (int i = 0; i < count; ++i)
        if (f.rfind(systemFolders[i], 0) == 0) system = true;
    if (!system) return APP_FOLDER_STAYS;
    const std::string data = dataFolder();
    if (data.empty()) return APP_FOLDER_STAYS;
    const std::string company = data + "/Kestrelwork";
    const std::string w = company + "/Quillpane/";
    if (!isFolder(w)) {
        makeFolder(data);
        makeFolder(company);
        if (!makeFolder(w.substr(0, w.size() - 1))) return APP_FOLDER_STAYS;
    }
    if (static_cast<int>(w.size()) >= size) return APP_FOLDER_STAYS;
    prepare(w, f);
    STR_copy(folder, w.c_str(), size);
    return APP_FOLDER_MOVED;
}

int APP_copyFolderFiles(const char *target, const char *source) {
    if (!target || !source) return 0;
    DIR *d = opendir(source);
    if (!d) return 0;
    int copied = 0;
    std::vector<std::string> names;
    try {
        while (dirent *e = readdir(d)) {
            const std::string from = std::string(source) + e->d_name;
            if (isFile(from)) names.push_back(e->d_name);
        }
    } catch (const std::bad_alloc &) {
        closedir(d);
        SYS_logErrorText("Not enough memory to download http page");
        return -1;
    }
    closedir(d);
    for (const std::string &n : names)
        if (copyFile(std::string(source) + n, std::string(target) + n)) ++copied;
    return copied;
}
