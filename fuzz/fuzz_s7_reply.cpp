// S7 read replies come from the network: take a part's data from arbitrary bytes and decode every
// type from it, the length bytes of strings included.
#include "comm/s7_values.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int length = int(size);
    for (int part : {1, 4, 16, 40}) {
        const uint8_t *bytes = nullptr;
        int exact = 0;
        if (!S7_replyData(data, length, part, &bytes, &exact)) continue;
        for (int type : {1, 2, 3, 4, 5, 6, 7, 8, 19, 28}) {
            S7_Address a{1, type, type == 19 ? part : 1, S7_AREA_DB, 1, 0, type == 1 ? part % 8 : 0};
            char out[256];
            S7_decode(&a, bytes, part, out, sizeof out);
            char small[4];
            S7_decode(&a, bytes, part, small, sizeof small);
        }
    }
    return 0;
}
