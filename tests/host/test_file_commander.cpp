// File commander pages through libqplib.so: the local commander on a temporary root folder and
// the HTTP commander against the simulated controller's file operations. Both stay inside their
// folders: paths and names that would leave them are refused, and so is a listing line of the
// controller that would.
#include "host_harness.h"
#include "http_servers.h"
#include "page_builder.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr int kContainer = 5;

std::string read(const std::string &name) {
    char out[256] = "";
    QPL_read(name.c_str(), out, sizeof out, kContainer);
    return out;
}
void write(const std::string &name, const std::string &value) { QPL_write(name.c_str(), value.c_str(), kContainer); }
// Runs a command of the commander whose containers begin with prefix; the message it left.
std::string command(const std::string &prefix, const std::string &cmd) {
    write(prefix + "cmd", cmd);
    return read(prefix + "messageId");
}

std::vector<uint8_t> emptyPage() {
    qpt::PageBuilder b;
    b.header().dimension(100, 100).background(255, 255, 255);
    b.endMarker();
    return b.bytes();
}

class FileCommander : public ::testing::Test {
  protected:
    void SetUp() override {
        files_ = qpt::testDir() + "/panel/";
        served_ = qpt::testDir() + "/served/";
        fs::create_directories(files_ + "a/sub");
        fs::create_directories(files_ + "b");
        fs::create_directories(served_ + "files/tree/deeper");
        ASSERT_TRUE(qpt::writeFile(files_ + "a/x.txt", "local x"));
        ASSERT_TRUE(qpt::writeFile(files_ + "a/sub/s.txt", "local s"));
        ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/outside.txt", "not yours"));
        ASSERT_TRUE(qpt::writeFile(served_ + "files/r.txt", "remote r"));
        ASSERT_TRUE(qpt::writeFile(served_ + "files/tree/t1.txt", "remote t1"));
        ASSERT_TRUE(qpt::writeFile(served_ + "files/tree/deeper/t2.txt", "remote t2"));
        ASSERT_TRUE(qpt::writeFile(served_ + "files/tree/_extra_line.txt", "/files/tree/../../../escaped.txt"));
        ASSERT_TRUE(qpt::writeProjectFolder(served_, emptyPage()));
        qpt::ControllerOptions co;
        co.root = served_;
        plc_ = std::make_unique<qpt::Controller>(co);
        ASSERT_TRUE(plc_->ok());
        qpt::HostOptions o;
        o.url = plc_->url("Start.html");
        o.settings["file_commander_root"] = files_;
        host_ = std::make_unique<qpt::Host>(o);
        ASSERT_EQ(host_->init(), 1);
        host_->start();
        host_->pollUntil([&](int) { return plc_->log().find("GetSrvInfo") != std::string::npos; }, 10000);
        host_->pollUntil([](int) { return false; }, 300);
    }
    void TearDown() override {
        if (host_) host_->shutdown();
    }
    std::string files_, served_;
    std::unique_ptr<qpt::Controller> plc_;
    std::unique_ptr<qpt::Host> host_;
};

TEST_F(FileCommander, LocalPanesCopyRenameAndDeleteInsideTheRoot) {
    const std::string p = "QP_LOCAL_FT.";
    write(p + "left.path", "a\\");
    write(p + "right.path", "b\\");
    write(p + "cmd", "INITIALISE");
    EXPECT_EQ(read(p + "messageText"), "Welcome! File Commander sucessfully started.");

    write(p + "left.selectionName", "x.txt");
    EXPECT_EQ(command(p, "LFTCMD_COPY_LR"), "104");
    EXPECT_EQ(qpt::readFile(files_ + "b/x.txt"), "local x");
    write(p + "left.selectionName", "/sub");
    write(p + "cmd", "LFTCMD_COPY_LR");
    EXPECT_EQ(qpt::readFile(files_ + "b/sub/s.txt"), "local s");

    write(p + "right.selectionName", "x.txt");
    write(p + "right.newName", "y.txt");
    EXPECT_EQ(read(p + "messageId"), "103");
    EXPECT_TRUE(fs::exists(files_ + "b/y.txt"));
    write(p + "right.newName", "");
    EXPECT_EQ(read(p + "messageText"), "Error: Please select a file!") << "the rename cleared the selection";

    // Deleting needs the question asked in that pane first.
    write(p + "right.selectionName", "y.txt");
    EXPECT_EQ(command(p, "LFTCMD_DELETE_RIGHT_SELECTED"), "205");
    EXPECT_TRUE(fs::exists(files_ + "b/y.txt"));
    write(p + "right.selectionName", "y.txt");
    write(p + "right.askForDelete", "1");
    EXPECT_EQ(read(p + "messageId"), "105");
    EXPECT_EQ(command(p, "LFTCMD_DELETE_RIGHT_SELECTED"), "106");
    EXPECT_FALSE(fs::exists(files_ + "b/y.txt"));

    // Up and down: a folder name is added with a backslash; a drive root stays.
    write(p + "left.selectionName", "/sub");
    write(p + "cmd", "LFTCMD_GOTO_LEFT_DIR");
    EXPECT_EQ(read(p + "left.path"), "a\\sub\\");
    write(p + "cmd", "LFTCMD_LEFT_UP_DIR");
    EXPECT_EQ(read(p + "left.path"), "a\\");
    write(p + "left.path", "C:\\");
    write(p + "cmd", "LFTCMD_LEFT_UP_DIR");
    EXPECT_EQ(read(p + "left.path"), "C:\\");

    // Leaving the root: a path above it, or a name with a separator, is refused.
    write(p + "left.path", "..\\");
    EXPECT_EQ(command(p, "LFTCMD_UPDATE_LEFT"), "207");
    write(p + "left.selectionName", "outside.txt");
    EXPECT_EQ(command(p, "LFTCMD_COPY_LR"), "204");
    write(p + "left.path", "a\\");
    write(p + "left.selectionName", "..\\..\\outside.txt");
    EXPECT_EQ(command(p, "LFTCMD_COPY_LR"), "204");
    EXPECT_FALSE(fs::exists(files_ + "b/outside.txt"));

    write(p + "cmd", "LFTCMD_NO_SUCH");
    EXPECT_EQ(read(p + "cmdResult"), "0") << "an unknown command fails";
    EXPECT_EQ(read("QP_HTTP_FT.foo"), "QP_LOCAL_FT container not found");
}

TEST_F(FileCommander, HttpPanesCopyBothWaysAndDeleteOnTheController) {
    const std::string p = "QP_HTTP_FT.";
    write(p + "local.path", "b\\");
    write(p + "remote.path", "/files/");
    write(p + "cmd", "INITIALISE");
    EXPECT_NE(plc_->log().find("FileOps.exe?cmd=dir&path=%2ffiles%2f"), std::string::npos) << plc_->log();

    write(p + "remote.selectionName", "r.txt");
    EXPECT_EQ(command(p, "LFTCMD_COPY_RL"), "104");
    EXPECT_EQ(qpt::readFile(files_ + "b/r.txt"), "remote r");

    // A folder: every listed file below it comes down; the listing's line that leaves it does not.
    write(p + "remote.selectionName", "/tree");
    write(p + "cmd", "LFTCMD_COPY_RL");
    EXPECT_EQ(qpt::readFile(files_ + "b/tree/t1.txt"), "remote t1");
    EXPECT_EQ(qpt::readFile(files_ + "b/tree/deeper/t2.txt"), "remote t2");
    EXPECT_EQ(read(p + "numCopy"), "3");
    EXPECT_EQ(read(p + "numCopied"), "2");
    EXPECT_FALSE(fs::exists(qpt::testDir() + "/escaped.txt"));
    EXPECT_FALSE(fs::exists(files_ + "escaped.txt"));

    write(p + "local.path", "a\\");
    write(p + "local.selectionName", "x.txt");
    EXPECT_EQ(command(p, "LFTCMD_COPY_LR"), "104");
    EXPECT_EQ(qpt::readFile(served_ + "files/x.txt"), "local x");

    write(p + "remote.selectionName", "x.txt");
    write(p + "remote.askForDelete", "1");
    EXPECT_EQ(command(p, "LFTCMD_DELETE_REMOTE_SELECTED"), "106");
    EXPECT_FALSE(fs::exists(served_ + "files/x.txt"));
    // A name with a path in it is not sent.
    write(p + "remote.selectionName", "..%2f..%2fStart.html");
    write(p + "remote.askForDelete", "1");
    EXPECT_EQ(command(p, "LFTCMD_DELETE_REMOTE_SELECTED"), "205");
    EXPECT_TRUE(fs::exists(served_ + "Start.html"));
}

// Links inside the root are followed where they stay inside it; one that leads out of it is never
// followed, whichever end of a copy it sits at.
TEST_F(FileCommander, LinksOutOfTheRootAreNeverFollowed) {
    const std::string outside = qpt::testDir() + "/outside.txt";
    fs::create_symlink(outside, files_ + "a/pulled.txt");                 // a link to bring an outside file in
    fs::create_symlink(outside, files_ + "b/x.txt");                      // a target that leads out
    fs::create_symlink(qpt::testDir(), files_ + "a/outdir");             // a folder out of the root
    fs::create_symlink(files_ + "a/x.txt", files_ + "a/inside.txt");      // a link that stays inside
    const std::string p = "QP_LOCAL_FT.";
    write(p + "left.path", "a\\");
    write(p + "right.path", "b\\");
    write(p + "cmd", "INITIALISE");
    struct Case {
        const char *name, *message;
    } cases[] = {{"x.txt", "204"}, {"pulled.txt", "204"}, {"/outdir", "204"}, {"inside.txt", "104"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(p + "left.selectionName", c.name);
        EXPECT_EQ(command(p, "LFTCMD_COPY_LR"), c.message);
    }
    EXPECT_EQ(qpt::readFile(outside), "not yours") << "copying into the pane wrote through the link";
    EXPECT_FALSE(fs::exists(files_ + "b/pulled.txt"));
    EXPECT_FALSE(fs::exists(files_ + "b/outdir/outside.txt"));
    EXPECT_EQ(qpt::readFile(files_ + "b/inside.txt"), "local x");

    // A download into the link, and an upload of the outside file through one, are refused too.
    const std::string h = "QP_HTTP_FT.";
    write(h + "local.path", "b\\");
    write(h + "remote.path", "/files/");
    write(h + "cmd", "INITIALISE");
    fs::create_symlink(outside, files_ + "b/r.txt");
    write(h + "remote.selectionName", "r.txt");
    EXPECT_EQ(command(h, "LFTCMD_COPY_RL"), "204");
    EXPECT_EQ(qpt::readFile(outside), "not yours");
    write(h + "local.path", "a\\");
    write(h + "local.selectionName", "pulled.txt");
    EXPECT_EQ(command(h, "LFTCMD_COPY_LR"), "204");
    EXPECT_FALSE(fs::exists(served_ + "files/pulled.txt"));
}

// The download's folder is checked and used through one descriptor: a link swapped in for the
// file, or for its folder, while the controller's answer is on its way does not lead the bytes out
// of the root. The controller holds its answer long enough for the swap.
TEST_F(FileCommander, ALinkSwappedInDuringADownloadIsNotFollowed) {
    const std::string outside = qpt::testDir() + "/outside.txt";
    const std::string h = "QP_HTTP_FT.";
    write(h + "local.path", "b\\");
    write(h + "remote.path", "/files/");
    write(h + "cmd", "INITIALISE");
    write(h + "remote.selectionName", "r.txt");
    for (const bool swapFolder : {false, true}) {
        SCOPED_TRACE(swapFolder ? "the folder swapped" : "the file swapped");
        fs::remove_all(files_ + "b");
        fs::create_directories(files_ + "b");
        const size_t requests = plc_->log().size();
        plc_->control("delay&ms=1500");
        std::thread copy([&] { write(h + "cmd", "LFTCMD_COPY_RL"); });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (plc_->log().find("/files/r.txt", requests) == std::string::npos && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (swapFolder) {
            fs::rename(files_ + "b", files_ + "checked");
            fs::create_symlink(qpt::testDir(), files_ + "b");
        } else {
            fs::create_symlink(outside, files_ + "b/r.txt");
        }
        copy.join();
        plc_->control("delay&ms=0");
        EXPECT_EQ(qpt::readFile(outside), "not yours") << "the download wrote through the swapped-in link";
        EXPECT_FALSE(fs::exists(qpt::testDir() + "/r.txt"));
        EXPECT_EQ(qpt::readFile(files_ + (swapFolder ? "checked" : "b") + "/r.txt"), "remote r");
        if (swapFolder) {
            fs::remove(files_ + "b");
            fs::rename(files_ + "checked", files_ + "b");
        }
    }
}

// A download that fails (the file is not on the controller, or the connection is lost in its
// body however the body was framed) leaves the local file as it was, makes none where there was
// none, and leaves no part.
TEST_F(FileCommander, AFailedDownloadLeavesWhatWasThere) {
    const std::string big(200000, 'n');
    ASSERT_TRUE(qpt::writeFile(served_ + "files/big.bin", big));
    ASSERT_TRUE(qpt::writeFile(files_ + "b/big.bin", "old big"));
    const std::string h = "QP_HTTP_FT.";
    write(h + "local.path", "b\\");
    write(h + "remote.path", "/files/");
    write(h + "cmd", "INITIALISE");
    struct Case {
        const char *name;
        const char *before; // null: no local file
    } cases[] = {{"big.bin", "old big"}, {"r.txt", nullptr}, {"missing.txt", nullptr}};
    for (const char *how : {"length", "chunked", "reset"}) {
        ASSERT_EQ(plc_->control(std::string("cut&on=1&how=") + how), "Done.");
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(how) + " " + c.name);
            write(h + "remote.selectionName", c.name);
            EXPECT_EQ(command(h, "LFTCMD_COPY_RL"), "204");
            if (c.before) {
                EXPECT_EQ(qpt::readFile(files_ + "b/" + c.name), c.before);
            } else {
                EXPECT_FALSE(fs::exists(files_ + "b/" + c.name));
            }
        }
    }
    ASSERT_EQ(plc_->control("cut&on=0"), "Done.");
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(files_ + "b")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"big.bin"}) << "a temporary file was left";
    // The same download whole replaces the file, keeping its permission bits.
    fs::permissions(files_ + "b/big.bin", fs::perms::owner_read | fs::perms::owner_write);
    write(h + "remote.selectionName", "big.bin");
    EXPECT_EQ(command(h, "LFTCMD_COPY_RL"), "104");
    EXPECT_TRUE(qpt::readFile(files_ + "b/big.bin") == big) << "not the whole file";
    EXPECT_EQ(fs::status(files_ + "b/big.bin").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// Only regular files are copied between the panes: a folder taken for a file would upload as an
// empty body, and a FIFO would hold the engine thread in its open (no reader or writer comes).
TEST_F(FileCommander, FoldersAndFifosAreNoFilesToCopy) {
    ASSERT_EQ(mkfifo((files_ + "a/pipe").c_str(), 0666), 0);
    ASSERT_EQ(mkfifo((files_ + "b/r.txt").c_str(), 0666), 0);
    const std::string h = "QP_HTTP_FT.";
    write(h + "local.path", "a\\");
    write(h + "remote.path", "/files/");
    write(h + "cmd", "INITIALISE");
    for (const char *name : {"pipe", "sub"}) {
        SCOPED_TRACE(name);
        write(h + "local.selectionName", name); // a plain name: taken for a file
        EXPECT_EQ(command(h, "LFTCMD_COPY_LR"), "204");
        EXPECT_EQ(plc_->log().find(std::string("files/") + name), std::string::npos) << plc_->log();
    }
    write(h + "local.path", "b\\");
    write(h + "cmd", "INITIALISE");
    write(h + "remote.selectionName", "r.txt");
    EXPECT_EQ(command(h, "LFTCMD_COPY_RL"), "204");
    EXPECT_TRUE(fs::is_fifo(files_ + "b/r.txt"));
}

} // namespace
