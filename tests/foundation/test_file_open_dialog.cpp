// File-open dialog page: its variables, the file list, the requester's callback, and what a
// page may delete.
#include "foundation/file_open_dialog.h"

#include "foundation/heaps.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "test_env.h"
#include "values/containers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Drives the dialog as a page does, by reading and writing named variables, over real folders on
// disk. The fixture lays out a storage folder and a folder beside it and resets the dialog before
// each test. Writing "action" runs a command on the current path, filter and selected file.
// Opening hands over a handler whose callback records each answer here, where the tests count and
// compare them.
struct Chosen {
    std::vector<std::string> calls;
};

// Null is a valid answer and means no file was chosen. It is stored as text because a std::string
// must not be built from a null pointer.
void onChosen(void *user, const char *path) {
    static_cast<Chosen *>(user)->calls.push_back(path ? path : "<null>");
}

class FileOpenDialog : public ::testing::Test {
  protected:
    std::string storage = qpt::testDir() + "/storage/";
    std::string outside = qpt::testDir() + "/outside/";
    Chosen chosen;
    FOD_Handler handler{onChosen, &chosen};
    void SetUp() override {
        // Starts from an empty folder, since an earlier test may have deleted or added files.
        std::filesystem::remove_all(storage);
        std::filesystem::create_directories(storage + "sub");
        std::filesystem::create_directories(outside);
        // b.csv is created before a.csv, while the tests expect the list in name order.
        for (const char *f : {"b.csv", "a.csv", "note.txt"}) qpt::writeFile(storage + f, "x");
        qpt::writeFile(outside + "keep.csv", "x");
        // Must be in place before the first variable is read, because the dialog takes its
        // starting path from it.
        STR_copy(QP_Settings.storage_path, storage.c_str(), sizeof QP_Settings.storage_path);
        MU_clearHeap2();
        CO_forgetStore();
        CO_resetStore(); // forgets the dialog's state with heap 2
    }
    void TearDown() override { QP_Settings.storage_path[0] = 0; }
    // An unknown field reads as "<null>", which keeps it apart from a known field that is empty.
    static std::string var(const char *field) {
        const char *v = FOD_readVar((std::string("QP_FileOpenDlg.") + field).c_str());
        return v ? v : "<null>";
    }
    static int set(const char *field, const char *value) {
        return FOD_writeVar((std::string("QP_FileOpenDlg.") + field).c_str(), value);
    }
};

TEST_F(FileOpenDialog, VariablesAndTheFileList) {
    EXPECT_EQ(var("path"), storage) << "made on first use with the storage folder";
    EXPECT_EQ(var("filter"), "*.*");
    EXPECT_EQ(var("scrollerType"), "1");
    EXPECT_EQ(var("action"), "");
    EXPECT_EQ(var("nothing"), "<null>");
    EXPECT_EQ(set("nothing", "1"), 0);
    EXPECT_EQ(set("x", "40"), 1);
    EXPECT_EQ(var("x"), "40");
    // The write is accepted with 1, yet the text is dropped, so a return of 1 does not prove that
    // a value was stored.
    EXPECT_EQ(set("fileList", "forged"), 1);
    EXPECT_EQ(var("fileList"), "") << "the list is the module's own";
    const std::string longName(80, 'n');
    set("selectedFile", longName.c_str());
    // The 80 characters are cut to 50 rather than refused.
    EXPECT_EQ(var("selectedFile").size(), 50u);

    ASSERT_EQ(FOD_open(&handler, nullptr, "*.csv"), 1);
    EXPECT_EQ(var("fileList"), "a.csv\nb.csv\n");
    EXPECT_EQ(FOD_isOpen(), 1);
    set("filter", "*.txt");
    set("action", "RELOAD");
    EXPECT_EQ(var("fileList"), "note.txt\n");
    set("action", "OPEN");
    EXPECT_EQ(var("fileList"), "note.txt\n") << "a second OPEN while open changes nothing";
}

TEST_F(FileOpenDialog, ChoosingCallsTheRequester) {
    ASSERT_EQ(FOD_open(&handler, nullptr, "*.csv"), 1);
    set("selectedFile", "b.csv");
    set("action", "APPLY");
    ASSERT_EQ(chosen.calls.size(), 1u);
    EXPECT_EQ(chosen.calls[0], storage + "b.csv") << "APPLY keeps the dialog open";
    EXPECT_EQ(FOD_isOpen(), 1);
    set("action", "OK");
    ASSERT_EQ(chosen.calls.size(), 2u);
    EXPECT_EQ(chosen.calls[1], storage + "b.csv");
    EXPECT_EQ(FOD_isOpen(), 0);
    // OK clears the selection as it closes, so the next OK without a new choice has nothing to
    // report.
    EXPECT_EQ(var("selectedFile"), "");
    // OK with nothing selected tells the requester with null; so does CANCEL.
    FOD_open(&handler, nullptr, nullptr);
    set("action", "OK");
    EXPECT_EQ(chosen.calls.back(), "<null>");
    FOD_open(&handler, nullptr, nullptr);
    set("selectedFile", "a.csv");
    set("action", "CANCEL");
    EXPECT_EQ(chosen.calls.back(), "<null>");
    // APPLY, OK, the empty OK and CANCEL make one call each. CANCEL reports null even though a.csv
    // was selected.
    EXPECT_EQ(chosen.calls.size(), 4u);
}

TEST_F(FileOpenDialog, DeletesOnlyListedFilesInTheStorageFolder) {
    ASSERT_EQ(FOD_open(&handler, nullptr, "*.csv"), 1);
    set("selectedFile", "a.csv");
    set("action", "DELETE");
    EXPECT_FALSE(std::filesystem::exists(storage + "a.csv"));
    // The list is rebuilt by the deletion itself, without a RELOAD.
    EXPECT_EQ(var("fileList"), "b.csv\n");
    // Not listed, a separator, "..", or a folder outside the storage folder: nothing goes.
    const struct {
        const char *path, *file;
        std::string survivor;
    } refused[] = {
        {nullptr, "note.txt", storage + "note.txt"},
        {nullptr, "../outside/keep.csv", outside + "keep.csv"},
        {nullptr, "..", storage},
    };
    // Each name leads to something that exists, so its survival means something. note.txt is in
    // the storage folder, but the *.csv filter keeps it off the list.
    for (const auto &r : refused) {
        set("selectedFile", r.file);
        set("action", "DELETE");
        EXPECT_TRUE(std::filesystem::exists(r.survivor)) << r.file;
    }
    set("path", outside.c_str());
    set("action", "RELOAD");
    // Listing a folder outside storage works; only deleting there is refused.
    EXPECT_EQ(var("fileList"), "keep.csv\n");
    set("selectedFile", "keep.csv");
    set("action", "DELETE");
    EXPECT_TRUE(std::filesystem::exists(outside + "keep.csv")) << "listed, but outside the storage folder";
    set("path", (storage + "sub/../../outside/").c_str());
    set("action", "DELETE");
    // This path begins with the storage folder's text but resolves to the outside folder, so
    // comparing prefixes alone would let the deletion through.
    EXPECT_TRUE(std::filesystem::exists(outside + "keep.csv"));
}

} // namespace
