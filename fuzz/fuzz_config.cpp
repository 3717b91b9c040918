// The configuration file "qp_config.ini" is edited by hand and by panels' own pages: feed
// arbitrary bytes as the file (both separator forms), read every item back, save and reload.
#include "foundation/heaps.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/config_values.h"
#include "values/containers.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string base = "/tmp/qp_fuzz_conf_" + std::to_string(getpid());
    const std::string path = base + ((size & 1) ? ".csv" : ".ini");
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    STR_copy(QP_Settings.config_file, path.c_str(), sizeof QP_Settings.config_file);
    // An engine reset: a fresh heap 2 and store, then the file is read into new items.
    MU_clearHeap2();
    CO_forgetStore();
    CO_resetStore();
    CONF_readValue("QP_Config.Start.URL");
    CONF_readValue("QP_Config_Counter");
    CONF_save();
    MU_clearHeap2();
    CO_forgetStore();
    CO_resetStore();
    std::remove(path.c_str());
    QP_Settings.config_file[0] = 0;
    return 0;
}
