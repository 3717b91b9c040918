// Formats, references and escapes arrive from pages and controllers: feed them arbitrary bytes.
#include "foundation/strings.h"
#include "foundation/textconv.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // First byte: output size; then format and value separated by the first zero byte.
    if (size < 1) return 0;
    int outSize = data[0] % 80;
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    std::string format = rest.c_str();
    std::string value = rest.size() > format.size() ? rest.substr(format.size() + 1) : "";

    char out[80];
    FMT_applyFormat(out, outSize, format.c_str(), value.c_str());
    FMT_findConversion(format.c_str(), 1);

    std::string text = format;
    STR_decodeEntities(text.data());
    text = format;
    URL_decodePercent(text.data());

    std::u16string wide;
    SYS_toWide(wide, format.c_str());
    SYS_toNarrow(out, wide, outSize);
    int cp = 932;
    SYS_convertCodePage(out, value.c_str(), outSize, &cp);
    STR_copyUtf8(out, format.c_str(), outSize);
    return 0;
}
