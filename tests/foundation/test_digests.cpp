// Base64, DES, MD5 and SHA-256 against vectors computed once outside this code
// (python3 hashlib/base64, openssl enc -des-ecb).
#include "foundation/digests.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the encoder, the block cipher and the two digests on fixed inputs and compares the results
// with tables of expected text. Binary output goes through hex() so that a failed comparison
// prints readable digits, and unhex() turns the DES table text back into bytes. The DES test must
// set the key before each block, because the direction is chosen with the key. The MD5 and SHA-256
// tests share one table and feed each message twice, once whole and once in growing pieces, so
// both routes must reach the same digest.
std::string hex(const uint8_t *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += {digits[p[i] >> 4], digits[p[i] & 15]};
    return s;
}

// Takes two digits at a time and stops when fewer than two are left, so an odd last digit is
// dropped: "abc" gives the single byte 0xab. std::stoi throws on a pair that does not start with a
// hex digit.
std::vector<uint8_t> unhex(const char *h) {
    std::vector<uint8_t> v;
    for (size_t i = 0; h[i] && h[i + 1]; i += 2)
        v.push_back(static_cast<uint8_t>(std::stoi(std::string(h + i, 2), nullptr, 16)));
    return v;
}

std::string allBytes() {
    std::string s;
    // The counter is an int because an 8-bit one would wrap before 256 and the loop would never
    // end.
    for (int i = 0; i < 256; i++)
        s += static_cast<char>(i);
    return s;
}

} // namespace

// ---- Base64 -----------------------------------------------------------------

TEST(Base64, EncodesAgainstOracle) {
    struct Case {
        // A std::string, because some inputs contain zero bytes. That is also why the five-byte
        // case passes its length: built from the bare literal, it would stop at \x00.
        std::string in;
        const char *out;
    };
    // The lengths cover all three remainders by 3: one byte over gives "==", two give "=", none
    // gives no padding. The 256 bytes are 85 groups and one byte over, so they end in "==".
    const Case cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {":", "Og=="},
        {std::string("\xff\xfe\xfd\x00\x01", 5), "//79AAE="},
        {allBytes(),
         "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZH"
         "SElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6P"
         "kJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX"
         "2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w=="},
    };
    for (const Case &c : cases) {
        // The longest case needs 86 groups of 4, which is 344 characters, plus the closing zero.
        char out[512];
        // '#' is not in the Base64 alphabet, so a byte the encoder failed to write shows up in the
        // comparison.
        std::memset(out, '#', sizeof out);
        size_t n = B64_encode(out, sizeof out, c.in.data(), c.in.size());
        EXPECT_STREQ(out, c.out) << "length " << c.in.size();
        EXPECT_EQ(n, std::strlen(c.out));
        // With a null output and size 0 the call only reports the length the text needs. With a
        // real pointer and size 0 it returns 0, as the next test checks.
        EXPECT_EQ(B64_encode(nullptr, 0, c.in.data(), c.in.size()), std::strlen(c.out));
    }
}

TEST(Base64, FullOutputIsCutAndLeftUnterminated) {
    char out[8];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(B64_encode(out, 4, "abc", 3), 4u);
    EXPECT_EQ(std::string(out, 5), "YWJj#"); // no zero: the output was full
    std::memset(out, '#', sizeof out);
    // The result is the number of characters written, not the 8 needed, and the cut may fall
    // inside a group of four.
    EXPECT_EQ(B64_encode(out, 6, "foobar", 6), 6u);
    EXPECT_EQ(std::string(out, 7), "Zm9vYm#");
    std::memset(out, '#', sizeof out);
    // Five bytes are the smallest output that holds the four characters and the zero, so this one
    // is terminated.
    EXPECT_EQ(B64_encode(out, 5, "abc", 3), 4u);
    EXPECT_STREQ(out, "YWJj");
    EXPECT_EQ(B64_encode(out, 0, "abc", 3), 0u);
}

// ---- DES ----------------------------------------------------------------------

// The key bytes go in least significant bit first, so a standard key is passed
// with every byte bit-reversed.
static std::vector<uint8_t> reversedBits(std::vector<uint8_t> key) {
    for (uint8_t &b : key) {
        // Bit j moves to bit 7 - j, so 0x13 (00010011) becomes 0xc8 (11001000). The vector was
        // passed by value, so the caller's key keeps its order.
        uint8_t r = 0;
        for (int j = 0; j < 8; j++)
            r = static_cast<uint8_t>(r | (((b >> j) & 1) << (7 - j)));
        b = r;
    }
    return key;
}

TEST(Des, StandardVectorsEncryptAndDecrypt) {
    struct Case {
        const char *key, *plain, *cipher;
    };
    const Case cases[] = {
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
        {"fedcba9876543210", "0000000000000000", "a68cdca90c9021f9"},
        {"0e329232ea6d0d73", "8787878787878787", "0000000000000000"},
        {"1a3c3d7c10291e67", "25ea0b0af2a0dfea", "be4482b72e63913b"},
        {"23e6cb5134b6b051", "fd380c09f24a8713", "b47c9443f66428cb"},
        {"b98c631fda5a64a6", "a2dd7529e8965eb0", "90ec936f4978b63c"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> key = reversedBits(unhex(c.key));
        std::vector<uint8_t> plain = unhex(c.plain), cipher = unhex(c.cipher);
        uint8_t out[8];
        // 0 prepares the key for encryption and 1 for decryption. DES_block takes neither key nor
        // direction, so it depends on the latest call here.
        DES_setKey(key.data(), 0);
        DES_block(plain.data(), out);
        EXPECT_EQ(hex(out, 8), c.cipher) << "key " << c.key;
        DES_setKey(key.data(), 1);
        DES_block(cipher.data(), out);
        EXPECT_EQ(hex(out, 8), c.plain) << "key " << c.key;
    }
}

// ---- MD5 and SHA-256 --------------------------------------------------------

struct DigestCase {
    std::string in;
    // Lowercase digits, because hex() writes lowercase and the comparison is by text.
    const char *md5, *sha256;
};

// Padding adds one marker byte and eight length bytes: 55 + 9 fills one 64-byte block exactly,
// while 56 spills into a second. 119 and 120 repeat that edge one block later, since 119 + 9 is
// 128.
static const DigestCase kDigestCases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"a", "0cc175b9c0f1b6a831c399e269772661",
     "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0",
     "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650"},
    // Lengths around the padding boundaries (55, 56 and 64 bytes fill a block differently).
    {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65",
     "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218",
     "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {std::string(63, 'a'), "b06521f39153d618550606be297466d5",
     "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
    {std::string(64, 'a'), "014842d480b571495a4a0363793f7367",
     "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435",
     "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
    {std::string(119, 'a'), "8a7bd0732ed6a28ce75f6dabc90e1613",
     "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
    {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537",
     "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
    {allBytes() + allBytes() + allBytes(), "e6899eaaf06fd702f3ed3f988eb19362",
     "f3a25aa93aa2fbba28d79260535bbd6a5eb0fc1c24a8b0f04e12b484c1dfe363"},
    {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Md5, MatchesOracleInOneCallAndInPieces) {
    for (const DigestCase &c : kDigestCases) {
        uint8_t d[16];
        MD5_Context ctx;
        MD5_init(&ctx);
        MD5_update(&ctx, c.in.data(), static_cast<int64_t>(c.in.size()));
        MD5_final(&ctx, d);
        EXPECT_EQ(hex(d, 16), c.md5) << "length " << c.in.size();
        // Uneven pieces cross the block buffer at every offset.
        MD5_init(&ctx);
        // The step runs from 1 to 67 and then starts again at 1, so pieces begin at 0, 1, 3, 6, 10
        // and so on, and the largest are longer than a 64-byte block. std::min trims the last
        // piece to what is left. The empty message gets no update from this loop.
        for (size_t i = 0, step = 1; i < c.in.size(); i += step, step = step % 67 + 1)
            MD5_update(&ctx, c.in.data() + i, static_cast<int64_t>(std::min(step, c.in.size() - i)));
        // A zero or negative length must add nothing. If the "x" were taken in, the digest below
        // would differ.
        MD5_update(&ctx, "x", 0);
        MD5_update(&ctx, "x", -5);
        MD5_final(&ctx, d);
        EXPECT_EQ(hex(d, 16), c.md5) << "pieces, length " << c.in.size();
    }
}

TEST(Sha256, MatchesOracleInOneCallAndInPieces) {
    for (const DigestCase &c : kDigestCases) {
        uint8_t d[32];
        SHA256_digest(c.in.data(), c.in.size(), d);
        EXPECT_EQ(hex(d, 32), c.sha256) << "length " << c.in.size();
        SHA256_Context ctx;
        SHA256_init(&ctx);
        // The same growing steps as in the MD5 test. For the empty message this checks init
        // followed directly by final.
        for (size_t i = 0, step = 1; i < c.in.size(); i += step, step = step % 67 + 1)
            SHA256_update(&ctx, c.in.data() + i, std::min(step, c.in.size() - i));
        SHA256_final(&ctx, d);
        EXPECT_EQ(hex(d, 32), c.sha256) << "pieces, length " << c.in.size();
    }
}

// 2^29 + 3 bytes are 2^32 + 24 bits: a 32-bit bit count would wrap to 24.
TEST(Sha256, LengthFieldCarriesSixtyFourBitCount) {
    // One buffer of 1 MiB is fed 512 times, which makes 2^29 bytes without holding them all in
    // memory.
    static const std::vector<uint8_t> zeros(1 << 20);
    SHA256_Context ctx;
    SHA256_init(&ctx);
    for (int i = 0; i < 512; i++)
        SHA256_update(&ctx, zeros.data(), zeros.size());
    SHA256_update(&ctx, zeros.data(), 3);
    uint8_t d[32];
    SHA256_final(&ctx, d);
    // A wrapped count would put 24 in the length field instead of 2^32 + 24 and so change this
    // digest.
    EXPECT_EQ(hex(d, 32), "403a955183d83bd37bd31dde74eb3b713fcf99b6ba1a87fa91aa5befe4f51280");
}
