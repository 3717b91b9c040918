// Plug-in libraries: opened by absolute path only, so that neither the working folder nor the
// loader's search path (LD_LIBRARY_PATH, the cache) can slip another library in.
#include "foundation/platform_system.h"

#include "foundation/strings.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
std::atomic<const PLG_HostLibraries *> g_hostLibraries{nullptr};
} // namespace

int SYS_getProgramFolder(char *out, int size) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return 0;
    buf[n] = 0;
    char *slash = std::strrchr(buf, '/');
    if (!slash) return 0;
    slash[1] = 0;
    // A folder that does not fit is no folder: a cut path would name another one.
    if (static_cast<int>(std::strlen(buf)) >= size) return 0;
    STR_copy(out, buf, size);
    return static_cast<int>(std::strlen(out));
}

int SYS_bindSystemLibrary(const char *soname, const char *const *names, void **slots, int count) {
    if (!soname || !names || !slots || count < 0) return 0;
    void *library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) return 0;
    for (int i = 0; i < count; ++i) {
        slots[i] = names[i] ? dlsym(library, names[i]) : nullptr;
        if (!slots[i]) {
            std::fill(slots, slots + count, nullptr);
            dlclose(library);
            return 0;
        }
    }
    return 1; // kept open: the bound functions live as long as the process
}

void *SYS_openLibrary(const char *path) {
    if (!path || path[0] != '/') return nullptr;
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void *SYS_librarySymbol(void *library, const char *name) {
    if (!library || !name) return nullptr;
    return dlsym(library, name);
}

int SYS_closeLibrary(void *library) {
    if (!library) return 0;
    return dlclose(library) == 0 ? 1 : 0;
}

void PLG_setHostLibraries(const PLG_HostLibraries *libraries) {
    g_hostLibraries.store(libraries);
}

void PLG_freeDataServLib() {
    const PLG_HostLibraries *l = g_hostLibraries.load();
    if (l && l->freeDataServ) l->freeDataServ();
}

void PLG_freeWebServLib() {
    const PLG_HostLibraries *l = g_hostLibraries.load();
    if (l && l->freeWebServ) l->freeWebServ();
}
