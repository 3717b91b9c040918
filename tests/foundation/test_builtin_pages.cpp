// Built-in pages: the table, putting a page onto the RAM disk (local replacements, names that
// are not built-in, the file-open dialog setting, a full disk), the stream layer's fallback,
// and the generated arrays against what tools/mkbuiltin writes now.
#include "foundation/builtin_pages.h"

#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

class BuiltinPages : public ::testing::Test {
  protected:
    void SetUp() override { RA_releaseForTest(); }
    void TearDown() override {
        RA_releaseForTest();
        QP_Settings.mem_ramdisk_kb = 0;
        QP_Settings.built_in_dialog = 0;
        unlink("MsgBox.teq");
    }
};

// The RAM-disk file of that name ("<missing>" when there is none).
std::string ramFile(const char *name) {
    int h = RA_openEx(name, "rb", 1);
    if (h < 0) return "<missing>";
    std::string out((size_t)RA_size(h), '\0');
    if (!out.empty()) RA_read(out.data(), 1, (int)out.size(), h);
    RA_close(h);
    return out;
}

std::string bytesOf(const BIP_Page &p) {
    return std::string(reinterpret_cast<const char *>(p.bytes), p.size);
}

const char *const kNames[] = {"MsgBox.teq",        "QPBox.teq",        "keypad.teq",     "alphapad.teq",
                              "QPFileOpenDlg.teq", "QPAuthentDlg.teq", "QPLoginForm.teq"};

TEST_F(BuiltinPages, TableHoldsTheSevenPagesByExactName) {
    ASSERT_EQ(BIP_PAGE_COUNT, 7);
    for (const char *name : kNames) {
        const BIP_Page *p = BIP_find(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_STREQ(p->name, name);
        EXPECT_GT(p->size, 100u) << name;
    }
    EXPECT_EQ(BIP_find("msgbox.teq"), nullptr) << "names are matched with case";
    EXPECT_EQ(BIP_find("MsgBox"), nullptr);
    EXPECT_EQ(BIP_find(nullptr), nullptr);
}

TEST_F(BuiltinPages, WrittenOntoAnEmptyRamDisk) {
    EXPECT_EQ(ramFile("keypad.teq"), "<missing>");
    EXPECT_EQ(BIP_write("keypad.teq"), 1);
    EXPECT_EQ(ramFile("keypad.teq"), bytesOf(*BIP_find("keypad.teq")));
    // A second request leaves the file as it is.
    EXPECT_EQ(BIP_write("keypad.teq"), 1);
    EXPECT_EQ(ramFile("keypad.teq"), bytesOf(*BIP_find("keypad.teq")));
}

TEST_F(BuiltinPages, KeptRamDiskFileIsNotOverwrittenButAnEmptyOneIs) {
    int h = RA_open("QPBox.teq", "w");
    ASSERT_GE(h, 16);
    RA_puts("project's own box", h);
    RA_close(h);
    EXPECT_EQ(BIP_write("QPBox.teq"), 1);
    EXPECT_EQ(ramFile("QPBox.teq"), "project's own box");

    h = RA_open("QPLoginForm.teq", "w");
    ASSERT_GE(h, 16);
    RA_close(h);
    EXPECT_EQ(BIP_write("QPLoginForm.teq"), 1);
    EXPECT_EQ(ramFile("QPLoginForm.teq"), bytesOf(*BIP_find("QPLoginForm.teq")));
}

TEST_F(BuiltinPages, LocalFileInTheWorkingFolderTakesThePlaceOfTheBuiltInPage) {
    ASSERT_TRUE(qpt::writeFile("MsgBox.teq", "local box"));
    EXPECT_EQ(BIP_write("MsgBox.teq"), 1);
    EXPECT_EQ(ramFile("MsgBox.teq"), "local box");
}

TEST_F(BuiltinPages, OtherNamesAreNotBuiltIn) {
    for (const char *name : {"msgbox.teq", "KEYPAD.TEQ", "Start.teq", "", "RA://keypad.teq"}) {
        EXPECT_EQ(BIP_write(name), 0) << name;
        EXPECT_EQ(ramFile(name), "<missing>") << name;
    }
    EXPECT_EQ(BIP_write(nullptr), 0);
}

TEST_F(BuiltinPages, FileOpenDialogOnlyWithBuiltInDialogs) {
    QP_Settings.built_in_dialog = 0;
    EXPECT_EQ(BIP_write("QPFileOpenDlg.teq"), 0);
    EXPECT_EQ(ramFile("QPFileOpenDlg.teq"), "<missing>");
    QP_Settings.built_in_dialog = 1;
    EXPECT_EQ(BIP_write("QPFileOpenDlg.teq"), 1);
    EXPECT_EQ(ramFile("QPFileOpenDlg.teq"), bytesOf(*BIP_find("QPFileOpenDlg.teq")));
}

TEST_F(BuiltinPages, AuthenticationPagesByDialogKind) {
    EXPECT_STREQ(BIP_authPage(106), "QPAuthentDlg.teq");
    EXPECT_EQ(ramFile("QPAuthentDlg.teq"), bytesOf(*BIP_find("QPAuthentDlg.teq")));
    EXPECT_STREQ(BIP_authPage(107), "QPLoginForm.teq");
    EXPECT_EQ(ramFile("QPLoginForm.teq"), bytesOf(*BIP_find("QPLoginForm.teq")));
    for (int kind : {0, 101, 102, 105, 108})
        EXPECT_EQ(BIP_authPage(kind), nullptr) << kind;
}

// A disk too small for the page keeps no half page that would read as a broken one; the
// name still counts as built-in, and the caller's open fails.
TEST_F(BuiltinPages, FullDiskKeepsNoPartOfThePage) {
    QP_Settings.mem_ramdisk_kb = 4;
    RA_init();
    ASSERT_GT(BIP_find("alphapad.teq")->size, 4096u);
    EXPECT_EQ(BIP_write("alphapad.teq"), 1);
    EXPECT_EQ(ramFile("alphapad.teq"), "<missing>");
    EXPECT_EQ(RES_open("alphapad.teq", "rb"), -1);
}

TEST_F(BuiltinPages, StreamOpenFallsBackToTheBuiltInPage) {
    RES_Handle h = RES_open("alphapad.teq", "rb");
    ASSERT_GE(h, 16);
    std::string read;
    for (int c; (c = RES_getc(h)) != -1;)
        read += (char)c;
    RES_close(h);
    EXPECT_EQ(read, bytesOf(*BIP_find("alphapad.teq")));
}

// The committed arrays are what the generator writes now: a change to the pages is made in
// tools/mkbuiltin and the arrays regenerated, never edited by hand.
TEST_F(BuiltinPages, GeneratedArraysMatchTheGenerator) {
    const char *binary = std::getenv("QP_BINARY_DIR");
    ASSERT_NE(binary, nullptr) << "QP_BINARY_DIR names the build folder";
    const std::string generator = std::string(binary) + "/tools/mkbuiltin/mkbuiltin";
    ASSERT_EQ(access(generator.c_str(), X_OK), 0) << generator << " is built with the project";
    const std::string out = qpt::testDir() + "/builtin_pages_data.cpp";
    ASSERT_EQ(std::system(("'" + generator + "' '" + out + "'").c_str()), 0);
    const std::string committed = qpt::readFile(qpt::sourceDir() + "/foundation/builtin_pages_data.cpp");
    ASSERT_FALSE(committed.empty());
    EXPECT_TRUE(qpt::readFile(out) == committed)
        << "foundation/builtin_pages_data.cpp differs from the generator's output; regenerate it "
           "(the command is at the top of the file)";
}

} // namespace
