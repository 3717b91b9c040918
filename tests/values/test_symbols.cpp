// Symbol table (TCR file) and T-Box values.
#include "values/symbols.h"

#include "comm/protocols.h"
#include "foundation/heaps.h"
#include "log_capture.h"
#include "test_env.h"
#include "start_pages.h"
#include "value_stores.h"
#include "values/containers.h"
#include "values/dataserv.h"
#include "values/process_points.h"
#include "values/value_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Tests load small symbol files or add entries directly, then look them up by symbol or address.
// The table, the start page state, the access mode and the host callbacks are global, so TearDown
// puts them back after each test.
class Symbols : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::readStartPage(); // symbols are looked up once a start page was read
        qpt::resetValueStores();
        VendorCode = 0;
    }
    void TearDown() override {
        TCR_reset();
        HL_reset();
        PPO_setAccessMode(VAM_HOST);
        EXTDS_setCallbacks(nullptr);
    }
    // TCR_loadFile also returns 0 for a file it cannot open, so this check alone does not prove
    // that entries were loaded; the lookups in each test do. A failed assertion here leaves only
    // this helper, and the test goes on.
    static void load(const std::string &text) {
        std::string path = qpt::testDir() + "/symbols.tcr";
        ASSERT_TRUE(qpt::writeFile(path, text));
        ASSERT_EQ(TCR_loadFile(path.c_str()), 0);
    }
    static std::string address(const char *symbol) {
        TcrEntry *entry = TCR_findBySymbol(symbol);
        return entry ? entry->address : "(none)";
    }
};

// The count does not limit the entries: N is 3, yet all five lines after it load.
TEST_F(Symbols, CountHeaderAndTheEntriesAfterIt) {
    load("early;E0\n"
         "#!-- N = 3\n"
         "#!-- VERSION = 4\n"
         "a;A1\nb;B1\nc;C1\nd;D1\ne;E1\n");
    for (const char *s : {"a", "b", "c", "d", "e"})
        EXPECT_NE(TCR_findBySymbol(s), nullptr) << s;
    EXPECT_EQ(TCR_findBySymbol("early"), nullptr); // before the count line
    EXPECT_EQ(TCR_version(), 0);                   // headers after the count line do not count
}

TEST_F(Symbols, HeadersBeforeTheCount) {
    // The version key is accepted in lower case too. Attributes are numbered from 0 after the
    // address: "int" is field 2, and the eleven semicolons after it put "2" in field 13 and "9" in
    // field 16.
    load("#!-- version = 5\n#!-- Type = 22\n#!-- comment\n#!-- N = 1\n"
         "s;MW1;0;1;int;;;;;;;;;;;2;7;0;9\n"); // fields 13 to 16
    EXPECT_EQ(TCR_version(), 5);
    TcrEntry *entry = TCR_findBySymbol("s");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(TCR_scaleFactor(entry)).substr(0, 1), "2"); // field 13 in TYPE 22 files
    EXPECT_EQ(std::string(TCR_maxLimit(entry)), "9");
}

TEST_F(Symbols, WithoutACountEveryEntryLineLoads) {
    // Covers the odd shapes of a line: an address with a trailing blank loses it, a blank address
    // falls back to the symbol, and a line without a semicolon makes no entry.
    load("#!-- VERSION = 2\r\n"
         "a;A1;0;100;dec.2\r\n"
         "x;;dec.2\r\n"
         "blank;ADDR ;0;1\r\n"
         "self; ;0\r\n"
         "nofield\r\n"
         "ab\r\n");
    EXPECT_EQ(TCR_version(), 2);
    EXPECT_EQ(address("a"), "A1");
    EXPECT_STREQ(TCR_findBySymbol("a")->attributes, "0;100;dec.2");
    EXPECT_EQ(address("x"), "dec.2"); // empty fields are skipped when a line is split
    EXPECT_STREQ(TCR_findBySymbol("x")->attributes, "");
    EXPECT_EQ(address("blank"), "ADDR");
    EXPECT_EQ(address("self"), "self");
    EXPECT_EQ(TCR_findBySymbol("nofield"), nullptr);
    EXPECT_EQ(TCR_findByAddress("A1"), TCR_findBySymbol("a"));
    EXPECT_EQ(TCR_scaleFactor(TCR_findBySymbol("a")), nullptr); // VERSION 3 or less
}

TEST_F(Symbols, DuplicatesInAFileTheLaterWins) {
    load("#!-- N = 2\ndup;FIRST\ndup;SECOND\nother;SECOND\n");
    EXPECT_EQ(address("dup"), "SECOND");
    // Both symbols end up with the address SECOND, and the lookup by address also gives the later
    // line.
    EXPECT_STREQ(TCR_findByAddress("SECOND")->symbol, "other");
    // The import keeps the first entry of a symbol.
    TcrEntry *kept = TCR_addEntry("imp", "I1", "", 0);
    ASSERT_NE(kept, nullptr);
    // A repeated symbol returns the existing entry, not null, so a caller cannot tell from the
    // pointer alone that I2 was dropped.
    EXPECT_EQ(TCR_addEntry("imp", "I2", "", 0), kept);
    EXPECT_EQ(address("imp"), "I1");
}

TEST_F(Symbols, AbsurdCountsGiveSaneTables) {
    // Zero, negative, too large for 32 bits, and not a number: each must still load both entries.
    for (const char *count : {"0", "-5", "99999999999", "x"}) {
        PPO_takeOrderBuffers();
        TCR_reset();
        MU_clearHeap2();
        CO_resetStore();
        // Taken after heap 2 is cleared and the store rebuilt, so the difference below is what the
        // load itself used.
        unsigned before = MU_heapUsed(2);
        load(std::string("#!-- N = ") + count + "\na;A\nb;B\n");
        EXPECT_EQ(address("a"), "A") << count;
        EXPECT_EQ(address("b"), "B") << count;
        EXPECT_LT(MU_heapUsed(2) - before, 8192u) << count; // sized by what the file can hold
    }
}

TEST_F(Symbols, LongLinesAreReadInPieces) {
    std::string longLine = "long;L1;" + std::string(3000, 'z') + "\nshort;S1\n";
    load(longLine);
    EXPECT_EQ(address("long"), "L1");
    // The first piece holds 1023 characters, and "long;L1;" takes 8 of them, leaving 1015 for the
    // attributes. The rest of the line is not appended, and having no semicolon it makes no entry
    // of its own.
    EXPECT_EQ(std::strlen(TCR_findBySymbol("long")->attributes), 1023u - 8);
    EXPECT_EQ(address("short"), "S1");
}

TEST_F(Symbols, NothingIsFoundBeforeTheStartPage) {
    HL_reset(); // as an engine reset leaves it
    // The entry is stored even now; only the lookup is held back until a start page was read.
    EXPECT_NE(TCR_addEntry("sym", "ADDR", "0;1;int", 0), nullptr);
    EXPECT_EQ(TCR_findBySymbol("sym"), nullptr);
    // A start page naming the symbol file: its symbols are found.
    ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/start.tcr", "sym;ADDR;0;1;int\n"));
    qpt::readStartPage(qpt::startParam("InitPPOASCIIName", qpt::testDir() + "/start.tcr"));
    EXPECT_EQ(address("sym"), "ADDR");
}

TEST_F(Symbols, ImportCleansSymbolsAndRefusesContainers) {
    // The leading dot and the blanks inside the symbol are removed, and null attributes are
    // accepted, unlike the null address below.
    EXPECT_NE(TCR_addEntry(".PLC_PRG.x   y", "ADDR", nullptr, 0), nullptr);
    EXPECT_EQ(address("PLC_PRG.xy"), "ADDR");
    EXPECT_EQ(TCR_addEntry("c", "@CO_value@", "", 0), nullptr);
    EXPECT_EQ(TCR_addEntry("n", nullptr, "", 0), nullptr);
}

// The two accessors count differently. TCR_attrField skips empty fields, so "x;;y; ;z" gives x, y,
// blank, z as 0 to 3. TCR_attrFieldPtr counts them, so its field 1 is the empty one and its field
// 3 the blank.
TEST_F(Symbols, AttributeFields) {
    char symbol[] = "s", addr[] = "A", attrs[] = "x;;y; ;z";
    TcrEntry entry{symbol, addr, attrs};
    EXPECT_STREQ(TCR_attrField(&entry, 1), "y");
    EXPECT_STREQ(TCR_attrFieldPtr(&entry, 1), ";y; ;z"); // the empty field itself
    EXPECT_EQ(TCR_attrFieldPtr(&entry, 3), nullptr);     // a blank followed by ';'
    EXPECT_STREQ(TCR_attrField(&entry, 2), "");          // a single blank is empty
    EXPECT_STREQ(TCR_attrField(&entry, 3), "z");
    EXPECT_EQ(TCR_attrField(&entry, 4), nullptr);
    EXPECT_STREQ(TCR_nextField("a;b"), "b");
    EXPECT_EQ(TCR_nextField("a"), nullptr);
    char out[256] = "in";
    // An unknown symbol returns 0 and leaves the caller's text as it was.
    EXPECT_EQ(TCR_symbolToAddress(out, "unknown"), 0);
    EXPECT_STREQ(out, "in");
}

std::string g_hostValue;
// Answers 1 for every name, with empty text for all but LimitAddr, so a link resolved to the wrong
// address shows up as an empty value.
int hostRead(const char *name, char *value, int size) {
    std::snprintf(value, static_cast<size_t>(size), "%s",
                  std::string(name) == "LimitAddr" ? g_hostValue.c_str() : "");
    return 1;
}

TEST_F(Symbols, LinkedValuesAndTheWriteAddressAreCopies) {
    // @PPO_Limit@ names a symbol: Limit leads to LimitAddr, which the host answers with "55". In
    // Temp, field 1 is 100, shown as 10.0 under dec.1; field 3 is the linked value and field 4 the
    // write address, whose trailing blank is dropped.
    load("Limit;LimitAddr;0;0;int\n"
         "Temp;DB1;@PPO_Limit@;100;dec.1;@PPO_Limit@;TB.W1 ;\n"
         "Plain;DB2;0;100;int;42\n");
    QPL_DataservCallbacks cb{100, hostRead, nullptr};
    EXTDS_setCallbacks(&cb);
    PPO_setAccessMode(VAM_HOST);
    g_hostValue = "55";
    TcrEntry *temp = TCR_findBySymbol("Temp");
    // A copy of the text, not the pointer, so that the last check would notice a separator
    // overwritten in the entry.
    std::string before = temp->attributes;
    EXPECT_STREQ(TCR_linkedValue(temp), "55");
    EXPECT_STREQ(TCR_field0Value(temp), "55");
    EXPECT_STREQ(TCR_field1Value(temp), "10.0"); // formatted by the symbol's type
    EXPECT_STREQ(TCR_linkedValue(TCR_findBySymbol("Plain")), "42");
    EXPECT_STREQ(TBOX_writeAddress("Temp"), "TB.W1");
    EXPECT_STREQ(TBOX_writeAddress("DB1"), "TB.W1");  // named by its address
    EXPECT_STREQ(TBOX_writeAddress("Plain"), "DB2");  // no write address: where it is read
    EXPECT_STREQ(TBOX_writeAddress("Other"), "Other"); // no symbol: the name itself
    EXPECT_EQ(before, temp->attributes);               // never cut in place
}

TEST_F(Symbols, TBoxValuesBecomeProcessPoints) {
    PPO_add("known", nullptr);
    // One point exists beforehand and the other is created by the load. "%20" is decoded to a
    // blank, the carriage return stays out of the value, and the lines without a name or an equals
    // sign do not make the load fail.
    EXPECT_EQ(TBOX_loadValues("# comment\r\nknown=a%20b\r\nnew=1\nx\n=\n"), 0);
    char out[256];
    PPO_copyValue("known", out, sizeof out);
    EXPECT_STREQ(out, "a b");
    PPO_copyValue("new", out, sizeof out);
    EXPECT_STREQ(out, "1");
    EXPECT_EQ(TBOX_writeValue("", "", out, sizeof out), 0);
}

TEST_F(Symbols, UnopenableFileIsLogged) {
    qpt::LogCapture log;
    // The return value is the same as for a successful load, so the log line is what tells the
    // failure.
    EXPECT_EQ(TCR_loadFile("no/such/file.tcr"), 0);
    EXPECT_EQ(log.count("Failed to open: 'no/such/file.tcr'"), 1u);
    EXPECT_EQ(TCR_findBySymbol("a"), nullptr);
}

} // namespace
