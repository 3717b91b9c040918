/*
 * Checks how the switch file uQuill.oem is read. The fixture resets the switches, points the
 * working folder at the test folder and deletes any earlier file there. Tests then write new text,
 * read it back through OEM_readSettings and compare the OEM accessors and one bit of
 * QP_Settings.featureFlags with it.
 */
#include "foundation/oem.h"

#include "foundation/platform_files.h"
#include "foundation/settings.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class Oem : public ::testing::Test {
  protected:
    void SetUp() override {
        OEM_reset();
        SYS_setWorkingDir(qpt::testDir().c_str());
        std::filesystem::remove(qpt::testDir() + "/uQuill.oem");
    }
    int read(const std::string &text) {
        EXPECT_TRUE(qpt::writeFile(qpt::testDir() + "/uQuill.oem", text));
        return OEM_readSettings();
    }
};

} // namespace

TEST_F(Oem, MissingFileKeepsInitialValues) {
    // A missing file gives 0, while a file that was read gives 1.
    EXPECT_EQ(OEM_readSettings(), 0);
    EXPECT_EQ(OEM_cdsEnabled(), 1);
    EXPECT_EQ(OEM_gifEnabled(), 1);
    EXPECT_EQ(OEM_bmpEnabled(), 1);
    EXPECT_EQ(OEM_pngEnabled(), 0);
    EXPECT_EQ(OEM_jpgEnabled(), 1);
    EXPECT_EQ(OEM_bltTransparency(), 1);
    EXPECT_EQ(OEM_debugFlags(), 0u);
    EXPECT_EQ(OEM_debugBoxLevel(), 0u);
}

TEST_F(Oem, SwitchesFromFile) {
    // The bit starts set, so srv_utf8_en=2, whose lowest bit is 0, must visibly clear it.
    QP_Settings.featureFlags = 0x100u;
    // Keys match without letter case, an empty value counts as 0, and the last line needs no line
    // feed.
    ASSERT_EQ(read("# panel switches\r\n"
                   "IMAGE.PNG.ENABLED=1\r\n"
                   "cds.enabled=\r\n"
                   "image.gif.enabled=0 trailing\n"
                   "#image.bmp.enabled=0\n"
                   "image.jpg.enabled=-3\n"
                   "unknown.key=5\n"
                   "srv_utf8_en=2\n"
                   "debug.flags=0x40\n"
                   "debug.box.level=0x2\n"
                   "image.blt.transparency=0"),
              1);
    EXPECT_EQ(OEM_pngEnabled(), 1);
    EXPECT_EQ(OEM_cdsEnabled(), 0);
    EXPECT_EQ(OEM_gifEnabled(), 0);
    EXPECT_EQ(OEM_bmpEnabled(), 1);
    EXPECT_EQ(OEM_jpgEnabled(), -3);
    EXPECT_EQ(OEM_bltTransparency(), 0);
    EXPECT_EQ(QP_Settings.featureFlags & 0x100u, 0u); // only the lowest bit counts
    EXPECT_EQ(OEM_debugFlags(), 0x40u);
    EXPECT_EQ(OEM_debugBoxLevel(), 2u);

    // Decimal 64 equals 0x40, and 3 has its lowest bit set.
    read("debug.flags=64\nsrv_utf8_en=3\n");
    EXPECT_EQ(OEM_debugFlags(), 0x40u);
    EXPECT_EQ(QP_Settings.featureFlags & 0x100u, 0x100u);

    // A line longer than the buffer is cut; the next line still counts.
    read("debug.flags=1" + std::string(300, '0') + "\ndebug.box.level=7\n");
    EXPECT_EQ(OEM_debugBoxLevel(), 7u);
}
