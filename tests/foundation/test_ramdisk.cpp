// RAM disk and file-handle layer: block chains, the pool running full, the directory and the
// slots, readers against writers, the local fallback, seeking, purges and confined names.
#include "foundation/ramdisk.h"
#include "foundation/platform_time.h"

#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "log_capture.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(QP_ASAN) && QP_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The RAM disk is one shared pool for the whole process, so the fixture releases it before and
// after each test and sets the size setting back to 0. Tests either size the pool with useKb, call
// RA_init for the default size, or let the first store make it. Contents mostly travel one path:
// pattern makes the bytes, store writes them under a name and closes, and load reads them back one
// at a time for comparison. Space is checked in blocks of 256 bytes that hold 252 bytes of content
// each, which is where most of the numbers below come from.
class RamDisk : public ::testing::Test {
  protected:
    void SetUp() override { RA_releaseForTest(); }
    void TearDown() override {
        RA_releaseForTest();
        QP_Settings.mem_ramdisk_kb = 0;
    }

    // RA_init takes the size from the setting, so the old pool goes first, then the setting is
    // written, then the new pool is made. useKb(4) gives 4096 / 256 = 16 blocks.
    static void useKb(unsigned kb) {
        RA_releaseForTest();
        QP_Settings.mem_ramdisk_kb = kb;
        RA_init();
    }
};

// Repeatable bytes that show a mixed-up chain. The i >> 8 term shifts each run of 256 bytes by
// one, so the text does not simply repeat: with seed 1, byte 0 is 7, byte 1 is 38 and byte 256 is
// 8. Seeds below 256 differ from one another in every byte.
std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = char((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return s;
}

// Writes a RAM-disk file; the handle's result of the last write.
int store(const std::string &name, const std::string &bytes) {
    int h = RA_open(name.c_str(), "w");
    // RAM-disk handles start at 16; lower values are errors or local files, so they go back to the
    // caller as the result and nothing is closed.
    if (h < 16) return h;
    // Opening with "w" and closing is enough to create an empty file, so no write of length 0 is
    // asked for and the result is 0.
    int n = bytes.empty() ? 0 : RA_write(bytes.data(), 1, int(bytes.size()), h);
    RA_close(h);
    return n;
}

std::string load(const std::string &name) {
    // The last argument forbids the local fallback; without it a missing RAM-disk file could be
    // answered by a file on disk with the same name.
    int h = RA_openEx(name.c_str(), "r", 1);
    // A marker rather than an empty string, so that a missing file and an empty one compare
    // differently.
    if (h < 0) return "<missing>";
    std::string out;
    int c;
    // c has to be an int: a content byte of 0xFF arrives as 255, and only -1 ends the loop.
    while ((c = RA_getc(h)) >= 0)
        out.push_back(char(c));
    RA_close(h);
    return out;
}

} // namespace

TEST_F(RamDisk, BlockBoundaryAt252Bytes) {
    RA_init();
    unsigned free0 = RA_freeBytes();
    ASSERT_EQ(store("a.bin", pattern(252, 1)), 252);
    EXPECT_EQ(free0 - RA_freeBytes(), 256u) << "252 bytes fill exactly one block";
    ASSERT_EQ(store("b.bin", pattern(253, 2)), 253);
    EXPECT_EQ(free0 - RA_freeBytes(), 3 * 256u) << "the 253rd byte takes a second block";
    EXPECT_EQ(load("a.bin"), pattern(252, 1));
    EXPECT_EQ(load("B.BIN"), pattern(253, 2)) << "names compare ignoring case";

    // putc goes byte by byte across the same boundary.
    int h = RA_open("c.bin", "w");
    // 600 bytes cross a block boundary twice, after byte 252 and after byte 504. RA_putc returns
    // the byte as 0 to 255, so values above 127 are not mistaken for an error.
    for (int i = 0; i < 600; i++)
        ASSERT_EQ(RA_putc(i & 0xFF, h), i & 0xFF);
    EXPECT_EQ(RA_tell(h), 600);
    RA_close(h);
    std::string expect;
    for (int i = 0; i < 600; i++)
        expect.push_back(char(i & 0xFF));
    EXPECT_EQ(load("c.bin"), expect);
}

// Seeks far into a long file start from where an earlier seek of the file ended; any order of
// seeks, other readers and a rewrite of the file still find the right byte. The stamp tells a
// rewritten file from the one read before.
TEST_F(RamDisk, SeeksFindTheirByteInAnyOrderAndStampsFollowWrites) {
    RA_init();
    // 25217 bytes: 100 full blocks and 17 bytes in the last one.
    const std::string bytes = pattern(100 * 252 + 17, 3);
    ASSERT_EQ(store("long.bin", bytes), int(bytes.size()));
    int h = RA_open("long.bin", "r");
    ASSERT_GE(h, 16);
    const int64_t stamp = RA_stamp(h);
    // The order mixes a jump forward, a jump back into the first block, and both sides of a block
    // boundary: 12600 is the first byte of block 50 and 12599 the last of block 49, counting from
    // 0. 25216 is the file's last byte.
    for (int64_t at : {int64_t(9000), int64_t(25000), int64_t(3), int64_t(252 * 50), int64_t(252 * 50 - 1), int64_t(25216)}) {
        RA_seek(h, at, 0);
        EXPECT_EQ(RA_tell(h), at);
        EXPECT_EQ(RA_getc(h), at < int64_t(bytes.size()) ? (unsigned char)bytes[size_t(at)] : -1) << at;
    }
    // A second reader seeks while the first is still open, so a position remembered for the file
    // must serve both handles.
    int other = RA_open("long.bin", "r");
    RA_seek(other, 12345, 0);
    EXPECT_EQ(RA_getc(other), (unsigned char)bytes[12345]);
    RA_close(other);
    RA_close(h);
    // The new file needs 12 blocks where the old one had 101. A seek position kept from the old
    // chain would lead to blocks that are no longer this file's, which the reads at 2999 and 9000
    // would show.
    const std::string shorter = pattern(3000, 4);
    ASSERT_EQ(store("long.bin", shorter), 3000);
    h = RA_open("long.bin", "r");
    EXPECT_NE(RA_stamp(h), stamp) << "a rewritten file has a new stamp";
    RA_seek(h, 2999, 0);
    EXPECT_EQ(RA_getc(h), (unsigned char)shorter[2999]);
    RA_seek(h, 9000, 0);
    EXPECT_EQ(RA_getc(h), -1) << "past the end of the new file";
    RA_close(h);
}

TEST_F(RamDisk, EmptyFileEndsAtOnce) {
    ASSERT_EQ(store("empty.txt", ""), 0);
    int h = RA_open("empty.txt", "r");
    // A handle of 16 or more proves that the empty file has its own directory entry and was not
    // looked for elsewhere.
    ASSERT_GE(h, 16);
    EXPECT_EQ(RA_size(h), 0);
    EXPECT_EQ(RA_getc(h), -1);
    char buf[4];
    // At the end RA_read reports 0 elements, whereas RA_getc reports -1.
    EXPECT_EQ(RA_read(buf, 1, 4, h), 0);
    RA_close(h);
}

TEST_F(RamDisk, ManyFilesKeepTheirChainsThroughDeletesAndRewrites) {
    useKb(256); // 1024 blocks
    // The fixed seed gives the same lengths on every run. They cannot fill the pool: 60 files of
    // at most 1999 bytes take up to 8 blocks each, and the 30 rewritten ones up to 12, so at most
    // 600 of the 1024 blocks are in use.
    std::mt19937 rng(42);
    std::vector<std::string> names;
    std::vector<std::string> contents;
    for (int i = 0; i < 60; i++) {
        names.push_back("RA://file" + std::to_string(i) + ".dat");
        contents.push_back(pattern(rng() % 2000, unsigned(i)));
        ASSERT_EQ(store(names.back(), contents.back()), int(contents.back().size()));
    }
    // Deleting every other file leaves holes that the next files reuse.
    for (int i = 0; i < 60; i += 2)
        ASSERT_GE(RA_delete(names[i].c_str()), 0);
    // The new files may be longer than the ones deleted, up to 2999 bytes against 1999, so a chain
    // can be pieced together from several holes.
    for (int i = 0; i < 60; i += 2) {
        contents[i] = pattern(rng() % 3000, unsigned(i + 100));
        ASSERT_EQ(store(names[i], contents[i]), int(contents[i].size()));
    }
    // The odd files were not touched since the first loop; checking them too shows that reuse took
    // no block from a live chain.
    for (int i = 0; i < 60; i++)
        EXPECT_EQ(load(names[i]), contents[i]) << names[i];

    // Writing a name anew truncates it; appending continues its last block.
    ASSERT_EQ(store(names[1], "short"), 5);
    int h = RA_open(names[1].c_str(), "a");
    ASSERT_GE(h, 16);
    // "short" leaves 247 bytes free in its block. The 700 new bytes fill those, then a whole block
    // of 252, then 201 bytes of a third.
    std::string tail = pattern(700, 9);
    EXPECT_EQ(RA_write(tail.data(), 1, int(tail.size()), h), 700);
    RA_close(h);
    EXPECT_EQ(load(names[1]), "short" + tail);

    for (const std::string &n : names)
        RA_delete(n.c_str());
    EXPECT_EQ(RA_freeBytes(), 1024u * 256u) << "every block returns to the pool";
}

TEST_F(RamDisk, FullPoolFailsWritesAndAsksForAPurge) {
    qpt::LogCapture log(1);
    useKb(4); // 16 blocks
    ASSERT_EQ(store("keypad.teq", "kept"), 4);
    // The two files take 1 and 5 of the 16 blocks, which leaves 10 blocks, or 2520 bytes, for the
    // file that follows.
    ASSERT_EQ(store("page1.teq", pattern(252 * 5, 1)), 252 * 5);
    EXPECT_FALSE(RA_purgePending());
    int h = RA_open("big.bin", "w");
    ASSERT_GE(h, 16);
    std::string big = pattern(252 * 20, 3);
    // The write wants 20 blocks and returns -1, not the part that fitted; how much was kept can be
    // learned only from RA_size.
    EXPECT_EQ(RA_write(big.data(), 1, int(big.size()), h), -1);
    EXPECT_EQ(RA_putc('x', h), -1);
    int64_t written = RA_size(h);
    RA_close(h);
    EXPECT_EQ(written, 252 * 10) << "bytes written before the disk ran full stay";
    EXPECT_EQ(load("big.bin"), big.substr(0, size_t(written)));
    EXPECT_TRUE(RA_purgePending());
    EXPECT_GE(log.count("Error: Out of memory in Ramdisk\n"), 1u);
    EXPECT_GE(log.count("Out of memory in Ramdisk!\n"), 1u);

    // No block left: a new file cannot even start.
    EXPECT_EQ(RA_open("another.bin", "w"), -1);

    // The main loop's purge drops cached pages but keeps the built-in keypad.
    EXPECT_EQ(RA_purgeCache(), 1);
    EXPECT_FALSE(RA_purgePending());
    EXPECT_FALSE(RA_exists("page1.teq"));
    EXPECT_TRUE(RA_exists("keypad.teq"));
    EXPECT_EQ(RA_purgeCache(), 0);
}

TEST_F(RamDisk, OversizedSettingLeavesAnEmptyPool) {
    qpt::LogCapture log(1);
    // One more than the limit of 0x400000. The setting is brought down to the limit, yet no pool
    // of that size is made, so both opens for writing fail.
    useKb(0x400001);
    EXPECT_EQ(log.count("mem_ramdisk_kb [4194305] is greater than the max size!"), 1u);
    EXPECT_EQ(QP_Settings.mem_ramdisk_kb, 0x400000u);
    EXPECT_EQ(RA_open("x.txt", "w"), -1);
    EXPECT_EQ(RA_open("y.txt", "a"), -1);
    EXPECT_EQ(log.count("greater than the max size"), 1u) << "logged once";
}

TEST_F(RamDisk, DirectoryAndSlotLimits) {
    // 4096 blocks, far more than the 500 files need, so the test meets the directory limit and not
    // a full pool.
    useKb(1024);
    std::vector<int> open;
    for (int i = 0; i < RA_MAX_OPEN; i++) {
        int h = RA_open(("o" + std::to_string(i)).c_str(), "w");
        // Slots are handed out from the lowest, so the handle is 16 plus the slot's index.
        ASSERT_EQ(h, 16 + i);
        open.push_back(h);
    }
    EXPECT_EQ(RA_open("one-too-many", "w"), -1) << "16 open files at most";
    for (int h : open)
        RA_close(h);

    // The 16 files made above already have directory entries, so counting goes on from there.
    // store closes each file at once, which keeps the slots free while the directory fills.
    for (int i = RA_MAX_OPEN; i < RA_MAX_FILES; i++)
        ASSERT_EQ(store("o" + std::to_string(i), ""), 0) << i;
    EXPECT_EQ(RA_open("file501", "w"), -1) << "500 directory entries";
    // One deleted file frees one entry, and the name refused just before can then be opened.
    EXPECT_GE(RA_delete("o7"), 0);
    EXPECT_GE(RA_open("file501", "w"), 16);
}

TEST_F(RamDisk, ReadersAreCountedAndKeepTheirFile) {
    ASSERT_EQ(store("page.teq", "content"), 7);
    int r1 = RA_open("page.teq", "r");
    int r2 = RA_open("PAGE.teq", "r");
    ASSERT_GE(r1, 16);
    ASSERT_GE(r2, 16);
    // -2 tells a caller that the file is in use, apart from -1 for the other failures. It is the
    // answer to opening for writing only; reading a file that is being written gives -1.
    EXPECT_EQ(RA_open("page.teq", "w"), -2) << "no truncation under a reader";
    EXPECT_EQ(RA_open("page.teq", "a"), -2);
    EXPECT_EQ(RA_delete("page.teq"), -1);
    EXPECT_EQ(RA_purge(".teq"), 0) << "a purge skips an open page";

    RA_close(r1); // one reader left: still protected
    EXPECT_EQ(RA_open("page.teq", "w"), -2);
    EXPECT_EQ(RA_delete("page.teq"), -1);
    char buf[16] = {};
    // Asking for 15 bytes of a 16-byte zeroed buffer leaves a terminator in place; the 7 returned
    // is what the file held.
    EXPECT_EQ(RA_read(buf, 1, 15, r2), 7);
    EXPECT_STREQ(buf, "content");
    RA_closeDelete(r2);
    EXPECT_FALSE(RA_exists("page.teq")) << "the last reader's closeDelete removes it";

    // A file open for writing cannot be read or rewritten.
    int w = RA_open("w.txt", "w");
    EXPECT_EQ(RA_open("w.txt", "r"), -1);
    EXPECT_EQ(RA_open("w.txt", "w"), -2);
    EXPECT_FALSE(RA_exists("w.txt"));
    RA_close(w);
    EXPECT_TRUE(RA_exists("w.txt"));
}

// What one controller left is dropped whole, the built-in pages' copies too (a controller may serve
// its own), but not an open file and not the services' files: a controller's file of the same name
// (its page "httpd/upload/a.txt") is another file, and goes.
TEST_F(RamDisk, PurgeOwnerKeepsOpenFilesAndTheServicesFiles) {
    EXPECT_EQ(RA_purgeOwner(RA_OWNER_CONTROLLER), 0) << "a disk not made yet is left unmade";
    for (const char *name : {"Main.teq", "keypad.teq", "MsgBox.teq", "visu_ini.xml", "RA://note.txt", "httpd/upload/a.txt"})
        ASSERT_EQ(store(name, "x"), 1) << name;
    // The first of these names was also stored for the controller above. The owner is part of what
    // identifies a file, so the two live side by side.
    for (const char *name : {"httpd/upload/a.txt", "HTTPD/values/l.req", "OVT_RESP_FILE"}) {
        const int h = RA_openOwned(name, "wb", RA_OWNER_SERVICES);
        ASSERT_GE(h, 16) << name;
        EXPECT_EQ(RA_write("service", 1, 7, h), 7);
        RA_close(h);
    }
    EXPECT_FALSE(RA_exists("OVT_RESP_FILE")) << "a name alone never reaches a service's file";
    EXPECT_EQ(RA_open("OVT_RESP_FILE", "rb"), -1);
    EXPECT_EQ(RA_delete("HTTPD/values/l.req"), -1);
    // Of the controller's six files this one is held open, so the purge below counts 5; once it is
    // closed, the next purge takes the remaining 1.
    const int open = RA_open("visu_ini.xml", "r");
    ASSERT_GE(open, 16);
    EXPECT_EQ(RA_purgeOwner(RA_OWNER_CONTROLLER), 5);
    for (const char *gone : {"Main.teq", "keypad.teq", "MsgBox.teq", "RA://note.txt", "httpd/upload/a.txt"})
        EXPECT_FALSE(RA_exists(gone)) << gone;
    EXPECT_TRUE(RA_exists("visu_ini.xml"));
    for (const char *kept : {"httpd/upload/a.txt", "HTTPD/values/l.req", "OVT_RESP_FILE"}) {
        EXPECT_TRUE(RA_existsOwned(kept, RA_OWNER_SERVICES)) << kept;
        const int h = RA_openOwned(kept, "rb", RA_OWNER_SERVICES);
        char text[8] = "";
        EXPECT_EQ(RA_read(text, 1, 7, h), 7) << kept;
        EXPECT_STREQ(text, "service") << "the controller's file of that name was another file";
        RA_close(h);
    }
    RA_close(open);
    EXPECT_EQ(RA_purgeOwner(RA_OWNER_CONTROLLER), 1);
    EXPECT_EQ(RA_purgeOwner(RA_OWNER_SERVICES), 3);
}

// A whole purge (a page's "clear the file cache", a conversion) empties the disk of every file
// that is not open, the services' too (a browser's uploads), as before owners were kept apart; a
// purge of one kind of file (the pages, when the disk ran full) takes the controller's alone.
TEST_F(RamDisk, AWholePurgeTakesTheServicesFilesToo) {
    ASSERT_EQ(store("Main.teq", "x"), 1);
    for (const char *name : {"httpd/upload/a.txt", "httpd/pages/p.teq"}) {
        const int h = RA_openOwned(name, "wb", RA_OWNER_SERVICES);
        ASSERT_GE(h, 16) << name;
        RA_close(h);
    }
    const int open = RA_openOwned("httpd/values/l.req", "wb", RA_OWNER_SERVICES);
    ASSERT_GE(open, 16);
    // Main.teq and httpd/pages/p.teq both end in .teq, but only the controller's is counted.
    EXPECT_EQ(RA_purge(".teq"), 1);
    EXPECT_TRUE(RA_existsOwned("httpd/pages/p.teq", RA_OWNER_SERVICES));
    // A null suffix means every file of every owner. Two of the services' files go; the third is
    // still open for writing and is passed over.
    EXPECT_EQ(RA_purge(nullptr), 2);
    for (const char *gone : {"httpd/upload/a.txt", "httpd/pages/p.teq"})
        EXPECT_FALSE(RA_existsOwned(gone, RA_OWNER_SERVICES)) << gone;
    // The close must come before the check, because a file being written does not count as
    // existing.
    RA_close(open);
    EXPECT_TRUE(RA_existsOwned("httpd/values/l.req", RA_OWNER_SERVICES)) << "an open file stays";
}

TEST_F(RamDisk, SeekAndTell) {
    std::string data = pattern(1000, 5);
    ASSERT_EQ(store("s.bin", data), 1000);
    int h = RA_open("s.bin", "r");
    char buf[10];
    ASSERT_EQ(RA_read(buf, 1, 10, h), 10);
    EXPECT_EQ(RA_tell(h), 10);
    // Origin 1 counts from the current position: 10 + 300 = 310, which is byte 58 of the second
    // block. Origin 0 counts from the start and 2 from the end.
    RA_seek(h, 300, 1);
    EXPECT_EQ(RA_tell(h), 310);
    EXPECT_EQ(RA_getc(h), static_cast<unsigned char>(data[310]));
    RA_seek(h, 600, 0);
    EXPECT_EQ(RA_tell(h), 600);
    RA_seek(h, 5000, 0);
    EXPECT_EQ(RA_tell(h), 1000) << "past the end stays at the end";
    RA_seek(h, -4, 0);
    EXPECT_EQ(RA_tell(h), 1000) << "negative offsets do nothing";
    RA_seek(h, 0, 2);
    EXPECT_EQ(RA_getc(h), -1);
    RA_seek(h, 0, 0);
    EXPECT_EQ(RA_getc(h), static_cast<unsigned char>(data[0]));
    RA_close(h);
}

TEST_F(RamDisk, LocalFallbackAndNoLocalFlag) {
    ASSERT_TRUE(qpt::writeFile("local.txt", "from disk"));
    EXPECT_EQ(RA_openEx("local.txt", "r", 1), -1) << "no-local never touches the file system";
    int h = RA_open("local.txt", "r");
    // Handles 1 to 15 stand for local files, so a caller can tell from the number alone where the
    // file came from.
    ASSERT_GE(h, 1);
    ASSERT_LE(h, 15);
    EXPECT_EQ(RA_size(h), 9);
    EXPECT_EQ(RA_getc(h), 'f');
    EXPECT_EQ(RA_putc('x', h), -1) << "local files are read only";
    EXPECT_EQ(RA_fileName(h), nullptr);
    char rest[16] = {};
    // RA_getc has already taken the first of the 9 bytes, so 8 remain: both calls share one
    // position.
    EXPECT_EQ(RA_read(rest, 1, 15, h), 8);
    EXPECT_STREQ(rest, "rom disk");
    RA_close(h);

    // A RAM-disk file of the same name wins over the local one.
    ASSERT_EQ(store("local.txt", "from ram"), 8);
    EXPECT_EQ(load("local.txt"), "from ram");
    EXPECT_EQ(RA_open("missing-everywhere.txt", "r"), -1);
    EXPECT_EQ(RA_open("x", "q"), -1) << "invalid mode";
    EXPECT_EQ(RA_open("", "r"), -1);
}

TEST_F(RamDisk, WritersAndReadersOnTwoThreads) {
    // The writers keep ten files of at most 1543 bytes, so the pool stays nearly empty and a
    // failure here points to the threads, not to missing space.
    useKb(2048);
    ASSERT_EQ(store("shared.teq", pattern(5000, 77)), 5000);
    std::atomic<int> failures{0};
    auto writer = [&](int id) {
        for (int round = 0; round < 40; round++) {
            // The id keeps the two writers' names apart, while round % 5 makes each writer rewrite
            // its five files eight times, so blocks are freed and taken again all the time.
            std::string name = "t" + std::to_string(id) + "_" + std::to_string(round % 5) + ".bin";
            std::string body = pattern(size_t(100 + round * 37), unsigned(id * 100 + round));
            if (store(name, body) != int(body.size()) || load(name) != body) failures++;
        }
    };
    auto reader = [&] {
        for (int round = 0; round < 60; round++) {
            // Both readers may hold this file at once. At most four handles are open at any
            // moment, well within the 16 slots.
            int h = RA_open("shared.teq", "r");
            if (h < 16) {
                failures++;
                continue;
            }
            std::string got(5000, '\0');
            if (RA_read(got.data(), 1, 5000, h) != 5000 || got != pattern(5000, 77)) failures++;
            RA_close(h);
        }
    };
    std::thread a(writer, 1), b(writer, 2), c(reader), d(reader);
    a.join();
    b.join();
    c.join();
    d.join();
    EXPECT_EQ(failures.load(), 0);
    // Read again after all threads have ended, to show that no writer was given one of this file's
    // blocks.
    EXPECT_EQ(load("shared.teq"), pattern(5000, 77));
}

TEST_F(RamDisk, ConfinedNames) {
    // Either slash separates parts. A part that is exactly ".." is refused wherever it stands,
    // even in "a/b/..", which would stay inside; absolute paths, drive letters and the empty name
    // are refused too. Dots within a longer part, as in "a/..b/c", are allowed.
    struct Case {
        const char *name;
        int ok;
    } cases[] = {
        {"page.teq", 1},      {"pages/main.teq", 1}, {"a/b/c/d.png", 1},  {"..", 0},
        {"../x", 0},          {"a/../../x", 0},      {"a\\..\\..\\x", 0}, {"/etc/passwd", 0},
        {"\\windows\\x", 0},  {"C:/x", 0},           {"c:x", 0},          {"", 0},
        {"dots..in.name", 1}, {"a/..b/c", 1},        {"a/b/..", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RA_confinedName(c.name), c.ok) << c.name;
}

TEST_F(RamDisk, StoreFileRefusesNamesLeavingTheFolder) {
    qpt::LogCapture log(1);
    std::string folder = qpt::testDir() + "/store/";
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    snprintf(QP_Settings.storage_path, sizeof QP_Settings.storage_path, "%s", folder.c_str());
    QP_Settings.built_in_dialog = 1;

    // Behind the last forward slash stands a\..\..\evil.txt. With backslashes read as separators,
    // it would lead from the store folder to its parent, which is where the check below looks for
    // evil.txt.
    EXPECT_EQ(RA_storeFile("http://plc/files/a\\..\\..\\evil.txt"), 0);
    EXPECT_EQ(log.count("refused name"), 1u);
    EXPECT_TRUE(qpt::readFile(qpt::testDir() + "/evil.txt").empty());

    // A plain name is stored in the folder; the download itself waits for the HTTP client, so
    // the store fails, and leaves no empty file where there was none, nor touches one that was.
    EXPECT_EQ(RA_storeFile("https://plc/files/report.csv"), 0);
    EXPECT_EQ(log.count("Store file: " + folder + "report.csv"), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder + "report.csv"));
    // Put there beforehand with known content, so that a failed store that emptied or removed it
    // would show.
    ASSERT_TRUE(qpt::writeFile(folder + "kept.csv", "a;b\n"));
    EXPECT_EQ(RA_storeFile("https://plc/files/kept.csv"), 0);
    EXPECT_EQ(qpt::readFile(folder + "kept.csv"), "a;b\n");
    EXPECT_EQ(RA_storeFile("ftp://plc/x"), 0) << "another scheme is refused";
}

TEST_F(RamDisk, HttpDate) {
    EXPECT_STREQ(SYS_httpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_STREQ(SYS_httpDate(1700000000), "Tue, 14 Nov 2023 22:13:20 GMT");
}

#if defined(QP_ASAN) && QP_ASAN
TEST_F(RamDisk, FreeBlocksArePoisoned) {
    useKb(4);
    unsigned blocks = 0;
    const unsigned char *pool = RA_poolForTest(&blocks);
    ASSERT_EQ(blocks, 16u);
    for (unsigned i = 0; i < blocks; i++)
        EXPECT_TRUE(__asan_address_is_poisoned(pool + i * 256 + 1)) << i;
    ASSERT_EQ(store("p.bin", pattern(300, 1)), 300); // two blocks
    int used = 0;
    // Counts the blocks that may be touched. Of the 300 bytes only 48 lie in the second block, yet
    // its byte 100 is accessible: a block is opened as a whole, not just up to the end of the
    // content.
    for (unsigned i = 0; i < blocks; i++)
        used += !__asan_address_is_poisoned(pool + i * 256 + 100);
    EXPECT_EQ(used, 2);
    // Deleting must poison both blocks again, so that a later access through an old pointer is
    // reported.
    RA_delete("p.bin");
    for (unsigned i = 0; i < blocks; i++)
        EXPECT_TRUE(__asan_address_is_poisoned(pool + i * 256 + 100)) << i;
}
#endif
