// Station list: reading both element names, escaping, the command containers, stations kept
// out of the file, the file's rights, and where a station's password goes.
#include "values/station_list.h"

#include "comm/http_auth.h"
#include "foundation/heaps.h"
#include "foundation/platform_files.h"
#include "foundation/settings.h"
#include "test_env.h"
#include "values/containers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

// Each test starts with an empty directory that is also the engine's working directory, so the
// bare STN_FILE_NAME given to STN_load finds the file the test wrote under dir. Tests load the
// list, drive it by writing command containers, then compare the containers with the file's text.
class StationList : public ::testing::Test {
  protected:
    std::string dir = qpt::testDir() + "/stations/";
    void SetUp() override {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        SYS_setWorkingDir(dir.c_str());
        MU_clearHeap2();
        CO_forgetStore();
        CO_resetStore();
    }
    // This is the view a page gets: a password reads back as "1" or "0". CO_readValue is given no
    // size, so the buffer must hold CO_VALUE_SIZE.
    static std::string read(const char *name) {
        char out[CO_VALUE_SIZE] = "";
        CO_readValue(name, out);
        return out;
    }
    static std::string stored(const std::string &name) {
        Container *c = CO_find(name.c_str());
        return c ? c->value : "<none>";
    }
    std::string file() const { return qpt::readFile(dir + STN_FILE_NAME); }
};

const char *kThree = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<stations>\r\n"
                     "<station><name>A</name><href>10.0.0.1</href><uid>u-a</uid></station>\r\n"
                     "<url><name>B &amp; C</name><href>http://b/</href><pwd>pw</pwd></url>\r\n"
                     "<station><name>D</name><href>https://d/</href><room>7</room></station>\r\n"
                     "</stations>";

TEST_F(StationList, ReadsBothElementNamesInFileOrder) {
    ASSERT_TRUE(qpt::writeFile(dir + STN_FILE_NAME, kThree));
    EXPECT_EQ(STN_init(), 3);
    EXPECT_EQ(read("QP_STATION_Nr"), "3");
    EXPECT_EQ(stored("QP_STATION.url[0].href"), "http://10.0.0.1") << "an address gets its scheme";
    EXPECT_EQ(stored("QP_STATION.url[1].name"), "B & C");
    EXPECT_EQ(stored("QP_STATION.url[2].room"), "7");
    EXPECT_EQ(STN_findByUid("u-a"), 0);
    EXPECT_EQ(STN_findByUid("u-b"), -1);
    EXPECT_EQ(read("QP_STATION.url[1].pwd"), "1") << "pages see only whether a password is set";
    EXPECT_EQ(read("QP_STATION.url[0].pwd"), "0");
    // A missing file is an empty list; so is a malformed one up to its fault.
    std::filesystem::remove(dir + STN_FILE_NAME);
    // Loading again replaces the list rather than adding to it: the three stations from before are
    // gone.
    EXPECT_EQ(STN_init(), 0);
    // The first station is closed and counts; the second breaks off inside a tag and does not,
    // which gives 1.
    ASSERT_TRUE(qpt::writeFile(dir + STN_FILE_NAME, "<stations><station><name>X</name></station><station><na"));
    EXPECT_EQ(STN_load(STN_FILE_NAME), 1);
}

TEST_F(StationList, CommandsEditAndSaveTheList) {
    ASSERT_TRUE(qpt::writeFile(dir + STN_FILE_NAME, kThree));
    STN_init();
    CO_writeValue("QP_STATION_Up", "0");
    EXPECT_EQ(stored("QP_STATION.url[0].name"), "A") << "the first station cannot move up";
    // The value is the index of the station to move: 1 swaps with 0, so the order becomes B & C,
    // A, D.
    CO_writeValue("QP_STATION_Up", "1");
    EXPECT_EQ(stored("QP_STATION.url[0].name"), "B & C");
    EXPECT_EQ(stored("QP_STATION.url[1].name"), "A");
    EXPECT_EQ(stored("QP_STATION.url[0].pwd"), "pw") << "passwords move with their station";
    // No save command was written, so the move itself must have rewritten the file.
    const std::string moved = file();
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // that includes the byte order mark.
    EXPECT_EQ(moved.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n<stations>\r\n", 0), 0u);
    // This station was read from a url element and is written as a station element, with its
    // ampersand escaped again.
    EXPECT_NE(moved.find("<station>\r\n\t<name>B &amp; C</name>\r\n\t<href>http://b/</href>\r\n\t<pwd>pw</pwd>\r\n"),
              std::string::npos)
        << moved;
    EXPECT_NE(moved.find("\t<room>7</room>\r\n</station>\r\n</stations>"), std::string::npos) << moved;
    struct stat st {};
    ASSERT_EQ(stat((dir + STN_FILE_NAME).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds passwords";

    // Deleting station 1 and saving drops it; the next load moves the later ones down.
    CO_writeValue("QP_STATION_Del", "1");
    CO_writeValue("QP_STATION_save", "1");
    EXPECT_EQ(read("QP_STATION_Nr"), "2");
    CO_writeValue("QP_STATION_save", "4");
    EXPECT_EQ(read("QP_STATION_Nr"), "2");
    EXPECT_EQ(stored("QP_STATION.url[1].name"), "D");

    // A station marked noSave counts, but stays out of the file.
    CO_writeValue("QP_STATION_url[1].noSave", "1");
    CO_writeValue("QP_STATION_save", "1");
    EXPECT_EQ(read("QP_STATION_Nr"), "2");
    EXPECT_EQ(file().find("<name>D</name>"), std::string::npos);
    CO_writeValue("QP_STATION_save", "2");
    EXPECT_EQ(read("QP_STATION_Nr"), "0");
    EXPECT_EQ(stored("QP_STATION.url[0].name"), "");
}

// The station's password becomes a cookie of that station's host only; its user and password
// become the engine's credentials.
TEST_F(StationList, SetSendsThePasswordOnlyToItsStation) {
    ASSERT_TRUE(qpt::writeFile(dir + STN_FILE_NAME,
                               "<stations><station><name>P</name><href>http://10.1.1.1:8080/x</href><pwd>ab;c</pwd>"
                               "<uname>op</uname><upass>up</upass></station></stations>"));
    STN_init();
    // Cookies outlive a single test, so the jar is emptied first; otherwise an older cookie could
    // spoil the empty result expected below.
    HTTP_resetCookies();
    CO_writeValue("QP_STATION_Set", "5"); // no such station
    char cookies[256];
    HTTP_buildCookieText(cookies, sizeof cookies, "10.1.1.1:8080", "/");
    EXPECT_STREQ(cookies, "");
    CO_writeValue("QP_STATION_Set", "0");
    HTTP_buildCookieText(cookies, sizeof cookies, "10.1.1.1:8080", "/page");
    // "ab;c" arrives as "ABC": in capitals and without the semicolon, which would end the cookie's
    // value early. The path differs from the station's /x, so the cookie is not tied to that path.
    EXPECT_STREQ(cookies, "pwd=ABC");
    HTTP_buildCookieText(cookies, sizeof cookies, "10.9.9.9", "/");
    EXPECT_STREQ(cookies, "") << "another server never gets it";
    char user[40], pass[40];
    CFG_copyCredentials(0, user, pass);
    EXPECT_STREQ(user, "op");
    EXPECT_STREQ(pass, "up");
    // Credentials and cookies are shared by the whole process, so they are cleared for the tests
    // that follow.
    CFG_setCredentials(0, "", "");
    HTTP_resetCookies();
}

} // namespace
