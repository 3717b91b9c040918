// Registry file: values survive in the per-user file, escaping round-trips, and the
// Windows-shaped read finds only the current program's sections.
#include "foundation/platform_files.h"
#include "foundation/registry.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Where the registry file of a program lives in the test's own XDG_CONFIG_HOME.
std::string registryFile(const std::string &program = "qplib") {
    return qpt::testDir() + "/config/Kestrelwork/" + program + "/registry";
}

// The key and the program name are state of the whole process and choose the file that every REG_
// call works on. SetUp puts both back, since a test may switch programs, and removes the file so
// that each test begins with an empty registry. Several tests also change or replace the file
// directly and expect the next read to follow it.
class Registry : public ::testing::Test {
  protected:
    void SetUp() override {
        REG_setKey("Kestrelwork");
        REG_setProgram("qplib");
        // The result is not checked, because before the first write there may be no file to
        // remove.
        std::remove(registryFile().c_str());
    }
};

TEST_F(Registry, FileLivesUnderXdgConfigHome) {
    ASSERT_EQ(REG_writeString("Settings", "k", "qplib"), 1);
    EXPECT_NE(qpt::readFile(registryFile()).find("k=qplib"), std::string::npos);
    // Changing the program redirects the next write to that program's own file.
    REG_setProgram("Quillpane");
    ASSERT_EQ(REG_writeString("Settings", "k", "one"), 1);
    EXPECT_NE(qpt::readFile(registryFile("Quillpane")).find("k=one"), std::string::npos);
    // The bad name is ignored and the one set before stays in force, which is why "two" lands in
    // Quillpane's file.
    REG_setProgram("../escape");
    ASSERT_EQ(REG_writeString("Settings", "k", "two"), 1);
    EXPECT_NE(qpt::readFile(registryFile("Quillpane")).find("k=two"), std::string::npos)
        << "a program name never leaves its folder";
    struct stat st {};
    // Two places could have been created by mistake: beside the Kestrelwork folder if the dots
    // were followed, or inside it if they were merely cut off.
    EXPECT_NE(stat((qpt::testDir() + "/config/escape").c_str(), &st), 0);
    EXPECT_NE(stat((qpt::testDir() + "/config/Kestrelwork/escape").c_str(), &st), 0);
}

// Something else in the file's place (a named pipe would hold every read until a writer came)
// reads as an empty registry, and the next write puts a file there.
TEST_F(Registry, APipeInTheFilesPlaceReadsAsEmpty) {
    // This write also creates the folders, which mkfifo needs to exist.
    ASSERT_EQ(REG_writeString("Settings", "k", "v"), 1);
    std::remove(registryFile().c_str());
    ASSERT_EQ(mkfifo(registryFile().c_str(), 0600), 0);
    char out[8] = "x";
    EXPECT_EQ(REG_readString("Settings", "k", out, sizeof out), -1);
    ASSERT_EQ(REG_writeString("Settings", "k", "w"), 1);
    EXPECT_EQ(REG_readString("Settings", "k", out, sizeof out), 1);
    EXPECT_STREQ(out, "w");
}

TEST_F(Registry, RoundTripOfEveryKind) {
    // A missing value is -1, distinct from the 0 of an empty text, and a null buffer of size 0 is
    // allowed for asking. REG_readInt has no such code; it returns the default passed in.
    EXPECT_EQ(REG_readString("Settings", "AppVersion", nullptr, 0), -1);
    EXPECT_EQ(REG_readInt("Settings", "cwd_en", 1), 1);
    ASSERT_EQ(REG_writeString("Settings", "AppVersion", "1.6.51.166"), 1);
    ASSERT_EQ(REG_writeInt("Settings", "cwd_en", 0), 1);
    // Holds the characters that shape the file itself: line ends, a backslash, brackets and an
    // equals sign. Unescaped, they would break the entry apart. All 19 characters must come back.
    ASSERT_EQ(REG_writeString("Other", "text", "line1\nline2\\ [x]=y\r"), 1);
    unsigned char wp[44];
    for (int i = 0; i < 44; i++)
        wp[i] = static_cast<unsigned char>(i * 7);
    ASSERT_EQ(REG_writeBinary("Settings", "WP", wp, sizeof wp), 1);
    ASSERT_EQ(REG_writeString("Settings", "AppVersion", "2.0"), 1) << "rewrite in place";

    char out[64];
    EXPECT_EQ(REG_readString("Settings", "AppVersion", out, sizeof out), 3);
    EXPECT_STREQ(out, "2.0");
    EXPECT_EQ(REG_readInt("Settings", "cwd_en", 1), 0);
    EXPECT_EQ(REG_readString("Other", "text", out, sizeof out), 19);
    EXPECT_STREQ(out, "line1\nline2\\ [x]=y\r");
    unsigned char back[44] = {};
    EXPECT_EQ(REG_readBinary("Settings", "WP", back, sizeof back), 44);
    EXPECT_EQ(std::memcmp(wp, back, sizeof wp), 0);
    // Binary data is all or nothing, while a text is cut to fit: "2.0" read into 2 bytes below
    // gives "2" and returns 1, the length copied and not the full length.
    EXPECT_EQ(REG_readBinary("Settings", "WP", back, 10), -1) << "too small";
    EXPECT_EQ(REG_readBinary("Settings", "AppVersion", back, sizeof back), -1) << "not hex";
    EXPECT_EQ(REG_readString("settings", "AppVersion", out, sizeof out), -1) << "sections keep their case";

    EXPECT_EQ(REG_readString("Settings", "AppVersion", out, 2), 1);
    EXPECT_STREQ(out, "2");

    EXPECT_EQ(REG_deleteValue("Settings", "cwd_en"), 1);
    // The second delete returns 0 because the value is already gone.
    EXPECT_EQ(REG_deleteValue("Settings", "cwd_en"), 0);
    EXPECT_EQ(REG_readInt("Settings", "cwd_en", 5), 5);

    struct stat st {};
    ASSERT_EQ(stat(registryFile().c_str(), &st), 0);
    // The owner alone may read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Registry, BadNamesAreRefused) {
    // Names are not escaped as values are, so a name that would change how the line is read is
    // refused: an equals sign ends the key, a line break ends the entry, and a bracket opens or
    // closes a section header. 0 means that nothing was written.
    EXPECT_EQ(REG_writeString("Settings", "a=b", "x"), 0);
    EXPECT_EQ(REG_writeString("Settings", "line\nbreak", "x"), 0);
    EXPECT_EQ(REG_writeString("Sec]tion", "a", "x"), 0);
    EXPECT_EQ(REG_writeString("", "a", "x"), 0);
    EXPECT_EQ(REG_writeString("Settings", "", "x"), 0);
    EXPECT_EQ(REG_writeString("Settings", "[fake]", "x"), 0);
    EXPECT_EQ(REG_writeString(nullptr, "a", "x"), 0);
}

TEST_F(Registry, HandWrittenFileIsRead) {
    REG_writeString("Settings", "seed", "1"); // creates the folders
    // Windows line ends, a comment, a line without an equals sign, a section with no entries and a
    // last line without a line end must all be got through.
    ASSERT_TRUE(qpt::writeFile(registryFile(), "# comment\r\n[Settings]\r\ncwd_en=0\r\nnoequals\r\n[Empty]\n[Last]\nk=v"));
    // The default of 1 differs from the 0 in the file, so a value that was not found would show.
    EXPECT_EQ(REG_readInt("Settings", "cwd_en", 1), 0);
    char out[8];
    EXPECT_EQ(REG_readString("Last", "k", out, sizeof out), 1);
    EXPECT_STREQ(out, "v");
}

TEST_F(Registry, WindowsShapedReadOfTheProgramsKey) {
    REG_writeString("Settings", "AppVersion", "1.6.51.166");
    char buf[64];
    // Carries a value both ways: the buffer's size going in, the bytes of the text with its
    // terminator coming out, here 10 + 1 = 11. Since each call may change it, it is set again
    // before the later calls.
    int size = sizeof buf;
    EXPECT_EQ(SYS_readRegistry("Software\\Kestrelwork\\qplib\\Settings", SYS_HKEY_CURRENT_USER, "AppVersion",
                               buf, &size),
              0);
    EXPECT_STREQ(buf, "1.6.51.166");
    EXPECT_EQ(size, 11);
    size = 4;
    // The company and program parts of the path match in any case. With 4 bytes the text does not
    // fit, and size reports the 11 needed, so a caller can try again with a larger buffer.
    EXPECT_EQ(SYS_readRegistry("SOFTWARE\\kestrelwork\\QPLIB\\Settings", SYS_HKEY_CURRENT_USER, "AppVersion",
                               buf, &size),
              SYS_ERROR_MORE_DATA);
    EXPECT_EQ(size, 11);
    size = sizeof buf;
    EXPECT_EQ(SYS_readRegistry("Software\\Kestrelwork\\qplib\\Settings", SYS_HKEY_CURRENT_USER, "Missing",
                               buf, &size),
              SYS_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(
        SYS_readRegistry("Software\\Other\\qplib\\Settings", SYS_HKEY_CURRENT_USER, "AppVersion", buf, &size),
        SYS_ERROR_FILE_NOT_FOUND);
    // The same path under the machine's root is not found: the values belong to the current user
    // alone.
    EXPECT_EQ(SYS_readRegistry("Software\\Kestrelwork\\qplib\\Settings", SYS_HKEY_LOCAL_MACHINE, "AppVersion",
                               buf, &size),
              SYS_ERROR_FILE_NOT_FOUND);
}

// The user's base folders: an absolute XDG variable is taken, a relative one is ignored (as the
// base-directory rules ask) and the folder below the home folder is taken instead.
TEST(UserFolders, XdgVariablesOrTheHomeFolder) {
    struct Case {
        const char *value; // of the XDG variable; nullptr: unset
        // nullptr means that the folder below the home folder is expected.
        const char *config, *data;
    };
    // The expected fallbacks are built from the test folder, so the test relies on its environment
    // having set the home folder there.
    const std::string home = qpt::testDir();
    const char *names[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    const char *saved[2];
    // The texts are copied because setenv and unsetenv may invalidate what getenv returned. The
    // registry tests in the same process need XDG_CONFIG_HOME as it was.
    for (int i = 0; i < 2; i++) saved[i] = std::getenv(names[i]) ? strdup(std::getenv(names[i])) : nullptr;
    for (const Case &c : {Case{"/srv/cfg", "/srv/cfg", "/srv/cfg"}, Case{"relative/cfg", nullptr, nullptr},
                          Case{"", nullptr, nullptr}, Case{nullptr, nullptr, nullptr}}) {
        for (const char *name : names) {
            if (c.value) setenv(name, c.value, 1);
            else unsetenv(name);
        }
        EXPECT_EQ(SYS_userConfigHome(), c.config ? c.config : home + "/.config") << (c.value ? c.value : "unset");
        EXPECT_EQ(SYS_userDataHome(), c.data ? c.data : home + "/.local/share") << (c.value ? c.value : "unset");
    }
    for (int i = 0; i < 2; i++) {
        // A variable that was unset before is unset again rather than set to an empty text; free
        // accepts the null pointer kept for it.
        if (saved[i]) setenv(names[i], saved[i], 1);
        else unsetenv(names[i]);
        std::free(const_cast<char *>(saved[i]));
    }
}
