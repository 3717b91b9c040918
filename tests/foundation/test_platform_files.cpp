// Platform files: folders, native paths (separators and letter case), opening, file and
// folder operations, searches, listings and numbered names. Each test process runs in its
// own temporary folder, so the tests build their fixtures under the current folder.
#include "foundation/host_hooks.h"
#include "foundation/platform_files.h"
#include "foundation/registry.h"
#include "log_capture.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using qpt::readFile;
using qpt::testDir;
using qpt::writeFile;

namespace {

// Gives each test a folder named after the test and makes it the working folder, so relative names
// passed to the SYS calls resolve there. Tests in one process therefore do not meet each other's
// files.
class PlatformFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = testDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(root_);
        SYS_setWorkingDir((root_ + "/").c_str());
    }
    // Hooks must not outlive the test that set them, since their user pointer can refer to a local
    // of the test body. The HMI path is not restored here, so a test that depends on it sets it
    // first.
    void TearDown() override {
        SYS_setRelayFolder("");
        HOST_setHooks(nullptr);
    }
    std::string path(const std::string &name) const { return root_ + "/" + name; }
    std::string root_;
};

// Splits a listing into a set, which drops order and duplicates, so it suits tests that care only
// about which names appear. After the loop, start is just past the last line feed: for "a\nb" it
// is 2 while the size is 3, and the check fails.
std::set<std::string> lines(const std::string &text) {
    std::set<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.insert(text.substr(start, nl - start));
    EXPECT_EQ(start, text.size()) << "every name ends in a line feed";
    return out;
}

} // namespace

// Either kind of leading slash makes a path absolute, and so does a letter followed by a colon,
// even with nothing after it. "1:" stays relative because a digit is no drive letter.
TEST_F(PlatformFiles, AbsolutePathForms) {
    struct Case {
        const char *path;
        int absolute;
    } cases[] = {{"/a", 1}, {"\\a", 1}, {"C:\\x", 1}, {"z:", 1}, {"a/b", 0}, {"1:", 0}, {"", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(SYS_isAbsolutePath(c.path), c.absolute) << c.path;
    EXPECT_EQ(SYS_isAbsolutePath(nullptr), 0);
}

TEST_F(PlatformFiles, WorkingFolderGetsOneSeparator) {
    SYS_setWorkingDir("/data/hmi/");
    EXPECT_STREQ(SYS_getWorkingDir(), "/data/hmi/");
    // Backslashes become slashes, and the missing final separator is added, so later code can
    // append a name directly.
    SYS_setWorkingDir("\\data\\hmi");
    EXPECT_STREQ(SYS_getWorkingDir(), "/data/hmi/");
    // 259 characters plus the separator and the terminator would need 261 bytes. The call is then
    // ignored as a whole, and the previous folder stays in force instead of a cut one.
    std::string tooLong(259, 'x');
    SYS_setWorkingDir(tooLong.c_str());
    EXPECT_STREQ(SYS_getWorkingDir(), "/data/hmi/");
    std::string longest(258, 'y'); // 258 + '/' still fits the 260-byte buffer
    SYS_setWorkingDir(longest.c_str());
    EXPECT_EQ(std::string(SYS_getWorkingDir()), longest + "/");
}

TEST_F(PlatformFiles, HmiFolderAbsoluteAndRelative) {
    qpt::LogCapture log(1);
    SYS_setHmiPath("/srv/hmi");
    EXPECT_STREQ(SYS_getHmiPath(), "/srv/hmi/");
    // A relative HMI folder is appended to the current HMI folder, not to the working folder, so
    // repeated relative calls go deeper each time.
    SYS_setHmiPath("pages\\sub/");
    EXPECT_STREQ(SYS_getHmiPath(), "/srv/hmi/pages/sub/");
    EXPECT_NE(log.text().find("Set HMI path [/srv/hmi/pages/sub/]\n"), std::string::npos);
    // The current folder has 19 characters, so adding 250 gives at least 269, over the limit.
    std::string big(250, 'q');
    SYS_setHmiPath(big.c_str()); // would pass 258 characters: ignored
    EXPECT_STREQ(SYS_getHmiPath(), "/srv/hmi/pages/sub/");
}

TEST_F(PlatformFiles, MakeAbsPathJoinsWorkingFolder) {
    // The buffer starts with other text, so a call that wrote nothing would be noticed.
    char out[SYS_PATH_SIZE] = "junk";
    SYS_makeAbsPath(out, "qplib.xml");
    EXPECT_EQ(std::string(out), root_ + "/qplib.xml");
    SYS_makeAbsPath(out, "/etc/x");
    EXPECT_STREQ(out, "/etc/x");
    // A result that does not fit leaves an empty string, never a shortened path that could name
    // some other file.
    std::string tooLong(300, 'a');
    SYS_makeAbsPath(out, tooLong.c_str());
    EXPECT_STREQ(out, "");
}

TEST_F(PlatformFiles, ResolvePathMeasuresAndRefusesWhatDoesNotFit) {
    SYS_setHmiPath("/hmi/");
    // A null buffer of size 0 asks only for the length, which leaves out the terminator. Here it
    // is 15, so a buffer of 16 bytes is the smallest that works.
    int needed = SYS_resolvePath(nullptr, 0, "pics\\a.png");
    EXPECT_EQ(needed, int(std::strlen("/hmi/pics/a.png")));
    char out[64];
    EXPECT_EQ(SYS_resolvePath(out, needed + 1, "pics\\a.png"), needed);
    EXPECT_STREQ(out, "/hmi/pics/a.png");
    // With size 15 there is no room for the terminator. The call gives 0 and empties the buffer,
    // so the old text cannot be taken for a result.
    std::strcpy(out, "old");
    EXPECT_EQ(SYS_resolvePath(out, needed, "pics\\a.png"), 0);
    EXPECT_STREQ(out, "");
    // A drive path is absolute, so the HMI folder is not put in front and only the separators
    // change.
    EXPECT_EQ(SYS_resolvePath(out, sizeof out, "C:\\x\\y"), 6);
    EXPECT_STREQ(out, "C:/x/y");
}

TEST_F(PlatformFiles, ResolvePathAddsRelayFolderOnlyOnTheWebServerThread) {
    SYS_setHmiPath("/hmi/");
    SYS_setRelayFolder("relay/10.0.0.1/");
    char out[128];
    SYS_resolvePath(out, sizeof out, "a.teq");
    EXPECT_STREQ(out, "/hmi/a.teq");
    // The mark is set on a thread that ends at the join, which keeps the test's own thread
    // unmarked. The result is copied out of the thread's local buffer and read after the join, so
    // the two threads never touch it at once. The relay folder lands between the HMI folder and
    // the name.
    std::string onServer;
    std::thread([&] {
        SYS_markWebServerThread();
        char buf[128];
        SYS_resolvePath(buf, sizeof buf, "a.teq");
        onServer = buf;
    }).join();
    EXPECT_EQ(onServer, "/hmi/relay/10.0.0.1/a.teq");
}

// Separators and dots are added only where they are missing: "dir\\" keeps its backslash, ".csv"
// gets no second dot, and an empty extension adds no dot at all.
TEST_F(PlatformFiles, MakePathJoinsPieces) {
    char out[32];
    SYS_makePath(out, sizeof out, "dir", "name", "csv");
    EXPECT_STREQ(out, "dir/name.csv");
    SYS_makePath(out, sizeof out, "dir\\", "name", ".csv");
    EXPECT_STREQ(out, "dir\\name.csv");
    SYS_makePath(out, sizeof out, "", "name", "");
    EXPECT_STREQ(out, "name");
    // "folder/" and its terminator fill the 8 bytes exactly, so nothing of the name or extension
    // follows.
    SYS_makePath(out, 8, "folder", "name", "txt");
    EXPECT_STREQ(out, "folder/");
    // A null piece leaves the output as it was, unlike an overlong result, which still writes the
    // part that fits.
    std::strcpy(out, "keep");
    SYS_makePath(out, sizeof out, nullptr, "name", "txt");
    EXPECT_STREQ(out, "keep");
}

TEST_F(PlatformFiles, BackslashesAndLetterCaseFindExistingFiles) {
    fs::create_directories(path("Pages/Images"));
    ASSERT_TRUE(writeFile(path("Pages/Images/Logo.PNG"), "png"));
    // All three parts of the path differ from the disk in letter case, so each level has to be
    // looked up in its parent folder, not just the file name.
    FILE *f = SYS_fopen("pages\\IMAGES\\logo.png", "rb");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, 3, f), 3u);
    EXPECT_STREQ(buf, "png");
    std::fclose(f);

    // Existing folders take their spelling from the disk, while the last part, which matches
    // nothing, stays as given. New files are thus created inside the existing folder and not in a
    // second one that differs only in case.
    char native[SYS_PATH_SIZE];
    SYS_nativePath(native, sizeof native, (root_ + "\\PAGES\\images\\new.csv").c_str());
    EXPECT_EQ(std::string(native), path("Pages/Images/new.csv")) << "a new name keeps its letters";
}

// "Data.txt" equals neither name exactly and matches both without case, so opening it fails. An
// exact spelling is still found although another name matches too. This needs a case-sensitive
// file system, where the two writes make two files.
TEST_F(PlatformFiles, AmbiguousLetterCaseIsNotGuessed) {
    ASSERT_TRUE(writeFile(path("data.txt"), "lower"));
    ASSERT_TRUE(writeFile(path("DATA.txt"), "upper"));
    EXPECT_EQ(SYS_fopen("Data.txt", "rb"), nullptr);
    FILE *f = SYS_fopen("DATA.txt", "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

TEST_F(PlatformFiles, OpenRefusesEmptyAndOverlongPaths) {
    EXPECT_EQ(SYS_fopen("", "r"), nullptr);
    EXPECT_EQ(SYS_fopenAbs(nullptr, "r"), nullptr);
    // With the working folder and its separator in front, the joined path has SYS_PATH_SIZE + 1
    // characters, too many even before the terminator.
    std::string name(SYS_PATH_SIZE - root_.size(), 'n');
    EXPECT_EQ(SYS_fopen(name.c_str(), "w"), nullptr);
    EXPECT_FALSE(fs::exists(path(name.substr(0, 200))));
}

TEST_F(PlatformFiles, TextModeAndEncodingFlagsAreAccepted) {
    // The mode carries a text flag and an encoding part in the Windows manner. The bytes must
    // still arrive unchanged, with no carriage return added and no byte order mark in front.
    FILE *f = SYS_fopen("t.txt", "wt,ccs=UTF-8");
    ASSERT_NE(f, nullptr);
    std::fputs("a\nb", f);
    std::fclose(f);
    EXPECT_EQ(readFile(path("t.txt")), "a\nb");
}

TEST_F(PlatformFiles, OpenLocalFileAddressesAndHmiRelativePaths) {
    ASSERT_TRUE(writeFile(path("page.teq"), "T"));
    FILE *f = SYS_fopenLocal(("file://" + path("page.teq")).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // From here relative names are looked up under the HMI folder, and the different case of
    // "PAGE.teq" is resolved as well.
    SYS_setHmiPath((root_ + "/").c_str());
    f = SYS_fopenLocal("PAGE.teq", "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    fs::create_directories(path("relay"));
    ASSERT_TRUE(writeFile(path("relay/r.teq"), "R"));
    // r.teq exists only under relay/, and this thread carries no web server mark. SYS_fopenLocal
    // therefore looks in the relay folder here, although SYS_resolvePath adds it on the marked
    // thread alone.
    SYS_setRelayFolder("relay/");
    f = SYS_fopenLocal("r.teq", "rb");
    ASSERT_NE(f, nullptr) << "the engine thread reads relayed pages from the relay folder";
    std::fclose(f);
}

// One rule turns a "file://" address into its local path, for the local file slots and the relay.
TEST(FileUrls, TheLocalPathOfAnAddress) {
    const struct {
        const char *address, *path;
    } cases[] = {{"file:///C:/x/p.teq", "C:/x/p.teq"}, // the slash before a drive letter goes
                 {"file:///tmp/p.teq", "/tmp/p.teq"},
                 {"FILE://p.teq", "p.teq"},
                 {"file://", ""},
                 {"http://host/p.teq", nullptr},
                 {"p.teq", nullptr},
                 {nullptr, nullptr}};
    for (const auto &c : cases) {
        const char *got = SYS_fileUrlPath(c.address);
        if (!c.path) EXPECT_EQ(got, nullptr) << c.address;
        else EXPECT_STREQ(got, c.path) << c.address;
    }
}

// The system lets root write to a file whatever its mode bits say, so for root these refusals hold
// only if the functions look at the bits themselves. The plain read at the end shows that just
// writing is refused.
TEST_F(PlatformFiles, ReadOnlyHoldsForEveryUser) {
    ASSERT_TRUE(writeFile(path("ro.txt"), "keep"));
    ASSERT_EQ(chmod(path("ro.txt").c_str(), 0444), 0);
    EXPECT_EQ(SYS_fopen("ro.txt", "w"), nullptr);
    EXPECT_EQ(SYS_fopen("ro.txt", "r+"), nullptr);
    EXPECT_EQ(SYS_createFile(path("ro.txt").c_str()), 0);
    EXPECT_EQ(SYS_fopenPrivate(path("ro.txt").c_str()), nullptr);
    ASSERT_TRUE(writeFile(path("src.txt"), "new"));
    EXPECT_EQ(SYS_copyFile(path("src.txt").c_str(), path("ro.txt").c_str()), 0);
    {
        // On POSIX systems deleting needs write permission on the folder, not on the file, so
        // unlink alone would succeed here even for an ordinary user. The refusal has to come from
        // a check made before it.
        qpt::LogCapture log(1);
        EXPECT_EQ(Kestrel_deleteFile(path("ro.txt").c_str()), 0);
        EXPECT_NE(log.text().find("Kestrel_deleteFile failed for Path ["), std::string::npos);
    }
    EXPECT_EQ(readFile(path("ro.txt")), "keep");
    FILE *f = SYS_fopen("ro.txt", "r");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

TEST_F(PlatformFiles, PrivateFilesAreOwnerOnly) {
    // The file exists with wider bits and in another letter case. The mode given to an open call
    // applies only to a newly created file, so the bits of an existing one have to be narrowed
    // separately, from 0644 to 0600.
    ASSERT_TRUE(writeFile(path("Secret.xml"), "old"));
    chmod(path("Secret.xml").c_str(), 0644);
    FILE *f = SYS_fopenPrivate((root_ + "\\secret.xml").c_str());
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    struct stat st {};
    ASSERT_EQ(stat(path("Secret.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(path("Secret.xml")), "new");
}

TEST_F(PlatformFiles, CopyMoveDelete) {
    ASSERT_TRUE(writeFile(path("a.txt"), "alpha"));
    ASSERT_TRUE(writeFile(path("b.txt"), "beta"));
    EXPECT_EQ(SYS_copyFile(path("a.txt").c_str(), path("b.txt").c_str()), 1);
    EXPECT_EQ(readFile(path("b.txt")), "alpha");
    EXPECT_EQ(SYS_copyFile(path("missing").c_str(), path("c.txt").c_str()), 0);

    // The source is found in spite of its letter case, while the new name is used as written.
    EXPECT_EQ(SYS_moveFile(path("A.TXT").c_str(), path("moved.txt").c_str()), 1);
    EXPECT_FALSE(fs::exists(path("a.txt")));
    EXPECT_EQ(readFile(path("moved.txt")), "alpha");
    // The target matches the source itself when case is ignored. Had it been replaced by the
    // spelling on disk, the file would be renamed to its own name and nothing would change.
    EXPECT_EQ(SYS_moveFile(path("moved.txt").c_str(), path("Moved.txt").c_str()), 1) << "case-only rename";
    EXPECT_TRUE(fs::exists(path("Moved.txt")));
    ASSERT_TRUE(writeFile(path("new.tmp"), "saved"));
    EXPECT_EQ(SYS_moveFile(path("new.tmp").c_str(), path("b.txt").c_str()), 1)
        << "a saver replaces the old file";
    EXPECT_EQ(readFile(path("b.txt")), "saved");
    // A move replaces an existing target, but not a read-only one. A plain rename would replace
    // it, because rename asks for permission on the folder and not on the file.
    ASSERT_TRUE(writeFile(path("ro.txt"), "locked"));
    chmod(path("ro.txt").c_str(), 0444);
    EXPECT_EQ(SYS_moveFile(path("b.txt").c_str(), path("ro.txt").c_str()), 0);
    EXPECT_EQ(readFile(path("ro.txt")), "locked");

    EXPECT_EQ(Kestrel_deleteFile(path("MOVED.TXT").c_str()), 1);
    EXPECT_EQ(Kestrel_deleteFile(""), 0);
    // Error 2 is the system's number for a missing file. The log shows the full path, so a failed
    // delete can be traced.
    qpt::LogCapture log(1);
    EXPECT_EQ(Kestrel_deleteFile(path("gone.txt").c_str()), 0);
    std::string text = log.text();
    EXPECT_NE(text.find("Kestrel_deleteFile failed for Path [" + path("gone.txt") + "] with error [2]\n"),
              std::string::npos)
        << text;
}

TEST_F(PlatformFiles, CreatingFoldersAndFiles) {
    // SYS_createDir makes one level and gives 0 when the folder is already there, whereas
    // SYS_createPath below gives 0 for success.
    EXPECT_EQ(SYS_createDir(path("one").c_str()), 1);
    EXPECT_EQ(SYS_createDir(path("one").c_str()), 0);

    // The last part counts as a file name, so only the folders above it are made. SYS_createPath,
    // by contrast, turns the last part into a folder too.
    SYS_makeDirs((root_ + "\\md\\a\\b\\file.txt").c_str());
    EXPECT_TRUE(fs::is_directory(path("md/a/b")));
    EXPECT_FALSE(fs::exists(path("md/a/b/file.txt")));

    std::string deep = root_ + "\\cp\\x\\y";
    EXPECT_EQ(SYS_createPath(deep.c_str(), int(deep.size())), 0);
    EXPECT_TRUE(fs::is_directory(path("cp/x/y")));
    EXPECT_EQ(SYS_createPath(deep.c_str(), int(deep.size())), 0) << "existing levels are no error";
    // The length decides where the path ends, not the terminator: two characters less drop "\\y"
    // and leave the path at cp\x.
    EXPECT_EQ(SYS_createPath(deep.c_str(), int(deep.size()) - 2), 0);
    // A regular file stands where a folder is needed, so no level can be made below it and the
    // result is not 0.
    ASSERT_TRUE(writeFile(path("plain"), ""));
    std::string blocked = path("plain/sub");
    EXPECT_NE(SYS_createPath(blocked.c_str(), int(blocked.size())), 0);

    // Creating a file that exists succeeds without emptying it, so callers may use it to make sure
    // that a file is there. Missing parent folders are made on the way, as new/deeper shows.
    ASSERT_TRUE(writeFile(path("keep.txt"), "content"));
    EXPECT_NE(SYS_createFile(path("keep.txt").c_str()), 0);
    EXPECT_EQ(readFile(path("keep.txt")), "content") << "an existing file keeps its content";
    EXPECT_EQ(SYS_createFile(path("one").c_str()), 0) << "a folder";
    EXPECT_NE(SYS_createFile((root_ + "\\new\\deeper\\f.csv").c_str()), 0);
    EXPECT_TRUE(fs::is_regular_file(path("new/deeper/f.csv")));
}

// Both counts are 2, for a and sub/b: folders are not counted, and names with a leading dot are
// skipped along with all they contain. An existing file in the target is overwritten, and the
// missing dst/sub is created.
TEST_F(PlatformFiles, CopyDirSkipsDotNamesAndCounts) {
    fs::create_directories(path("src/sub"));
    fs::create_directories(path("src/.git"));
    writeFile(path("src/a"), "1");
    writeFile(path("src/.hidden"), "h");
    writeFile(path("src/sub/b"), "2");
    writeFile(path("src/.git/c"), "3");
    fs::create_directories(path("dst"));
    writeFile(path("dst/a"), "old");
    int toCopy = 0, copied = 0;
    EXPECT_EQ(SYS_copyDir(path("src").c_str(), path("dst").c_str(), &toCopy, &copied), 1);
    EXPECT_EQ(toCopy, 2);
    EXPECT_EQ(copied, 2);
    EXPECT_EQ(readFile(path("dst/a")), "1");
    EXPECT_EQ(readFile(path("dst/sub/b")), "2");
    EXPECT_FALSE(fs::exists(path("dst/.hidden")));
    EXPECT_FALSE(fs::exists(path("dst/.git")));
}

TEST_F(PlatformFiles, SearchReturnsDotsFoldersAndFilesSortedWithoutCase) {
    fs::create_directories(path("s/Beta"));
    writeFile(path("s/alpha.CSV"), "");
    writeFile(path("s/gamma.csv"), "");
    writeFile(path("s/delta.txt"), "");
    char name[64];
    int isDir = -1;
    // The first call already delivers an entry, so the list starts with it and the loop fetches
    // the rest. The folder part "S" is matched without case, like other paths.
    SYS_Search *search = SYS_findFirst((root_ + "\\S\\*").c_str(), name, sizeof name, &isDir);
    ASSERT_NE(search, nullptr);
    std::vector<std::pair<std::string, int>> seen{{name, isDir}};
    while (SYS_findNext(search, name, sizeof name, &isDir))
        seen.push_back({name, isDir});
    SYS_findClose(search);
    // By byte value "Beta" would come before "alpha.CSV", since capitals sort first. Ignoring case
    // puts it between alpha and delta, and folders are mixed in with files.
    std::vector<std::pair<std::string, int>> want{{".", 1},    {"..", 1},        {"alpha.CSV", 0},
                                                  {"Beta", 1}, {"delta.txt", 0}, {"gamma.csv", 0}};
    EXPECT_EQ(seen, want);

    search = SYS_findFirst((root_ + "/s/*.csv").c_str(), name, sizeof name, &isDir);
    ASSERT_NE(search, nullptr);
    EXPECT_STREQ(name, "alpha.CSV");
    EXPECT_EQ(SYS_findNext(search, name, sizeof name, &isDir), 1);
    EXPECT_STREQ(name, "gamma.csv");
    EXPECT_EQ(SYS_findNext(search, name, sizeof name, &isDir), 0);
    SYS_findClose(search);

    // A search without a match gives no handle, so there is nothing to close, and it sets isDir to
    // 0 instead of leaving the old value. A missing folder ends the same way.
    isDir = 7;
    EXPECT_EQ(SYS_findFirst((root_ + "/s/*.none").c_str(), name, sizeof name, &isDir), nullptr);
    EXPECT_EQ(isDir, 0);
    EXPECT_EQ(SYS_findFirst((root_ + "/nofolder/*").c_str(), name, sizeof name, &isDir), nullptr);
    EXPECT_EQ(SYS_findNext(nullptr, name, sizeof name, &isDir), 0);
}

TEST_F(PlatformFiles, WildcardPatterns) {
    fs::create_directories(path("w"));
    for (const char *n : {"a1.txt", "ab.txt", "abc.txt", "b.txt", "noext"})
        writeFile(path(std::string("w/") + n), "");
    // A question mark stands for exactly one character, so "a?.txt" leaves out abc.txt. "*.*" also
    // takes noext, as on Windows, although that name has no dot.
    struct Case {
        const char *pattern;
        std::set<std::string> names;
    } cases[] = {
        {"a?.txt", {"a1.txt", "ab.txt"}},
        {"A*.TXT", {"a1.txt", "ab.txt", "abc.txt"}},
        {"*.*", {"a1.txt", "ab.txt", "abc.txt", "b.txt", "noext"}},
        {"*c*", {"abc.txt"}},
        {"b.txt", {"b.txt"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lines(SYS_listFiles(path("w").c_str(), c.pattern)), c.names) << c.pattern;
}

TEST_F(PlatformFiles, ListingSkipsFoldersAndHiddenAndNeverRepeatsTheLastOne) {
    fs::create_directories(path("l/sub"));
    writeFile(path("l/one.csv"), "");
    writeFile(path("l/.secret"), "");
    writeFile(path("l/two.csv"), "");
    // A null pattern means all files, and a folder may be given with its final separator. The
    // exact text also shows that a repeated last name would fail the test, which the set made by
    // lines() would hide.
    EXPECT_EQ(std::string(SYS_listFiles((root_ + "/l/").c_str(), nullptr)), "one.csv\ntwo.csv\n");
    // No match and a missing folder both give an empty string, so a caller need not test for null.
    EXPECT_STREQ(SYS_listFiles((root_ + "/l/").c_str(), "*.none"), "");
    EXPECT_STREQ(SYS_listFiles((root_ + "/missing/").c_str(), "*"), "");
}

// The default search calls take no handle, so their state has to be kept per thread. Two threads
// walk different folders at once, and a name with the wrong first letter or a wrong count shows
// that one search disturbed the other.
TEST_F(PlatformFiles, ThreadsSearchAndListWithoutSharing) {
    fs::create_directories(path("t1"));
    fs::create_directories(path("t2"));
    for (int i = 0; i < 50; i++) {
        writeFile(path("t1/a" + std::to_string(i)), "");
        writeFile(path("t2/b" + std::to_string(i)), "");
    }
    std::atomic<int> faults{0};
    auto worker = [&](const std::string &folder, char prefix) {
        for (int round = 0; round < 40; round++) {
            char name[64];
            int isDir = 0;
            int count = 0;
            if (SYS_findFirstDefault((folder + "/*").c_str(), name, sizeof name, &isDir)) {
                do {
                    if (name[0] != '.' && name[0] != prefix) faults++;
                    count++;
                } while (SYS_findNextDefault(name, sizeof name, &isDir));
            }
            // The close is made even when the search found nothing, so the next round starts
            // afresh.
            SYS_findCloseDefault();
            // 50 files plus "." and ".." make 52 entries.
            if (count != 52) faults++;
            // The listing is copied into a string at once, before this thread asks for another
            // one.
            std::string listing = SYS_listFiles(folder.c_str(), "*");
            if (listing.size() < 50 || listing[0] != prefix) faults++;
        }
    };
    std::thread a(worker, path("t1"), 'a');
    std::thread b(worker, path("t2"), 'b');
    a.join();
    b.join();
    EXPECT_EQ(faults.load(), 0);
}

// The star is replaced by the highest number in use plus one. Numbers are compared by value: 12
// beats 3, though as text "3" would sort higher. Trd_x has no number, Other_40 does not fit the
// pattern, and the folder Trd_99 would have led to 100.
TEST_F(PlatformFiles, NextNumberedName) {
    fs::create_directories(path("n"));
    for (const char *n : {"Trd_3.csv", "Trd_12.csv", "Trd_x.csv", "Other_40.csv"})
        writeFile(path(std::string("n/") + n), "");
    fs::create_directories(path("n/Trd_99.csv"));
    char p[SYS_PATH_SIZE];
    std::snprintf(p, sizeof p, "%s\\n\\Trd_*.csv", root_.c_str());
    int n = SYS_nextNumberedName(p, sizeof p);
    EXPECT_EQ(std::string(p), root_ + "\\n\\Trd_13.csv") << "folders do not count";
    EXPECT_EQ(n, int(std::strlen(p)));

    // With no match the numbering starts at 1.
    std::snprintf(p, sizeof p, "%s/n/Log_*.txt", root_.c_str());
    SYS_nextNumberedName(p, sizeof p);
    EXPECT_EQ(std::string(p), root_ + "/n/Log_1.txt");

    // A name without a star is left alone, and its length is still given.
    std::snprintf(p, sizeof p, "%s/n/plain.txt", root_.c_str());
    EXPECT_EQ(SYS_nextNumberedName(p, sizeof p), int(std::strlen(p)));

    // The pattern has 14 characters, and the single digit that replaces the star keeps that
    // length. Size 15 just holds it with its terminator; size 14 does not, so the call gives 0 and
    // leaves the pattern unchanged.
    char small[16] = "abcdefgh_*.csv";
    EXPECT_EQ(SYS_nextNumberedName(small, 15), 14);
    EXPECT_STREQ(small, "abcdefgh_1.csv");
    char tight[15] = "abcdefgh_*.csv";
    EXPECT_EQ(SYS_nextNumberedName(tight, 14), 0);
    EXPECT_STREQ(tight, "abcdefgh_*.csv");
}

TEST_F(PlatformFiles, FgetlnReadsLinesWithoutTheirEnds) {
    writeFile(path("lines.txt"), "one\r\ntwo\nlast");
    FILE *f = SYS_fopen("lines.txt", "rb");
    ASSERT_NE(f, nullptr);
    char buf[8];
    int end = 0;
    EXPECT_EQ(SYS_fgetln(f, buf, sizeof buf, &end), 3);
    EXPECT_STREQ(buf, "one");
    // Size 3 leaves room for two characters, so "two" becomes "tw". The rest of the line is thrown
    // away, not handed out as a line of its own, since the next call already reads "last".
    EXPECT_EQ(SYS_fgetln(f, buf, 3, &end), 2);
    EXPECT_STREQ(buf, "tw");
    EXPECT_EQ(end, 0);
    // The last line has no line feed but still counts as a line. The end flag is set together with
    // it, so a caller has to use the text before it looks at the flag.
    EXPECT_EQ(SYS_fgetln(f, buf, sizeof buf, &end), 4);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(end, 1);
    std::fclose(f);
}

TEST_F(PlatformFiles, InitContainersCountsValueLines) {
    writeFile(path("init.txt"), "# comment\nv0\n\nv1\r\nv2\nv3\nv4\nv5\n");
    qpt::LogCapture log(1);
    // Comments and blank lines take no number, so v0 to v5 become ARR_0 to ARR_5 and the count is
    // 6. The log spells out the first four and shortens the rest to dots.
    EXPECT_EQ(SYS_initContainers("ARR_%d", "init.txt"), 6);
    std::string text = log.text();
    EXPECT_NE(text.find("Init container from file [init.txt]\n"), std::string::npos);
    EXPECT_NE(text.find("ARR_0: v0\n"), std::string::npos);
    EXPECT_NE(text.find("ARR_3: v3\n...\n6 vaiables initialized\n"), std::string::npos) << text;
    // The format must hold one %d and no other conversion, so that one index fills it. Anything
    // else is refused with 0.
    EXPECT_EQ(SYS_initContainers("ARR_%s", "init.txt"), 0) << "only a %d format";
    EXPECT_EQ(SYS_initContainers("A%d_%d", "init.txt"), 0);
    EXPECT_EQ(SYS_initContainers("ARR_%d", "none.txt"), 0);
    EXPECT_NE(log.text().find("File not found [none.txt]\n"), std::string::npos);
}

TEST_F(PlatformFiles, AppPathFollowsCwdEnable) {
    char out[SYS_PATH_SIZE];
    char cwd[SYS_PATH_SIZE];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    SYS_getAppPath(out, sizeof out);
    EXPECT_EQ(std::string(out), std::string(cwd) + "/");
    // With cwd_en at 0 the path comes from the folder of the executable instead of the current
    // one.
    ASSERT_EQ(REG_writeInt("Settings", "cwd_en", 0), 1);
    SYS_getAppPath(out, sizeof out);
    std::string exe = fs::read_symlink("/proc/self/exe").parent_path().string() + "/";
    if (exe.rfind("/usr/", 0) != 0) {
        EXPECT_EQ(std::string(out), exe);
    }
    // Removing the value brings back the default, so the hosted flag alone has to move the path
    // away from the current folder. TearDown resets neither of the two, which is why the test
    // undoes both itself.
    REG_deleteValue("Settings", "cwd_en");
    SYS_setControlHosted(1);
    SYS_getAppPath(out, sizeof out);
    EXPECT_NE(std::string(out), std::string(cwd) + "/");
    SYS_setControlHosted(0);
}

TEST_F(PlatformFiles, InstallPathIsEmptyWithoutAMachineStore) {
    EXPECT_STREQ(SYS_getInstallPath(), "");
}

namespace {
// Stands in for the user's choice: it records the filter it was given and always picks the same
// path, whether or not a file is there. The test can therefore decide when the chosen file exists.
int chooseExisting(void *user, char *out, int size, const char *filter, const char *) {
    auto *seen = static_cast<std::string *>(user);
    *seen = filter;
    std::snprintf(out, static_cast<size_t>(size), "%s", (testDir() + "/" + "chosen.csv").c_str());
    return 1;
}
// Records the proposed name and start folder, joined by a bar, so one comparison checks both.
int chooseSave(void *user, char *out, int size, const char *name, const char *, const char *dir) {
    *static_cast<std::string *>(user) = std::string(name) + "|" + dir;
    std::snprintf(out, static_cast<size_t>(size), "/tmp/saved.csv");
    return 1;
}
} // namespace

TEST_F(PlatformFiles, DialogsGoThroughTheHostAndCancelWithoutOne) {
    char out[SYS_PATH_SIZE] = "x";
    // Without host hooks a dialog acts as if cancelled, and the output is emptied so that the old
    // text is not used as a path.
    EXPECT_EQ(SYS_openFileDialog(out, "csv"), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(SYS_saveFileDialog("a.csv", out, 1), 0);
    EXPECT_EQ(SYS_browseFolder(out, "Pick"), 0);

    std::string seen;
    HOST_Hooks hooks{};
    hooks.user = &seen;
    hooks.openFile = chooseExisting;
    hooks.saveFile = chooseSave;
    HOST_setHooks(&hooks);
    // The hook reports success, yet the result is 0, because an open dialog has to name an
    // existing file. The same choice is accepted once the file has been written.
    EXPECT_EQ(SYS_openFileDialog(out, "csv"), 0) << "the chosen file does not exist";
    writeFile(testDir() + "/chosen.csv", "");
    EXPECT_EQ(SYS_openFileDialog(out, "csv"), 1);
    EXPECT_EQ(seen, "CSV Files (*.csv)|*.csv|All Files (*.*)|*.*||");
    // The wanted extension decides which filter comes first. Each filter is a label and a pattern
    // separated by bars, and two bars end the list.
    EXPECT_EQ(SYS_openFileDialog(out, "txt"), 1);
    EXPECT_EQ(seen, "All Files (*.*)|*.*|CSV Files (*.csv)|*.csv||");
    // The proposed name loses its folder part before the host sees it, and the start folder is
    // empty. A save target may be new, so no file is made at the answered path first.
    EXPECT_EQ(SYS_saveFileDialog("cgi-bin/trend.csv", out, 1), 1);
    EXPECT_STREQ(out, "/tmp/saved.csv");
    EXPECT_EQ(seen, "trend.csv|");
}

// Both ways of writing a file whole (a writer callback, or the caller writing between begin and
// end) replace the target only when everything was written, never through a link planted at the
// temporary's name, and never over a read-only target.
TEST_F(PlatformFiles, WholeFileWritesReplaceOnlyOnSuccess) {
    // Brings both ways of saving into one shape, giving 1 for success and 0 for failure, so that
    // the loop below puts them through the same checks.
    struct Face {
        const char *name;
        int (*save)(const std::string &path, const char *text, bool fail);
    };
    static const Face faces[] = {
        {"replaceFile",
         [](const std::string &path, const char *text, bool fail) {
             // A lambda without captures can serve as a plain callback, so text and outcome travel
             // through the data pointer. The job lives on the stack, which is enough because it is
             // used only while the save call runs.
             struct Job {
                 const char *text;
                 bool fail;
             } job{text, fail};
             auto write = [](FILE *f, void *data) {
                 auto *j = static_cast<Job *>(data);
                 std::fputs(j->text, f);
                 return j->fail ? 0 : 1;
             };
             return SYS_replaceFile(path.c_str(), 0600, write, &job) == 1 ? 1 : 0;
         }},
        {"privateSave",
         [](const std::string &path, const char *text, bool fail) {
             char temporary[SYS_PATH_SIZE];
             FILE *f = SYS_beginPrivateSave(path.c_str(), temporary, sizeof temporary);
             if (!f) return 0;
             std::fputs(text, f);
             if (fail) (void)std::fgetc(f); // reading a stream opened for writing sets its error
             // The stream is handed over still open, as the end call has to see its error state
             // before it decides whether to replace the target.
             return SYS_endPrivateSave(f, temporary, path.c_str());
         }},
    };
    for (const Face &face : faces) {
        SCOPED_TRACE(face.name);
        const std::string target = path(std::string(face.name) + ".txt");
        writeFile(target, "old");
        EXPECT_EQ(face.save(target, "new", false), 1);
        EXPECT_EQ(readFile(target), "new");
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        // The text was already written when the failure is reported, so the old content survives
        // only because the writing went to a temporary beside the target.
        EXPECT_EQ(face.save(target, "half", true), 0);
        EXPECT_EQ(readFile(target), "new") << "a failed write keeps the old file";
        EXPECT_FALSE(fs::exists(target + ".tmp"));

        const std::string victim = path(std::string(face.name) + ".victim");
        writeFile(victim, "victim");
        fs::create_symlink(victim, target + ".tmp");
        EXPECT_EQ(face.save(target, "link", false), 0);
        EXPECT_EQ(readFile(victim), "victim") << "a link at the temporary's name is not followed";
        EXPECT_EQ(readFile(target), "new");
        // The link has to go before the next check, or the save there could fail because of the
        // link and not because of the read-only target.
        fs::remove(target + ".tmp");

        ::chmod(target.c_str(), 0444);
        EXPECT_EQ(face.save(target, "over", false), 0);
        EXPECT_EQ(readFile(target), "new") << "a read-only target is kept";
        ::chmod(target.c_str(), 0600);
    }
}

// The two kinds of temporary a whole-file write takes, in a folder opened by the caller: the saver's
// own "<name>.tmp" with fixed bits, and a download's fresh name that keeps the replaced file's bits
// and never touches a file that happens to hold the "<name>.tmp" name.
TEST_F(PlatformFiles, TemporariesInAnOpenedFolder) {
    // One row per kind of temporary: mode is what the call asks for, expectedBits what the file
    // must have after the commit.
    struct Kind {
        const char *name;
        unsigned flags;
        unsigned mode, expectedBits; // the target was 0640
        bool besideNameUsed;
    };
    // The first row asks for 0600 and gets it, although the target had 0640. The second asks for
    // 0666 but ends with 0640, because its flags take over the bits of the replaced file.
    const Kind kinds[] = {{"beside", 0, 0600, 0600, true},
                          {"unique", SYS_TEMP_UNIQUE | SYS_TEMP_TARGET_MODE, 0666, 0640, false}};
    const int folder = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string name = std::string(k.name) + ".bin";
        writeFile(path(name), "old");
        ::chmod(path(name).c_str(), 0640);
        // A file already holds the name with ".tmp". The first kind takes that name over, while
        // the second has to choose another and leave this file untouched.
        writeFile(path(name + ".tmp"), "somebody's");
        char temp[64];
        FILE *f = SYS_openTemporaryAt(folder, name.c_str(), k.mode, k.flags, temp, sizeof temp);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::string(temp) == name + ".tmp", k.besideNameUsed) << temp;
        std::fputs("new", f);
        // The last argument says whether everything was written. The commit also takes over the
        // stream, so the test does not close it.
        ASSERT_EQ(SYS_commitTemporaryAt(f, folder, temp, name.c_str(), 1), 1);
        EXPECT_EQ(readFile(path(name)), "new");
        struct stat st {};
        ASSERT_EQ(::stat(path(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, k.expectedBits);
        if (!k.besideNameUsed) {
            EXPECT_EQ(readFile(path(name + ".tmp")), "somebody's");
        }
        fs::remove(path(name + ".tmp"));

        // A write that failed, or a target made read-only meanwhile, keeps the old file and
        // leaves no temporary.
        for (const bool readOnly : {false, true}) {
            // The file is made read-only after the temporary was opened, so the check has to be
            // made at the commit. In that round the write is reported as good, which leaves the
            // mode as the sole reason to refuse.
            f = SYS_openTemporaryAt(folder, name.c_str(), k.mode, k.flags, temp, sizeof temp);
            ASSERT_NE(f, nullptr);
            std::fputs("lost", f);
            if (readOnly) ::chmod(path(name).c_str(), 0444);
            EXPECT_EQ(SYS_commitTemporaryAt(f, folder, temp, name.c_str(), readOnly ? 1 : 0), 0);
            EXPECT_EQ(readFile(path(name)), "new");
            EXPECT_FALSE(fs::exists(path(temp))) << temp;
            ::chmod(path(name).c_str(), 0640);
        }
    }
    // A temporary name that does not fit is refused, never cut.
    char tiny[8];
    // "long-name.bin" alone has 13 characters and cannot fit into 8 bytes with any addition.
    EXPECT_EQ(SYS_openTemporaryAt(folder, "long-name.bin", 0600, 0, tiny, sizeof tiny), nullptr);
    EXPECT_EQ(SYS_openTemporaryAt(folder, "long-name.bin", 0600, SYS_TEMP_UNIQUE, tiny, sizeof tiny), nullptr);
    ::close(folder);
}

// What a download may replace: a new name or a writable regular file; never a link (followed or
// replaced), a read-only file, a folder or a pipe.
TEST_F(PlatformFiles, ReplaceableNamesInAFolder) {
    writeFile(path("plain"), "x");
    writeFile(path("locked"), "x");
    ::chmod(path("locked").c_str(), 0444);
    fs::create_symlink(path("plain"), path("link"));
    fs::create_directory(path("dir"));
    // Opening a pipe with nobody at its other end can block, so a check that opened the name in
    // the ordinary way could hang here.
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    const int folder = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // The link leads to plain, which is replaceable itself, so a 0 for it shows that the link is
    // judged and not the file behind it.
    const struct {
        const char *name;
        int replaceable;
    } cases[] = {{"missing", 1}, {"plain", 1}, {"locked", 0}, {"link", 0}, {"dir", 0}, {"pipe", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(SYS_isReplaceableAt(folder, c.name), c.replaceable) << c.name;
    ::close(folder);
}
