// Archive extraction: zip archives made here with Python's zipfile (nested folders, hostile
// names, a truncated archive, a corrupt entry, an entry that cannot be written) and gzip files
// (concatenated members, damaged data, a truncated stream).
#include "foundation/archive.h"

#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "log_capture.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Runs a Python script in the test folder; true when it succeeded.
bool python(const std::string &script) {
    // The script changes into the test folder before it runs, so the relative names it opens are
    // created there. The single quotes keep a folder name with spaces together as one shell word.
    std::string path = qpt::testDir() + "/make_fixture.py";
    if (!qpt::writeFile(path, script)) return false;
    std::string cmd = "cd '" + qpt::testDir() + "' && python3 '" + path + "'";
    return std::system(cmd.c_str()) == 0;
}

// A RAM-disk file's bytes, or "<missing>".
std::string ramFile(const char *name) {
    int h = RA_openEx(name, "r", 1);
    // A negative handle is the sign of a missing file. An empty file opens normally and comes back
    // as "", so the tests can tell the two apart.
    if (h < 0) return "<missing>";
    std::string out(size_t(RA_size(h)), '\0');
    RA_read(out.data(), 1, int(out.size()), h);
    RA_close(h);
    return out;
}

// Returns void because the ASSERT macros need a function without a result. The whole archive is
// written in one call, and a short write fails the assertion.
void copyToRam(const std::string &local, const char *ramName) {
    std::string bytes = qpt::readFile(local);
    int h = RA_open(ramName, "w");
    ASSERT_GE(h, 16);
    ASSERT_EQ(RA_write(bytes.data(), 1, int(bytes.size()), h), int(bytes.size()));
    RA_close(h);
}

// Put in front of each test's script. big() is seeded, so two calls with the same arguments give
// the same bytes: one can go into an archive and the other into a plain file to compare with.
// entry() sets the method on the ZipInfo, since writestr() takes the compression from there when
// it is handed one.
const char *kCommon = R"(
import zipfile, gzip, random, zlib
def big(n, seed):
    r = random.Random(seed)
    return bytes(r.randrange(256) for _ in range(n))
def entry(z, name, data, method=zipfile.ZIP_DEFLATED):
    info = zipfile.ZipInfo(name)
    info.compress_type = method
    z.writestr(info, data)
)";

// The RAM disk is released before and after each test, so extracted files cannot answer for those
// of another test. The setting is put back in SetUp, which covers a test that changed it and
// stopped early.
class Archive : public ::testing::Test {
  protected:
    void SetUp() override {
        RA_releaseForTest();
        QP_Settings.codesysGeneration = 0;
    }
    void TearDown() override { RA_releaseForTest(); }
};

} // namespace

TEST_F(Archive, NestedFoldersFromALocalAndARamDiskArchive) {
    ASSERT_TRUE(python(std::string(kCommon) + R"(
with zipfile.ZipFile('project.zip', 'w') as z:
    entry(z, 'Main.TEQ', b'main page')
    z.writestr(zipfile.ZipInfo('Pages/'), b'')
    entry(z, 'Pages/Sub.teq', b'sub page', zipfile.ZIP_STORED)
    entry(z, 'img/a/b/pic.png', big(100000, 1))
open('pic.bin', 'wb').write(big(100000, 1))
)"));
    std::string pic = qpt::readFile("pic.bin");
    // Four entries go in and three are counted. They cover a deflated and a stored entry, and
    // img/a/b/, a path that has no folder entries of its own in the archive.
    EXPECT_EQ(ZIP_extractArchive("project.zip", nullptr, 0, 0, 1, nullptr), 3)
        << "the folder entry is no file";
    EXPECT_EQ(ramFile("main.teq"), "main page");
    EXPECT_EQ(ramFile("pages/sub.teq"), "sub page");
    EXPECT_EQ(ramFile("img/a/b/pic.png"), pic);
    EXPECT_EQ(ramFile("Pages/"), "<missing>");

    // The same archive read from the RAM disk, into a prefix, names kept as they are.
    copyToRam("project.zip", "RA://project.zip");
    EXPECT_EQ(ZIP_extractArchive("RA://project.zip", "RA://p/", 0, 0, 0, nullptr), 3);
    int h = RA_open("RA://p/Main.TEQ", "r");
    ASSERT_GE(h, 16);
    // Compares the stored spelling itself. That the open succeeded would not prove the case was
    // kept, should the lookup accept other spellings.
    EXPECT_STREQ(RA_fileName(h), "RA://p/Main.TEQ");
    RA_close(h);
    EXPECT_EQ(ramFile("RA://p/img/a/b/pic.png"), pic);
}

// Five of the six names lead out of the target or are absolute. "ok.txt" stands in the middle, so
// the result of 1 also shows that extraction goes on after a refusal. "a/../../up.txt" goes down
// one folder and up two, so looking at its first part alone would not catch it.
TEST_F(Archive, HostileNamesAreRefusedAndNotCounted) {
    qpt::LogCapture log(1);
    ASSERT_TRUE(python(std::string(kCommon) + R"(
with zipfile.ZipFile('evil.zip', 'w') as z:
    entry(z, '../evil.txt', b'x')
    entry(z, '/abs.txt', b'x')
    entry(z, '..\\win.txt', b'x')
    entry(z, 'ok.txt', b'fine')
    entry(z, 'a/../../up.txt', b'x')
    entry(z, 'C:/drive.txt', b'x')
)"));
    EXPECT_EQ(ZIP_extractAll("evil.zip", 0), 1);
    EXPECT_EQ(ramFile("ok.txt"), "fine");
    for (const char *name : {"../evil.txt", "/abs.txt", "..\\win.txt", "a/../../up.txt", "C:/drive.txt"})
        EXPECT_EQ(ramFile(name), "<missing>") << name;
    EXPECT_EQ(log.count("zlib: refused entry name"), 5u);
}

TEST_F(Archive, EntryThatCannotBeWrittenIsNotCounted) {
    ASSERT_TRUE(python(std::string(kCommon) + R"(
with zipfile.ZipFile('three.zip', 'w') as z:
    entry(z, 'one.teq', b'1')
    entry(z, 'two.teq', b'2')
    entry(z, 'three.teq', b'3')
)"));
    // A reader holds "two.teq": writing it anew is refused, so that entry is not extracted.
    int h = RA_open("two.teq", "w");
    ASSERT_GE(h, 16);
    RA_close(h);
    int reader = RA_open("two.teq", "r");
    ASSERT_GE(reader, 16);
    // "three.teq" comes after the refused entry and is still extracted, so a failed write skips
    // one entry and does not end the archive.
    EXPECT_EQ(ZIP_extractAll("three.zip", 0), 2);
    EXPECT_EQ(ramFile("one.teq"), "1");
    EXPECT_EQ(ramFile("three.teq"), "3");
    RA_close(reader);
    // The file was made empty above, so "" and not "2" proves that the entry's data never reached
    // it.
    EXPECT_EQ(ramFile("two.teq"), "") << "the reader's file was left alone";
}

TEST_F(Archive, TruncatedAndCorruptArchives) {
    qpt::LogCapture log(1);
    // The first "second.txt" in the file is the one in the entry's local header, and the data
    // follows it directly, so adding the name's length and 100 lands at byte 100 of the data. The
    // entry is stored, so the flipped byte upsets no decompression and only the CRC can show it.
    ASSERT_TRUE(python(std::string(kCommon) + R"(
with zipfile.ZipFile('good.zip', 'w') as z:
    entry(z, 'first.txt', b'first ' * 50)
    entry(z, 'second.txt', big(5000, 2), zipfile.ZIP_STORED)
    entry(z, 'third.txt', b'third')
data = open('good.zip', 'rb').read()
open('cut.zip', 'wb').write(data[: len(data) // 2])
# Damage one byte inside the stored data of the second entry: its CRC no longer matches.
i = data.index(b'second.txt') + len('second.txt') + 100
open('crc.zip', 'wb').write(data[:i] + bytes([data[i] ^ 0xFF]) + data[i + 1:])
)"));
    // A zip archive's directory stands at its end. Half a file has lost it, so the open itself
    // fails and not even the first entry is extracted.
    EXPECT_EQ(ZIP_extractAll("cut.zip", 0), 0);
    EXPECT_EQ(log.count("zlib: error with 'cut.zip' in unzOpen"), 1u);
    EXPECT_EQ(ZIP_extractAll("missing.zip", 0), 0);

    EXPECT_EQ(ZIP_extractAll("crc.zip", 0), 1);
    // "first " is 6 bytes, and 50 times that makes 300.
    EXPECT_EQ(ramFile("first.txt").size(), 300u);
    EXPECT_EQ(ramFile("second.txt"), "<missing>") << "a corrupt entry leaves no file behind";
    EXPECT_EQ(ramFile("third.txt"), "<missing>") << "a read error ends the archive";
}

TEST_F(Archive, CodesysNamesFromTheArchive) {
    ASSERT_TRUE(python(std::string(kCommon) + R"(
with zipfile.ZipFile('Page_xml.zip', 'w') as z:
    entry(z, 'P\xe4ge.xml'.encode('cp1252').decode('latin-1'), b'<visu/>')
)"));
    // The entry's name holds an a-umlaut. With the generation at 2 the file is found under a plain
    // "a".
    QP_Settings.codesysGeneration = 2;
    EXPECT_EQ(ZIP_extractAll("Page_xml.zip", 0), 1);
    EXPECT_EQ(ramFile("Page.xml"), "<visu/>");
    // TearDown leaves this setting alone, so it is put back here for tests outside this fixture.
    QP_Settings.codesysGeneration = 0;
}

TEST_F(Archive, Gzip) {
    // The gzip trailer is 8 bytes, the CRC first, so c[-8] is the CRC's first byte. A gzip header
    // without a file name takes 10 bytes, so index 15 of d lies in the compressed data.
    ASSERT_TRUE(python(std::string(kCommon) + R"(
a = b'first member\n' * 100
b = big(20000, 3)
open('two.gz', 'wb').write(gzip.compress(a) + gzip.compress(b))
open('two.bin', 'wb').write(a + b)
c = gzip.compress(b)
open('cut.gz', 'wb').write(c[: len(c) // 2])
# A wrong CRC in the trailer: all data inflates, the check fails.
open('crc.gz', 'wb').write(c[:-8] + bytes([c[-8] ^ 1]) + c[-7:])
# A damaged block header in the middle of the data.
d = bytearray(gzip.compress(a * 50, compresslevel=1))
d[15] ^= 0xFF
open('bad.gz', 'wb').write(bytes(d))
open('empty.gz', 'wb').write(b'')
)"));
    EXPECT_EQ(GZ_decompressFile("two.gz", "RA://two.bin"), 0);
    EXPECT_EQ(ramFile("RA://two.bin"), qpt::readFile("two.bin")) << "concatenated members";

    // The first member is 13 bytes times 100, so 1300 bytes are skipped and the second member is
    // left, the data that cut.gz and crc.gz were made from.
    std::string full = qpt::readFile("two.bin").substr(1300);
    EXPECT_EQ(GZ_decompressFile("cut.gz", "RA://cut.bin"), GZ_DAMAGED);
    std::string cut = ramFile("RA://cut.bin");
    EXPECT_LT(cut.size(), full.size());
    EXPECT_EQ(cut, full.substr(0, cut.size())) << "the bytes before the cut stay";

    EXPECT_EQ(GZ_decompressFile("crc.gz", "RA://crc.bin"), GZ_DAMAGED);
    // The check fails only after all data is written, so the output is complete although the
    // result says damaged.
    EXPECT_EQ(ramFile("RA://crc.bin"), full);
    EXPECT_EQ(GZ_decompressFile("bad.gz", "RA://bad.bin"), GZ_DAMAGED);
    EXPECT_EQ(GZ_decompressFile("empty.gz", "RA://empty.bin"), GZ_DAMAGED);
    // A source that cannot be opened gives -1, while an existing but empty one counts as damaged.
    EXPECT_EQ(GZ_decompressFile("missing.gz", "RA://m.bin"), -1);

    // From the RAM disk to the RAM disk, as pages usually go.
    copyToRam("two.gz", "RA://two.gz");
    EXPECT_EQ(GZ_decompressFile("RA://two.gz", "RA://again.bin"), 0);
    EXPECT_EQ(ramFile("RA://again.bin"), qpt::readFile("two.bin"));
}
