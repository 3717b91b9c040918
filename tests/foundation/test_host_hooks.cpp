// Host hooks: without a host a dialog is cancelled and a message box gives its default;
// an installed hook answers, and the engine's buffers stay terminated whatever it writes.
#include "foundation/host_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Seen {
    std::string text, caption;
    int style = -1;
};

int answerYes(void *user, const char *text, const char *caption, int style) {
    auto *seen = static_cast<Seen *>(user);
    seen->text = text;
    seen->caption = caption;
    seen->style = style;
    return HOST_ID_YES;
}

int editAndCancel(void *, char *host, int hostSize, char *path, int pathSize) {
    std::memset(host, 'x', static_cast<size_t>(hostSize)); // scribbles, then cancels
    std::memset(path, 'x', static_cast<size_t>(pathSize));
    return 0;
}

int editAndAccept(void *, char *host, int hostSize, char *path, int pathSize) {
    std::memset(host, 'w', static_cast<size_t>(hostSize)); // no terminator: the engine adds one
    std::memset(path, 'y', static_cast<size_t>(pathSize));
    return 1;
}

int browseOverrun(void *, char *out, int size, const char *) {
    std::memset(out, 'z', static_cast<size_t>(size));
    return 1;
}

} // namespace

TEST(HostHooks, WithoutAHostDialogsCancelAndBoxesGiveTheirDefault) {
    HOST_setHooks(nullptr);
    EXPECT_EQ(HOST_messageBox("Quit?", "Quillpane", HOST_MB_YESNO, HOST_ID_NO), HOST_ID_NO);
    char host[8] = "plc", path[16] = "visu.html";
    EXPECT_EQ(HOST_promptUrl(host, sizeof host, path, sizeof path), 0);
    EXPECT_STREQ(host, "plc");
    EXPECT_STREQ(path, "visu.html");
    char out[16] = "old";
    EXPECT_EQ(HOST_openFile(out, sizeof out, "", ""), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(HOST_saveFile(out, sizeof out, "a.csv", "", ""), 0);
    EXPECT_EQ(HOST_browseFolder(out, sizeof out, "Folder"), 0);
    EXPECT_EQ(HOST_requestKeyboard(HOST_KEYBOARD_OPEN), 0);
}

TEST(HostHooks, InstalledHooksAnswerAndBuffersStayTerminated) {
    Seen seen;
    HOST_Hooks hooks{};
    hooks.user = &seen;
    hooks.messageBox = answerYes;
    hooks.promptUrl = editAndCancel;
    hooks.browseFolder = browseOverrun;
    HOST_setHooks(&hooks);
    EXPECT_EQ(HOST_messageBox("Quit?", nullptr, HOST_MB_YESNO, HOST_ID_NO), HOST_ID_YES);
    EXPECT_EQ(seen.text, "Quit?");
    EXPECT_EQ(seen.caption, "");
    EXPECT_EQ(seen.style, HOST_MB_YESNO);

    char host[4] = "plc", path[8] = "a.html";
    EXPECT_EQ(HOST_promptUrl(host, sizeof host, path, sizeof path), 0);
    EXPECT_STREQ(host, "plc") << "a cancelled prompt leaves the fields as they were";
    EXPECT_STREQ(path, "a.html");
    hooks.promptUrl = editAndAccept;
    HOST_setHooks(&hooks);
    EXPECT_EQ(HOST_promptUrl(host, sizeof host, path, sizeof path), 1);
    EXPECT_STREQ(host, "www");
    EXPECT_STREQ(path, "yyyyyyy");

    char out[6];
    EXPECT_EQ(HOST_browseFolder(out, sizeof out, "t"), 1);
    EXPECT_STREQ(out, "zzzzz");
    HOST_setHooks(nullptr);
    EXPECT_EQ(HOST_getHooks().messageBox, nullptr);
}
