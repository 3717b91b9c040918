// The file layer's network side (foundation/streams.h): relay files on the controller, the
// HTTP fetch and download of files and the export cache, registered at start.
#include "comm/file_cache.h"
#include "comm/http.h"
#include "comm/http_curl.h"
#include "comm/page_fetch.h"
#include "comm/relay.h"
#include "foundation/streams.h"

namespace {

constexpr RES_RemoteFiles kRemoteFiles = {
    RLY_FileOpen,
    RLY_FileClose,
    RLY_localHandle,
    RLY_fileSize,
    [] { return static_cast<int>(HTTP_lastResponse()->status); },
    [](const char *path) { return HTTP_loadFileDefault(nullptr, nullptr, path, path); },
    HTTP_resetState,
    CACHE_openFile,
    CACHE_storeRamDiskFile,
    WI_downloadToFile,
};
[[maybe_unused]] const bool g_registered = (RES_setRemoteFiles(&kRemoteFiles), true);

} // namespace
