// The window placement record and its way back onto the monitors that exist.
#include "desktop/placement.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Compares all four edges exactly, so a rectangle that kept its size but moved by one pixel counts
// as different.
bool operator==(const PL_Rect &a, const PL_Rect &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(Placement, ARecordRoundTripsAndDamageIsIgnored) {
    PL_Placement p;
    p.showCmd = PL_SHOW_MAXIMIZED;
    // The negative left edge checks that the sign survives encoding, as on a monitor left of the
    // origin.
    p.normal = {-20, 30, 620, 510};
    uint8_t bytes[PL_SIZE];
    PL_encode(p, bytes);
    PL_Placement back;
    // A failed decode ends the test here, since the checks below read what it put in back.
    ASSERT_EQ(PL_decode(bytes, PL_SIZE, &back), 1);
    EXPECT_EQ(back.showCmd, PL_SHOW_MAXIMIZED);
    EXPECT_TRUE(back.normal == p.normal);

    EXPECT_EQ(PL_decode(bytes, PL_SIZE - 1, &back), 0) << "a short value";
    uint8_t bad[PL_SIZE];
    std::copy(bytes, bytes + PL_SIZE, bad);
    bad[0] = 40; // the length word
    EXPECT_EQ(PL_decode(bad, PL_SIZE, &back), 0);
    PL_Placement empty = p;
    empty.normal = {100, 100, 100, 300};
    // Encoding again must also replace the length word damaged above, or the refusal would not be
    // due to the rectangle, whose width is 100 - 100 = 0.
    PL_encode(empty, bad);
    EXPECT_EQ(PL_decode(bad, PL_SIZE, &back), 0) << "an empty rectangle";
    PL_Placement huge = p;
    // The width still fits a signed 32-bit integer, so a limit on size has to refuse it, not an
    // overflow.
    huge.normal = {0, 0, 2000000000, 500};
    PL_encode(huge, bad);
    EXPECT_EQ(PL_decode(bad, PL_SIZE, &back), 0) << "a size no screen has";
}

TEST(Placement, RectanglesComeBackOntoTheMonitors) {
    const std::vector<PL_Rect> one = {{0, 0, 1280, 1024}};
    const std::vector<PL_Rect> two = {{0, 0, 1280, 1024}, {1280, 0, 2560, 800}};
    const struct {
        const char *what;
        std::vector<PL_Rect> monitors;
        PL_Rect in, out;
    } cases[] = {
        {"inside stays", one, {100, 100, 700, 600}, {100, 100, 700, 600}},
        {"off the right (a removed monitor)", one, {1500, 100, 2100, 600}, {680, 100, 1280, 600}},
        {"off the left", one, {-900, 50, -300, 450}, {0, 50, 600, 450}},
        {"off the bottom", one, {100, 1500, 700, 2000}, {100, 524, 700, 1024}},
        {"off the top", one, {100, -700, 700, -200}, {100, 0, 700, 500}},
        {"larger than the screen", one, {-50, -50, 3000, 2000}, {0, 0, 1280, 1024}},
        {"on the second monitor stays", two, {1400, 100, 2000, 600}, {1400, 100, 2000, 600}},
        {"below the smaller second monitor", two, {1400, 900, 2000, 1000}, {10, 10, 610, 110}},
    };
    for (const auto &c : cases) {
        // A rectangle off a lone monitor slides to the nearest edge with its size kept: 600 wide
        // on 1280 gives left 680. With two monitors, one touching neither goes to 10,10 on the
        // first, still 600 by 100.
        const PL_Rect r = PL_clamp(c.in, c.monitors.data(), static_cast<int>(c.monitors.size()));
        EXPECT_TRUE(r == c.out) << c.what << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

TEST(Placement, EachInstanceHasItsValue) {
    char name[16];
    PL_valueName(0, name, sizeof name);
    EXPECT_STREQ(name, "WP");
    // Instance 0 has the bare name, while instance 2 has its number appended.
    PL_valueName(2, name, sizeof name);
    EXPECT_STREQ(name, "WP2");
}

// A page of 800 x 480 on a screen of 1024 x 768 by each alignment code; a page as wide as the
// screen stays at the left whatever the code.
TEST(Placement, APageSmallerThanTheScreenIsAligned) {
    // Codes 0 to 8 run row by row, three to a row: code 5 is column 2, row 1, so x = 1024 - 800 =
    // 224 and y = (768 - 480) / 2 = 144. Codes outside that range give 0,0.
    const struct {
        int code, x, y;
    } cases[] = {{0, 0, 0},   {1, 112, 0},   {2, 224, 0},   {3, 0, 144},   {4, 112, 144}, {5, 224, 144},
                 {6, 0, 288}, {7, 112, 288}, {8, 224, 288}, {9, 0, 0},     {-1, 0, 0}};
    for (const auto &c : cases) {
        // Starting at -1 shows that a 0 was really written.
        int x = -1, y = -1;
        PL_alignPage(c.code, 1024, 768, 800, 480, &x, &y);
        EXPECT_EQ(x, c.x) << "code " << c.code;
        EXPECT_EQ(y, c.y) << "code " << c.code;
    }
    int x = -1, y = -1;
    // Right alignment would give x = 1024 - 1280 = -256, hiding the page's left part, so 0 is
    // expected.
    PL_alignPage(8, 1024, 768, 1280, 768, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

} // namespace
