// What the process shares with its host stays the host's: a C host that shows text of its own
// through Pango (fontconfig) outlives the engine's end and ends with its own exit code.
#include "test_env.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// The child's exit code; 128 + the signal when one ended it, -1 when it did not end in time.
int exitCodeOf(pid_t child, int seconds) {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(HostText, AHostThatShowsTextEndsWithItsOwnCodeAfterTheEngine) {
    const std::string page = qpt::sourceDir() + "/examples/demo/Start.html";
    for (const char *code : {"5", "0"}) {
        SCOPED_TRACE(code);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (chdir(qpt::testDir().c_str()) != 0) _exit(127);
            execl(QP_TEXT_HOST, QP_TEXT_HOST, page.c_str(), code, static_cast<char *>(nullptr));
            _exit(127);
        }
        // 134: fontconfig finalised under the host's Pango (SIGABRT); 3: no frame of the page.
        EXPECT_EQ(exitCodeOf(child, 120), std::stoi(code));
    }
}

} // namespace
