// Start pages come from any web server: feed the analyser and its scanner arbitrary bytes.
#include "comm/html_list.h"
#include "comm/start_page.h"
#include "comm/target.h"
#include "engine/engine_flags.h"
#include "engine/view_addresses.h"
#include "foundation/heaps.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The list's copies live in the util heap, which frees nothing: start each input afresh.
    HL_reset();
    MU_initUtilHeap();
    VM_resetUrlState();
    VM_setPageName("http://h/start.htm?MAIN");
    ENG_flags = 0;

    // An exact-size copy without a terminator, so a read past the end is caught.
    std::unique_ptr<char[]> page(new char[size ? size : 1]);
    if (size) std::memcpy(page.get(), data, size);
    SP_Reader r;
    SP_openMemory(&r, page.get(), size);
    SP_analyseReader(&r);

    SP_openMemory(&r, page.get(), size);
    char token[16];
    while (SP_readToken(&r, token, sizeof token) > 0) {
    }
    SP_openMemory(&r, page.get(), size);
    SP_readGenerateTimestampFrom(&r);

    char drop[VM_URL_SIZE];
    VM_takeUrlJumpNotice(drop, sizeof drop);
    VM_takeNewPageMode();
    return 0;
}
