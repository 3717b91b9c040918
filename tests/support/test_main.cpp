// Test programs run every test in its own process (ctest runs one test per
// process), so setting up the environment once here isolates each test: its
// own working folder, HOME and XDG_CONFIG_HOME, so that no settings file,
// registry file or log is shared between parallel tests.
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qpt {

static std::string g_testDir;

const std::string &testDir() { return g_testDir; }

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string sourceDir() {
    const char *s = std::getenv("QP_SOURCE_DIR");
    return s ? s : ".";
}

} // namespace qpt

int main(int argc, char **argv) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qptest.XXXXXX";
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        return 2;
    }
    qpt::g_testDir = pattern;
    fs::create_directories(pattern + "/config");
    setenv("HOME", pattern.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
    if (chdir(pattern.c_str()) != 0) {
        perror("chdir");
        return 2;
    }

    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();

    if (!std::getenv("QP_KEEP_TEST_DIR")) {
        std::error_code ec;
        fs::current_path("/", ec);
        fs::remove_all(pattern, ec);
    }
    return rc;
}
