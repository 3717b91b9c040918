// Base64 encoding with the standard alphabet and '=' as the fill character.
#include "foundation/digests.h"

// Indexed by 6-bit values, 0 to 63, so the literal's closing NUL is never picked.
static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Splits 24 bits into four 6-bit indices: "Man" (4D 61 6E) gives 19, 22, 5, 46, hence "TWFu".
void B64_encodeGroup(const uint8_t in[3], char out[4]) {
    out[0] = kAlphabet[in[0] >> 2];
    out[1] = kAlphabet[((in[0] & 0x03) << 4) | (in[1] >> 4)];
    out[2] = kAlphabet[((in[1] & 0x0F) << 2) | (in[2] >> 6)];
    out[3] = kAlphabet[in[2] & 0x3F];
}

// With a null out, returns the full length without the terminator: 4 bytes need 8 characters.
size_t B64_encode(char *out, size_t outSize, const void *bytes, size_t count) {
    size_t full = (count + 2) / 3 * 4;
    if (!out) return full;
    const uint8_t *in = static_cast<const uint8_t *>(bytes);
    if (!in) count = 0;
    size_t written = 0;
    for (size_t i = 0; i < count && written < outSize; i += 3) {
        size_t left = count - i;
        uint8_t group[3] = {in[i], left > 1 ? in[i + 1] : uint8_t(0), left > 2 ? in[i + 2] : uint8_t(0)};
        char chars[4];
        B64_encodeGroup(group, chars);
        if (left == 1) chars[2] = '=';
        if (left <= 2) chars[3] = '=';
        for (int k = 0; k < 4 && written < outSize; k++)
            out[written++] = chars[k];
    }
    // Terminated only if room is left: 3 bytes into outSize 4 fill it without a NUL.
    if (written < outSize) out[written] = '\0';
    return written;
}
