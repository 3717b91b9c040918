// The two plug-in library hosts.
#include "desktop/plugins.h"

#include "foundation/host_hooks.h"
#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/platform_system.h"
#include "foundation/settings.h"
#include "foundation/strings.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct Library {
    void *handle = nullptr;
    void (*stop)() = nullptr;
};
Library g_dataServ, g_webServ;
char g_folder[SYS_PATH_SIZE] = "";

int debugLevel() {
    return LOG_level() & 0xFF;
}

// The library's absolute path in the program's folder; null when it has none.
void *openLibrary(const char *file) {
    char folder[SYS_PATH_SIZE];
    if (g_folder[0])
        STR_copy(folder, g_folder, sizeof folder);
    else if (!SYS_getProgramFolder(folder, sizeof folder))
        return nullptr;
    char path[SYS_PATH_SIZE];
    SYS_makePath(path, sizeof path, folder, file, "");
    return SYS_openLibrary(path);
}

template <typename F> F entry(void *library, const char *name) {
    return reinterpret_cast<F>(SYS_librarySymbol(library, name));
}

constexpr PLG_HostLibraries kHost = {DS_freePlugin, WS_freePlugin};

} // namespace

void PLG_setFolderForTest(const char *folder) {
    STR_copy(g_folder, folder ? folder : "", sizeof g_folder);
}

void PLG_registerHost() {
    PLG_setHostLibraries(&kHost);
}

void DS_loadPlugin() {
    void *lib = openLibrary(DS_LIBRARY);
    if (!lib) {
        if (debugLevel() >= 2) {
            LOG_printStr(0, "Failed to load %s !\n", DS_LIBRARY);
            LOG_flush();
        }
        return;
    }
    auto init = entry<int (*)()>(lib, "init");
    void *refresh = SYS_librarySymbol(lib, "refresh");
    (void)refresh; // looked up only: nothing calls it
    void *readVal = SYS_librarySymbol(lib, "readVal");
    void *writeVal = SYS_librarySymbol(lib, "writeVal");
    if (init && readVal && writeVal) {
        init();
        g_dataServ.handle = lib;
        if (debugLevel() > 0) {
            LOG_printStr(0, "Loading library %s succeed.\n", DS_LIBRARY);
            LOG_flush();
        }
        return;
    }
    SYS_closeLibrary(lib);
    LOG_printStr(0, "Invalid library (%s)!\n", DS_LIBRARY);
    LOG_flush();
}

void WS_loadPlugin() {
    void *lib = openLibrary(WS_LIBRARY);
    if (!lib) {
        if (debugLevel() >= 2) LOG_printStr(0, "Failed to load %s or one of its component!\n", WS_LIBRARY);
        LOG_flush();
        return;
    }
    auto init = entry<int (*)()>(lib, "init");
    auto getLibVersion = entry<int (*)()>(lib, "getLibVersion");
    auto start = entry<int (*)()>(lib, "start");
    auto stop = entry<void (*)()>(lib, "stop");
    auto getPort = entry<int (*)()>(lib, "getPort");
    auto setPort = entry<void (*)(int)>(lib, "setPort");
    if (!init) {
        LOG_printStr(0, "Invalid MIRELL library (%s)!\n", WS_LIBRARY);
        char text[160];
        std::snprintf(text, sizeof text, "Invalid MIRELL library!\n \"%s\"", WS_LIBRARY);
        HOST_messageBox(text, "Quillpane", HOST_MB_OK | HOST_MB_ICONERROR, HOST_ID_OK);
        SYS_closeLibrary(lib);
        LOG_flush();
        return;
    }
    g_webServ.handle = lib;
    g_webServ.stop = stop;
    LOG_printStr(0, "MIRELL init\n", nullptr);
    init();
    if (getLibVersion) LOG_printInt(0, "MIRELL Library Version: %d\n", getLibVersion());
    // A library that reports its version keeps its own port.
    if (setPort && !getLibVersion && !QP_Settings.httpd_enabled && QP_Settings.http_port > 0)
        setPort(QP_Settings.http_port);
    int port = 80;
    if (getPort) {
        port = getPort();
        LOG_printInt(0, "MIRELL port: %d\n", port);
    }
    LOG_flush();
    if (!start) return;
    if (WS_isPortFree(port) != 0) {
        LOG_errorInt(0, "Port %d of the MirellWebServ library is busy!\n", port);
        HOST_messageBox("Port of the MirellWebServ library is busy!", "Quillpane", HOST_MB_OK | HOST_MB_ICONERROR,
                        HOST_ID_OK);
        return;
    }
    LOG_printInt(0, "MIRELL start: %d\n", start());
}

int WS_isPortFree(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const int r = bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 ? 0 : errno;
    close(s);
    return r;
}

void DS_freePlugin() {
    if (!g_dataServ.handle) return;
    SYS_closeLibrary(g_dataServ.handle);
    g_dataServ = Library{};
}

void WS_freePlugin() {
    if (!g_webServ.handle) return;
    if (g_webServ.stop) g_webServ.stop();
    SYS_closeLibrary(g_webServ.handle);
    g_webServ = Library{};
}
