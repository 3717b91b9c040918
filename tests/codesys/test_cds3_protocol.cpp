// CODESYS V3 protocol: the padded tag coding, event sizes, the reply parser against short,
// hostile and odd replies, and the login scrambling.
#include "codesys/cds3_internal.h"
#include "foundation/bytebuf.h"
#include "foundation/settings.h"
#include "foundation/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes tagHeader(uint32_t id, uint32_t size, int length) {
    uint8_t out[16] = {};
    BB_Buffer b;
    BB_init(&b, out, sizeof out, 0);
    CDS3_putTagHeader(&b, id, size, length);
    return Bytes(out, out + BB_position(&b));
}

TEST(Cds3Protocol, TagHeadersFillTheirLengthWithContinuationBytes) {
    struct Case {
        uint32_t id, size;
        int length;
        Bytes bytes;
    } cases[] = {
        {1, 16, 4, {0x01, 0x90, 0x80, 0x00}},
        {1, 200, 4, {0x01, 0xC8, 0x81, 0x00}},
        {0x84, 20, 4, {0x84, 0x01, 0x94, 0x00}}, // a two-byte id leaves two bytes for the size
        {0x10, 5, 2, {0x10, 0x05}},               // the user-name tag of the login
        {1, 0x1FFFFF, 4, {0x01, 0xFF, 0xFF, 0x7F}},
        {1, 0x200000, 4, {0x01, 0x80, 0x80, 0x80, 0x01}}, // larger than three groups: as long as it takes
        {0x200000, 9, 4, {0x80, 0x80, 0x80, 0x01}}, // an id of four bytes carries no size
    };
    for (const Case &c : cases) EXPECT_EQ(tagHeader(c.id, c.size, c.length), c.bytes) << c.id << "/" << c.size;
}

TEST(Cds3Protocol, EventContentSizeCountsPaddedDataAndTheRectangle) {
    const uint8_t six[6] = {};
    CDS3_Event e;
    EXPECT_EQ(CDS3_eventContentSize(&e), 20u);
    e.data = six;
    e.dataSize = 6;
    EXPECT_EQ(CDS3_eventContentSize(&e), 20u + 4 + 8); // six bytes padded to eight
    e.hasRect = 1;
    EXPECT_EQ(CDS3_eventContentSize(&e), 20u + 4 + 8 + 20);
}

// ---- Replies ------------------------------------------------------------------------------------------

// A reply: the 20-byte service header (little-endian) and the given content.
int putReply(const Bytes &content, uint16_t protocol = 0xCD55, uint16_t headerSize = 16) {
    CDS3_bindBuffers(0);
    Bytes r = {uint8_t(protocol), uint8_t(protocol >> 8), uint8_t(headerSize), 0, 4, 0, 4, 0, 0, 0, 0, 0};
    const uint32_t n = uint32_t(content.size());
    for (int i = 0; i < 4; ++i) r.push_back(uint8_t(n >> (8 * i)));
    r.insert(r.end(), {0, 0, 0, 0});
    r.insert(r.end(), content.begin(), content.end());
    std::memcpy(CDS3_replyBytes(), r.data(), r.size());
    return int(r.size());
}

Bytes le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Cds3Replies : public ::testing::Test {
  protected:
    void SetUp() override {
        CDS3_session() = CDS3_Session{};
        CDS3_clearPaintData();
    }
};

TEST_F(Cds3Replies, ClientIdComesOnlyFromAReplyWithTheServiceHeader) {
    const Bytes tag1 = Bytes{0x01, 0x04} + le32(77);
    EXPECT_EQ(CDS3_parseReply(putReply(tag1, 0xCD56)), 0);
    EXPECT_EQ(CDS3_parseReply(putReply(tag1, 0xCD55, 12)), 0);
    EXPECT_EQ(CDS3_session().clientId, 0u);
    EXPECT_EQ(CDS3_parseReply(putReply(tag1)), 1);
    EXPECT_EQ(CDS3_session().clientId, 77u);
    EXPECT_EQ(CDS3_parseReply(10), 0) << "shorter than a header";
}

TEST_F(Cds3Replies, ASubTagZeroInsideTag84EndsTheWholeParse) {
    const Bytes events = Bytes{0x84, 0x01, 0x07, 0x01, 0x04} + le32(0) + Bytes{0x00};
    EXPECT_EQ(CDS3_parseReply(putReply(events + Bytes{0x01, 0x04} + le32(99))), 1);
    EXPECT_EQ(CDS3_session().clientId, 0u) << "the client id after the sub-tag 0 is not read";
}

TEST_F(Cds3Replies, ErrorCodeFFFFMarksTheClientInvalid) {
    CDS3_parseReply(putReply(Bytes{0x84, 0x01, 0x06, 0x01, 0x04} + le32(0xFFFF)));
    EXPECT_EQ(CDS3_session().clientInvalid, 1u);
}

TEST_F(Cds3Replies, PaintDataOfTheBufferSizeOrMoreIsNeverCollected) {
    // Header announcing 100,000 bytes, then bytes and the completion sub-tag.
    const Bytes header = Bytes{0x02, 0x10} + le32(5) + le32(0) + le32(100000) + le32(3);
    const Bytes data = Bytes{0x03, 0x08} + le32(8) + le32(44);
    CDS3_session().emptyPaintCount = 7;
    CDS3_parseReply(putReply(Bytes{0x84, 0x01, uint8_t(header.size() + data.size() + 2)} + header + data + Bytes{0x04, 0x00}));
    EXPECT_EQ(CDS3_paint().continuation, 0);
    EXPECT_EQ(CDS3_paint().received, 0u);
    EXPECT_EQ(CDS3_session().emptyPaintCount, 0) << "an announcement with data resets the count";
    EXPECT_FALSE(CDS3_session().drew) << "no command ran";
}

TEST_F(Cds3Replies, PaintDataIsCollectedAcrossRepliesAndBoundedByWhatArrives) {
    const Bytes header = Bytes{0x02, 0x10} + le32(1) + le32(0) + le32(16) + le32(9);
    // The first part announces 12 bytes but the reply ends after 5 of them.
    CDS3_parseReply(putReply(Bytes{0x84, 0x01, 0x80, 0x01} + header + Bytes{0x03, 0x0C, 1, 2, 3, 4, 5}));
    EXPECT_EQ(CDS3_paint().continuation, 1);
    EXPECT_EQ(CDS3_paint().received, 5u);
    EXPECT_EQ(CDS3_paint().continuationId, 9u);
    // The rest cannot overflow the announced total.
    CDS3_parseReply(putReply(Bytes{0x84, 0x01, 0x20, 0x03, 0x18} + Bytes(24, 0xEE)));
    EXPECT_EQ(CDS3_paint().received, 16u);
    CDS3_parseReply(putReply(Bytes{0x84, 0x01, 0x02, 0x04, 0x00}));
    EXPECT_EQ(CDS3_paint().continuation, 0) << "completed and cleared";
}

// A collection under way is ended by the next announcement, whatever it announces: the bytes
// already taken never count against a new total beyond the paint buffer, so the data that follows
// cannot run past it.
TEST_F(Cds3Replies, ANewAnnouncementEndsTheCollectionUnderWay) {
    const Bytes small = Bytes{0x02, 0x10} + le32(1) + le32(0) + le32(16) + le32(9);
    CDS3_parseReply(putReply(Bytes{0x84, 0x01, 0x19} + small + Bytes{0x03, 0x05, 1, 2, 3, 4, 5}));
    ASSERT_EQ(CDS3_paint().continuation, 1);
    ASSERT_EQ(CDS3_paint().received, 5u);
    const Bytes huge = Bytes{0x02, 0x10} + le32(1) + le32(0) + le32(0xFFFFFFF0u) + le32(9);
    CDS3_parseReply(putReply(Bytes{0x84, 0x01, 0x12} + huge));
    EXPECT_EQ(CDS3_paint().continuation, 0);
    EXPECT_EQ(CDS3_paint().received, 0u);
    CDS3_parseReply(putReply(Bytes{0x84, 0x01, 0x1A, 0x03, 0x18} + Bytes(24, 0xEE)));
    EXPECT_LE(CDS3_paint().received, 24u) << "never added to the old collection's bytes";
}

TEST_F(Cds3Replies, EmptyPaintAnnouncementsAreCounted) {
    const Bytes empty = Bytes{0x84, 0x01, 0x12, 0x02, 0x10} + le32(0) + le32(0) + le32(0) + le32(0);
    for (int i = 0; i < 3; ++i) CDS3_parseReply(putReply(empty));
    EXPECT_EQ(CDS3_session().emptyPaintCount, 3);
}

TEST(Cds3Protocol, NumbersTakeAtMostFiveBytesAndEndAtTheReplyEnd) {
    uint8_t data[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x8F, 0x81, 0x01, 0x00};
    BB_Buffer b;
    BB_init(&b, data, sizeof data, 0);
    uint32_t v = 0;
    EXPECT_EQ(CDS3_readVarint(&b, &v), 5);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_EQ(BB_position(&b), 5u) << "the sixth byte belongs to what follows";
    uint8_t cut[2] = {0x81, 0x81};
    BB_init(&b, cut, sizeof cut, 0);
    EXPECT_EQ(CDS3_readVarint(&b, &v), 3) << "a read past the end gives a zero byte, which ends the number";
    EXPECT_EQ(v, 0x81u);
}

TEST(Cds3Protocol, ScrambledPasswordsFollowKeyChallengeAndStopAtAZeroByte) {
    STR_copy(QP_Settings.cds3_login_key, "0123456789abcdefghijklmnopqrstuv", sizeof QP_Settings.cds3_login_key);
    char empty[40], five[40], other[40];
    ASSERT_EQ(CDS3_scramblePassword(empty, "", 0x12345601), 32);
    ASSERT_EQ(CDS3_scramblePassword(five, "hello", 0x12345601), 32) << "five characters still give 32 bytes";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(uint8_t(five[i] ^ empty[i]), uint8_t("hello"[i])) << i;
    EXPECT_EQ(std::string(five + 5), std::string(empty + 5));
    // Only the challenge's lowest byte takes part, and only at every fourth byte.
    ASSERT_EQ(CDS3_scramblePassword(other, "hello", 0xABCDEF01), 32);
    EXPECT_EQ(std::string(other), std::string(five));
    ASSERT_EQ(CDS3_scramblePassword(other, "hello", 0x12345602), 32);
    EXPECT_NE(other[0], five[0]);
    EXPECT_EQ(other[1], five[1]);
    // A password byte equal to the key byte at its place makes a zero: the text ends there.
    char zero[4] = {'x', 'y', empty[2], 0};
    EXPECT_EQ(CDS3_scramblePassword(other, zero, 0x12345601), 2);
    QP_Settings.cds3_login_key[0] = 0;
}

} // namespace
