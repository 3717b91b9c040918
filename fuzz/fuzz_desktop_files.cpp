// The desktop program's own readers of outside text: the value table file "init_ppo.ini", a
// shortcut file's URL, and a WebFactory server's answer to an RFID tag's action request.
#include "desktop/command_line.h"
#include "desktop/local_values.h"
#include "desktop/rfid.h"
#include "foundation/platform_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string dir = "/tmp/qp_fuzz_desktop_" + std::to_string(getpid()) + "/";
    static bool made = [] {
        SYS_createPath(dir.c_str(), static_cast<int>(dir.size()));
        SYS_setWorkingDir(dir.c_str());
        return true;
    }();
    (void)made;
    const std::string path = dir + LDS_FILE_NAME;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    LDS_initTables();
    char value[LDS_VALUE_SIZE];
    LDS_get("Speed", value);
    LDS_find("Name", value);
    char url[1024];
    DOC_readShortcut(path.c_str(), url, sizeof url);
    const std::string reply(reinterpret_cast<const char *>(data), size);
    char answer[256];
    int id = 0;
    RFID_parseActionReply(reply.c_str(), answer, &id);
    return 0;
}
