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

int editAndCancel(void *, char *url, int size) {
    std::memset(url, 'x', static_cast<size_t>(size)); // scribbles, then cancels
    return 0;
}

int editAndAccept(void *, char *url, int size) {
    std::memset(url, 'y', static_cast<size_t>(size)); // no terminator: the engine adds one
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
    char url[16] = "http://plc/";
    EXPECT_EQ(HOST_promptUrl(url, sizeof url), 0);
    EXPECT_STREQ(url, "http://plc/");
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

    char url[8] = "http:/";
    EXPECT_EQ(HOST_promptUrl(url, sizeof url), 0);
    EXPECT_STREQ(url, "http:/") << "a cancelled prompt leaves the address as it was";
    hooks.promptUrl = editAndAccept;
    HOST_setHooks(&hooks);
    EXPECT_EQ(HOST_promptUrl(url, sizeof url), 1);
    EXPECT_STREQ(url, "yyyyyyy");

    char out[6];
    EXPECT_EQ(HOST_browseFolder(out, sizeof out, "t"), 1);
    EXPECT_STREQ(out, "zzzzz");
    HOST_setHooks(nullptr);
    EXPECT_EQ(HOST_getHooks().messageBox, nullptr);
}
