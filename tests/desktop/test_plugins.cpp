// The two plug-in hosts with libraries built by the tests: whole ones start, ones without their
// required entry points are refused, and none is taken from anywhere but the program's folder.
#include "desktop/plugins.h"
#include "foundation/settings.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::string kFull = std::string(QP_TEST_PLUGINS) + "/full/";
const std::string kPartial = std::string(QP_TEST_PLUGINS) + "/partial/";

// Whether the process holds a library of that file name mapped (a folder: only from there).
bool mapped(const std::string &file, const std::string &folder = "") {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t at = line.find('/');
        if (at == std::string::npos) continue;
        const std::filesystem::path path(line.substr(at));
        if (path.filename() != file) continue;
        if (folder.empty() || std::filesystem::equivalent(path.parent_path(), folder)) return true;
    }
    return false;
}

std::string calls() {
    return qpt::readFile(qpt::testDir() + "/webserv.calls");
}

class Plugins : public ::testing::Test {
  protected:
    void SetUp() override { QP_Settings.debug_level = 0; }
    void TearDown() override {
        DS_freePlugin();
        WS_freePlugin();
        PLG_setFolderForTest(nullptr);
        unsetenv("QP_TEST_WS_PORT");
    }
};

TEST_F(Plugins, AWholeDataServerIsInitialisedAndFreed) {
    PLG_setFolderForTest(kFull.c_str());
    DS_loadPlugin();
    EXPECT_TRUE(mapped(DS_LIBRARY, kFull));
    EXPECT_EQ(qpt::readFile(qpt::testDir() + "/dataserv.init"), "called\n");
    DS_freePlugin();
    EXPECT_FALSE(mapped(DS_LIBRARY));
}

TEST_F(Plugins, ADataServerWithoutItsValueCallsIsRefusedUncalled) {
    PLG_setFolderForTest(kPartial.c_str());
    DS_loadPlugin();
    EXPECT_FALSE(mapped(DS_LIBRARY));
    EXPECT_TRUE(qpt::readFile(qpt::testDir() + "/dataserv.init").empty()) << "init was called";
}

TEST_F(Plugins, AWebServerStartsOnAFreePortAndStopsAtShutdown) {
    const int port = 40000 + getpid() % 20000;
    setenv("QP_TEST_WS_PORT", std::to_string(port).c_str(), 1);
    QP_Settings.httpd_enabled = 0;
    QP_Settings.http_port = 8085;
    PLG_setFolderForTest(kFull.c_str());
    WS_loadPlugin();
    EXPECT_TRUE(mapped(WS_LIBRARY, kFull));
    // The library reports no version: it takes the viewer's port before it is asked for its own.
    EXPECT_EQ(calls(), "init 0\nsetPort 8085\nstart 0\n");
    WS_freePlugin();
    EXPECT_EQ(calls(), "init 0\nsetPort 8085\nstart 0\nstop 0\n");
}

TEST_F(Plugins, ABusyPortKeepsTheWebServerLoadedButUnstarted) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(s, 1), 0);
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    const int port = ntohs(a.sin_port);
    EXPECT_NE(WS_isPortFree(port), 0);
    setenv("QP_TEST_WS_PORT", std::to_string(port).c_str(), 1);
    QP_Settings.httpd_enabled = 1; // the engine's own server: the library keeps its port
    PLG_setFolderForTest(kFull.c_str());
    WS_loadPlugin();
    EXPECT_TRUE(mapped(WS_LIBRARY, kFull));
    EXPECT_EQ(calls(), "init 0\n") << "neither setPort nor start";
    close(s);
}

TEST_F(Plugins, AWebServerWithoutInitIsRefused) {
    PLG_setFolderForTest(kPartial.c_str());
    WS_loadPlugin();
    EXPECT_FALSE(mapped(WS_LIBRARY));
    EXPECT_TRUE(calls().empty());
}

// Libraries beside the working folder or on the loader's path are never taken.
TEST_F(Plugins, OnlyTheProgramsOwnFolderCounts) {
    std::filesystem::copy_file(kFull + "libDataServ.so", qpt::testDir() + "/libDataServ.so");
    setenv("LD_LIBRARY_PATH", qpt::testDir().c_str(), 1);
    DS_loadPlugin(); // the folder of the test program holds none
    EXPECT_FALSE(mapped(DS_LIBRARY));
    EXPECT_TRUE(qpt::readFile(qpt::testDir() + "/dataserv.init").empty());
}

} // namespace
