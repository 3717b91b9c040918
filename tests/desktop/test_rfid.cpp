// The RFID bridge: texts from another local program over the owner-only socket, into containers.
#include "desktop/rfid.h"
#include "test_env.h"
#include "values/containers.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <vector>

// Every call of umask in this program is counted: the process-wide mask is shared by every thread
// that creates files, so the bridge must never change it, not even for a moment.
std::atomic<int> g_umaskCalls{0};
extern "C" mode_t umask(mode_t mask) {
    g_umaskCalls++;
    return static_cast<mode_t>(syscall(SYS_umask, mask));
}

namespace {

class Rfid : public ::testing::Test {
  protected:
    void SetUp() override {
        runtime_ = qpt::testDir() + "/run";
        mkdir(runtime_.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        CO_resetStore();
        ASSERT_EQ(RFID_start(0), 1);
    }
    void TearDown() override { RFID_stop(); }
    // A small sender: one text with its length in front (or a length that lies).
    bool send(const std::string &text, uint32_t claimed) {
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s/quillpane-rfid", runtime_.c_str());
        if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(s);
            return false;
        }
        const unsigned char head[4] = {static_cast<unsigned char>(claimed >> 24), static_cast<unsigned char>(claimed >> 16),
                                       static_cast<unsigned char>(claimed >> 8), static_cast<unsigned char>(claimed)};
        bool ok = ::send(s, head, 4, MSG_NOSIGNAL) == 4 &&
                  ::send(s, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
        char c;
        recv(s, &c, 1, 0); // the bridge closes once it took the text
        close(s);
        return ok;
    }
    std::string container(const char *name) {
        char out[256] = "";
        CO_readValue(name, out);
        return out;
    }
    std::string runtime_;
};

TEST_F(Rfid, TheSocketIsTheOwnersOnly) {
    struct stat st;
    ASSERT_EQ(lstat((runtime_ + "/quillpane-rfid").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(RFID_start(0), 1) << "a second start keeps the running bridge";

    // Born owner-only under an open mask, without the process's mask changing meanwhile.
    RFID_stop();
    const mode_t old = static_cast<mode_t>(syscall(SYS_umask, 0));
    g_umaskCalls = 0;
    ASSERT_EQ(RFID_start(0), 1);
    syscall(SYS_umask, old);
    EXPECT_EQ(g_umaskCalls.load(), 0);
    ASSERT_EQ(lstat((runtime_ + "/quillpane-rfid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Rfid, ATextReachesItsContainer) {
    ASSERT_TRUE(send("ABC", 3));
    EXPECT_EQ(container("CO_RFID"), "ABC");
    EXPECT_EQ(container("TagContent"), "") << "a text without the tag prefix asks nothing";
    // Longer than 255 bytes: cut in the container.
    ASSERT_TRUE(send(std::string(300, 'r'), 300));
    EXPECT_EQ(container("CO_RFID"), std::string(255, 'r'));
}

TEST_F(Rfid, ALengthIsCheckedBeforeTheTextIsRead) {
    ASSERT_TRUE(send("ABC", 3));
    send(std::string(16, 'x'), 0x7FFFFFF0u); // claims 2 GB
    send(std::string(5000, 'y'), 5000);      // more than a text may hold
    EXPECT_EQ(container("CO_RFID"), "ABC");
    send("short", 50); // claims more than it sends: dropped when the sender stalls
    EXPECT_EQ(container("CO_RFID"), "ABC");
}

// The sending end (the program quillpane-rfid): done once the viewer handled the text; no viewer,
// an empty or an oversized text is a failure.
TEST_F(Rfid, TheSenderReturnsOnceTheTextIsHandled) {
    EXPECT_EQ(RFID_send(0, "DEF", 10000), 1);
    EXPECT_EQ(container("CO_RFID"), "DEF");
    EXPECT_EQ(RFID_send(3, "GHI", 10000), 0) << "no viewer of instance 3";
    EXPECT_EQ(RFID_send(0, "", 10000), 0);
    EXPECT_EQ(RFID_send(0, std::string(RFID_MAX_TEXT + 1, 'z').c_str(), 10000), 0);
    EXPECT_EQ(container("CO_RFID"), "DEF");
}

// A viewer that hangs and never accepts (here: a socket whose queue is full) holds the bridge's
// socket. A second viewer starts without the bridge and leaves the socket alone, and a sender
// gives up within its time; neither waits for room in the queue.
TEST(RfidStuckViewer, NeitherTheNextViewerNorASenderWaitsForIt) {
    const std::string runtime = qpt::testDir() + "/stuck";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    ASSERT_GT(RFID_socketPath(0, a.sun_path, sizeof a.sun_path), 0);
    const int stuck = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(stuck, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(stuck, 0), 0);
    std::vector<int> queued;
    for (int i = 0; i < 64; ++i) {
        const int c = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        queued.push_back(c);
        if (connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) break; // the queue is full
    }
    ASSERT_EQ(errno, EAGAIN);
    auto start = std::async(std::launch::async, [] { return RFID_start(0); });
    auto sent = std::async(std::launch::async, [] { return RFID_send(0, "ABC", 1000); });
    const bool started = start.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const bool gaveUp = sent.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    close(stuck); // wakes whatever still waits
    EXPECT_TRUE(started) << "the start waited for room in the queue";
    EXPECT_TRUE(gaveUp) << "the sender waited for room in the queue";
    EXPECT_EQ(start.get(), 0) << "the socket is another viewer's";
    EXPECT_EQ(sent.get(), 0);
    struct stat st;
    EXPECT_EQ(lstat(a.sun_path, &st), 0) << "the stuck viewer's socket stays";
    RFID_stop();
    for (int c : queued) close(c);
}

TEST(RfidReply, TheServersAnswerIsRead) {
    const struct {
        const char *reply;
        int result, id;
        const char *text;
    } cases[] = {
        {"<RequestActionFromStringResult>0</RequestActionFromStringResult><ActionId>5</ActionId>"
         "<ActionString>OPEN</ActionString>", 1, 5, "OPEN"},
        {"<RequestActionFromStringResult>3</RequestActionFromStringResult><ActionId>5</ActionId>", 0, 0, ""},
        {"<RequestActionFromStringResult>0</RequestActionFromStringResult><ActionString>X</ActionString>", 1, 0, ""},
        {"<soap:Fault><faultstring>no</faultstring></soap:Fault>", 0, 0, ""},
        {"nothing at all", 0, 0, ""},
    };
    for (const auto &c : cases) {
        char answer[256] = "junk";
        int id = 0;
        EXPECT_EQ(RFID_parseActionReply(c.reply, answer, &id), c.result) << c.reply;
        EXPECT_EQ(id, c.id) << c.reply;
        EXPECT_STREQ(answer, c.text) << c.reply;
    }
    // An action text of more than 255 characters is cut at 255.
    const std::string longReply = "<RequestActionFromStringResult>0</RequestActionFromStringResult><ActionId>1</ActionId>"
                                  "<ActionString>" + std::string(400, 'a') + "</ActionString>";
    char answer[256];
    int id = 0;
    ASSERT_EQ(RFID_parseActionReply(longReply.c_str(), answer, &id), 1);
    EXPECT_EQ(std::string(answer), std::string(255, 'a'));
}

} // namespace
