// A server's capability lines ("cgi-bin/GetSrvInfo.exe") come from the network: apply arbitrary
// text as the capabilities, and read it as a version the way the capability lines' "V." is read.
#include "comm/item_lists.h"
#include "foundation/strings.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ILR_reset();
    ILR_selectMode();
    std::string text(reinterpret_cast<const char *>(data), size); // the reply is terminated
    ILR_parseServerInfo(text.data());
    const int version = ILR_parseVersion(text.c_str());
    if (version < 0 || version > STR_VERSION_PART_MAX * 256 + 255) __builtin_trap();
    if (ILR_udpVersion() < 0 || ILR_state()->serverVersion < 0) __builtin_trap();
    return 0;
}
