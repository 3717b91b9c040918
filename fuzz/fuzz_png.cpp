// Pictures arrive from controllers: feed arbitrary bytes to the PNG decoder, first as a size
// query, then, for pictures of a size the fuzzer can afford, as a whole decode into a record.
#include "graphics/images.h"
#include "graphics/png.h"
#include "memory_source.h"

namespace {

int32_t load(const uint8_t *data, size_t size, GW_PictureRef *ref) {
    fuzz::Bytes bytes{data, size};
    PNG_Stream stream{fuzz::readBytes, &bytes};
    return PNG_loadStream(&stream, ref);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    GW_PictureRef ref{};
    ref.name = "fuzz.png";
    ref.info = IMG_INFO_ONLY;
    if (load(data, size, &ref) != 0 || int32_t(ref.width) * int32_t(ref.height) > fuzz::kMaxPixels) return 0;
    ref.info = 0;
    load(data, size, &ref);
    IMG_free(ref.image, 1);
    return 0;
}
