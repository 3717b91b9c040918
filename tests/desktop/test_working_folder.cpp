// Where the desktop program keeps its files: a program in a system folder moves into the user's
// data folder, which its first run fills with the start project shipped beside it.
#include "desktop/working_folder.h"
#include "foundation/platform_files.h"
#include "test_env.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs APP_prepareWorkingFolderIn against a made-up system folder and a made-up user data folder,
// both under the test directory. SetUp builds the program's folder and points XDG_DATA_HOME at the
// data side, prepare makes the call, and the tests then look at the returned code, the rewritten
// folder and the files on disk. The data folder itself is not created in SetUp, so a test can tell
// whether the call made it.
class WorkingFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        system_ = qpt::testDir() + "/opt/";
        program_ = system_ + "quillpane/";
        fs::create_directories(program_ + "qp_config");
        setenv("XDG_DATA_HOME", (qpt::testDir() + "/data").c_str(), 1);
        data_ = qpt::testDir() + "/data/Kestrelwork/Quillpane/";
        SYS_setWorkingDir(qpt::testDir().c_str());
    }
    // Passes the path in a buffer because the call may replace it in place; folder then holds the
    // answer, so a test that runs twice must set it back to program_ first.
    int prepare(std::string &folder) {
        const char *systems[] = {system_.c_str()};
        char buf[SYS_PATH_SIZE];
        std::snprintf(buf, sizeof buf, "%s", folder.c_str());
        const int r = APP_prepareWorkingFolderIn(buf, sizeof buf, systems, 1);
        folder = buf;
        return r;
    }
    std::string system_, program_, data_;
};

TEST_F(WorkingFolder, ASystemFolderMovesToTheDataFolderAndTheFirstRunFillsIt) {
    // Two entries point out of the target: "../outside.txt", taken from data_, would land one
    // level up, which is where the check below looks.
    ASSERT_TRUE(qpt::writeFile(program_ + "uqstart.zip",
                               qpt::zipOf({{"Local/Start.html", "<html>start</html>"}, {"Local/Main.teq", "teq"},
                                           {"../outside.txt", "no"}, {"/etc/abs.txt", "no"}})));
    ASSERT_TRUE(qpt::writeFile(program_ + "qp_config/qp_config.html", "config"));
    ASSERT_TRUE(qpt::writeFile(program_ + "qp_config/qp_config.ini", "a=1"));
    fs::create_directories(program_ + "qp_config/sub");
    std::string folder = program_;
    EXPECT_EQ(prepare(folder), APP_FOLDER_MOVED);
    EXPECT_EQ(folder, data_);
    EXPECT_EQ(qpt::readFile(data_ + "Local/Start.html"), "<html>start</html>");
    EXPECT_EQ(qpt::readFile(data_ + "Local/Main.teq"), "teq");
    EXPECT_FALSE(fs::exists(qpt::testDir() + "/data/Kestrelwork/outside.txt")) << "an entry left the folder";
    EXPECT_EQ(qpt::readFile(data_ + "qp_config/qp_config.ini"), "a=1");
    EXPECT_FALSE(fs::exists(data_ + "qp_config/sub")) << "sub-folders are not copied";

    // The second run extracts nothing again: what the user changed stays.
    ASSERT_TRUE(qpt::writeFile(data_ + "Local/Start.html", "changed"));
    folder = program_;
    EXPECT_EQ(prepare(folder), APP_FOLDER_MOVED);
    EXPECT_EQ(qpt::readFile(data_ + "Local/Start.html"), "changed");
}

// Three files directly in the data folder go by their names, while Mine.teq beside them stays.
TEST_F(WorkingFolder, TheFormerDefaultProjectIsRemoved) {
    fs::create_directories(data_);
    for (const char *f : {"Start.html", "MsgBox.teq", "Start01.teq", "Mine.teq"})
        ASSERT_TRUE(qpt::writeFile(data_ + f, "x"));
    std::string folder = program_;
    prepare(folder);
    EXPECT_FALSE(fs::exists(data_ + "Start.html"));
    EXPECT_FALSE(fs::exists(data_ + "MsgBox.teq"));
    EXPECT_FALSE(fs::exists(data_ + "Start01.teq"));
    EXPECT_TRUE(fs::exists(data_ + "Mine.teq")) << "a file of the user's";
    EXPECT_TRUE(fs::is_directory(data_ + "Local"));
}

// The panel folder is not below system_, so the path comes back unchanged and no data folder
// appears.
TEST_F(WorkingFolder, AnyOtherFolderStays) {
    std::string folder = qpt::testDir() + "/panel/";
    EXPECT_EQ(prepare(folder), APP_FOLDER_STAYS);
    EXPECT_EQ(folder, qpt::testDir() + "/panel/");
    EXPECT_FALSE(fs::exists(data_));
}

} // namespace
