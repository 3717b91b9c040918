// Bounded byte buffer: byte orders and the bounds at capacity - 1, capacity and capacity + 1.
#include "foundation/bytebuf.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <vector>

TEST(ByteBuf, ByteOrders) {
    uint8_t mem[8];
    BB_Buffer b;
    BB_init(&b, mem, sizeof mem, 1);
    BB_put32(&b, 0x11223344);
    BB_put32Swapped(&b, 0x11223344);
    EXPECT_EQ(std::vector<uint8_t>(mem, mem + 8),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x44, 0x33, 0x22, 0x11}));
    BB_init(&b, mem, sizeof mem, 0);
    BB_put32(&b, 0x11223344);
    BB_put32Swapped(&b, 0x11223344);
    EXPECT_EQ(std::vector<uint8_t>(mem, mem + 8),
              (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0x11, 0x22, 0x33, 0x44}));

    for (int big : {0, 1}) {
        BB_init(&b, mem, sizeof mem, big);
        BB_put8(&b, 0xAB);
        BB_put16(&b, 0xBEEF);
        BB_put32(&b, 0xDEADBEEF);
        EXPECT_EQ(BB_position(&b), 7u);
        EXPECT_EQ(mem[1], big ? 0xBE : 0xEF);
        BB_rewind(&b);
        EXPECT_EQ(BB_get8(&b), 0xAB);
        EXPECT_EQ(BB_get16(&b), 0xBEEF);
        EXPECT_EQ(BB_get32(&b), 0xDEADBEEFu);
    }
}

// For every value width w, a buffer with w-1, w and w+1 bytes left.
TEST(ByteBuf, ValuesFitWholeOrNotAtAll) {
    for (size_t w : {1u, 2u, 4u}) {
        for (size_t room : {w - 1, w, w + 1}) {
            uint8_t mem[16];
            std::memset(mem, 0xEE, sizeof mem);
            BB_Buffer b;
            BB_init(&b, mem, 3 + room, 1);
            BB_skip(&b, 3);
            bool fits = w <= room;
            int ok = w == 1 ? BB_put8(&b, 0x5A) : w == 2 ? BB_put16(&b, 0x5A5A) : BB_put32(&b, 0x5A5A5A5A);
            EXPECT_EQ(ok, fits ? 1 : 0) << "width " << w << " room " << room;
            EXPECT_EQ(BB_position(&b), fits ? 3 + w : 3);
            EXPECT_EQ(mem[3], fits ? 0x5A : 0xEE) << "a value that does not fit is dropped whole";
            EXPECT_EQ(mem[3 + room], 0xEE) << "wrote past the capacity";

            BB_seek(&b, 3);
            uint32_t v = w == 1 ? BB_get8(&b) : w == 2 ? BB_get16(&b) : BB_get32(&b);
            EXPECT_EQ(v, fits ? (w == 1 ? 0x5Au : w == 2 ? 0x5A5Au : 0x5A5A5A5Au) : 0u);
            EXPECT_EQ(BB_position(&b), fits ? 3 + w : 3);
        }
    }
}

TEST(ByteBuf, BytesAndStringsAtTheBound) {
    uint8_t mem[8], out[8];
    BB_Buffer b;
    BB_init(&b, mem, 6, 0);
    EXPECT_EQ(BB_putBytes(&b, "abcdefg", 7), 0);
    EXPECT_EQ(BB_putBytes(&b, "abcdef", 6), 1);
    EXPECT_EQ(BB_putBytes(&b, "", 0), 1);
    BB_rewind(&b);
    EXPECT_EQ(BB_getBytes(&b, out, 7), 0);
    EXPECT_EQ(BB_position(&b), 0u);
    EXPECT_EQ(BB_getBytes(&b, out, 6), 1);
    EXPECT_EQ(std::memcmp(out, "abcdef", 6), 0);

    // Text of 5 with its zero in 6 bytes; text of 6 leaves no room for the zero.
    BB_init(&b, mem, 6, 0);
    std::memset(mem, 0xEE, sizeof mem);
    EXPECT_EQ(BB_putString(&b, "hello", 1), 1);
    EXPECT_EQ(BB_position(&b), 6u);
    EXPECT_EQ(mem[5], 0);
    BB_rewind(&b);
    EXPECT_EQ(BB_putString(&b, "hello!", 1), 1);
    EXPECT_EQ(BB_position(&b), 6u);
    EXPECT_EQ(mem[6], 0xEE);
    // A text that does not fit is dropped, but the zero still goes in when it fits.
    BB_seek(&b, 2);
    EXPECT_EQ(BB_putString(&b, "long text", 1), 0);
    EXPECT_EQ(BB_position(&b), 3u);
    EXPECT_EQ(mem[2], 0);
    EXPECT_EQ(BB_putString(&b, "xy", 0), 1);
    EXPECT_EQ(BB_position(&b), 5u);
}

TEST(ByteBuf, SeekAndSkipNeverPassTheCapacity) {
    uint8_t mem[10];
    BB_Buffer b;
    BB_init(&b, mem, sizeof mem, 1);
    BB_seek(&b, 11);
    EXPECT_EQ(BB_position(&b), 10u);
    BB_seek(&b, 4);
    BB_skip(&b, 5);
    EXPECT_EQ(BB_position(&b), 9u);
    BB_skip(&b, 2);
    EXPECT_EQ(BB_position(&b), 10u);
    // A huge count (a length off the wire) must not wrap the position round to a valid one.
    BB_seek(&b, 4);
    BB_skip(&b, SIZE_MAX - 1);
    EXPECT_EQ(BB_position(&b), 10u);
    EXPECT_EQ(BB_get8(&b), 0);
    EXPECT_EQ(BB_put8(&b, 1), 0);
    EXPECT_EQ(BB_getBytes(&b, mem, SIZE_MAX), 0);

    // A received block shorter than the memory: reads stop at its length.
    BB_setCapacity(&b, 3);
    EXPECT_EQ(BB_position(&b), 0u);
    BB_skip(&b, 2);
    EXPECT_EQ(BB_get16(&b), 0);
    EXPECT_EQ(BB_position(&b), 2u);
}
