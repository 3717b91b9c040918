// Value sources and destinations: every operand kind read as a value and written to.
#include "engine/operands.h"

#include "foundation/heaps.h"
#include "values/containers.h"
#include "values/dataserv.h"
#include "values/process_points.h"
#include "values/symbols.h"
#include "values/value_access.h"
#include "graphics/fonts.h"
#include "foundation/platform_system.h"
#include "foundation/ramdisk.h"
#include "log_capture.h"
#include "start_pages.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

class Operands : public ::testing::Test {
  protected:
    void SetUp() override { MU_initHeap1(); }
};

TEST_F(Operands, LiteralsAreTheirOwnValue) {
    const char *text = "Hello";
    for (int kind : {SRC_KIND_STRING, SRC_KIND_LITERAL}) {
        EXPECT_EQ(SRC_getValue(text, kind), text);
        char buf[SRC_VALUE_SIZE];
        EXPECT_EQ(SRC_readValue(buf, text, kind), 1);
        EXPECT_STREQ(buf, "Hello");
        EXPECT_EQ(DST_setValue("new", text, kind), 0); // writing to a literal does nothing
        EXPECT_STREQ(text, "Hello");
    }
    // A literal longer than a value is cut to 255 characters.
    std::string longText(400, 'x');
    char buf[SRC_VALUE_SIZE];
    EXPECT_EQ(SRC_readValue(buf, longText.c_str(), SRC_KIND_STRING), 1);
    EXPECT_EQ(std::string(buf), std::string(255, 'x'));
}

TEST_F(Operands, KindsWithoutValue) {
    for (int kind : std::initializer_list<int>{SRC_KIND_UNDEFINED, SRC_KIND_FILE, SRC_KIND_TEQINDEX,
                                               SRC_KIND_URL, SRC_KIND_SYMBOL, SRC_KIND_COLOR, SRC_KIND_FONT,
                                               SRC_KIND_UNKNOWN, SRC_KIND_CGI, 16, 200}) {
        EXPECT_EQ(SRC_getValue("name", kind), nullptr) << kind;
        EXPECT_STREQ(SRC_getValueOrEmpty("name", kind), "") << kind;
    }
    for (int kind : std::initializer_list<int>{SRC_KIND_UNDEFINED, SRC_KIND_SYMBOL, SRC_KIND_COLOR,
                                               SRC_KIND_FONT, SRC_KIND_UNKNOWN, 16}) {
        char buf[SRC_VALUE_SIZE] = "old";
        EXPECT_EQ(SRC_readValue(buf, "name", kind), 0) << kind;
        EXPECT_STREQ(buf, ""); // emptied first
        EXPECT_EQ(DST_setValue("v", "name", kind), 0) << kind;
    }
    for (int kind = 0; kind <= 15; kind++) {
        EXPECT_EQ(SRC_getValue(nullptr, kind), nullptr);
        char buf[SRC_VALUE_SIZE] = "old";
        EXPECT_EQ(SRC_readValue(buf, nullptr, kind), 0);
        EXPECT_STREQ(buf, "");
    }
}

TEST_F(Operands, NumbersOfAnOperand) {
    qpt::LogCapture log;
    SRC_Operand op{};
    op.kind = SRC_KIND_STRING;
    op.text = "42abc";
    EXPECT_EQ(SRC_getInt(&op), 42);
    double d = 0;
    op.text = "2.5e1";
    EXPECT_EQ(SRC_getDouble(&op, &d), 1);
    EXPECT_EQ(d, 25.0);
    op.text = "none";
    EXPECT_EQ(SRC_getDouble(&op, &d), 0);
    op.kind = SRC_KIND_URL;
    op.text = "Target";
    EXPECT_EQ(SRC_getInt(&op), 0);
    EXPECT_EQ(log.count("Undefined source \"Target\" of type \"URL\""), 1u);
}

TEST_F(Operands, Capacities) {
    EXPECT_EQ(SRC_capacity("p", SRC_KIND_PPO), 256);
    EXPECT_EQ(SRC_capacity("p", SRC_KIND_PWPPO), 256);
    EXPECT_EQ(SRC_capacity("missing", SRC_KIND_CO), 256); // a container that does not exist
    EXPECT_EQ(SRC_capacity("s", SRC_KIND_STRING), 0);
    EXPECT_EQ(SRC_capacity("f", SRC_KIND_FILE), 0);
}

TEST_F(Operands, SameOperand) {
    SRC_Operand a{}, b{};
    a.kind = b.kind = SRC_KIND_COLOR;
    a.colour = b.colour = 0x123456;
    EXPECT_EQ(SRC_sameOperand(&a, &b), 1);
    b.colour = 0x123457;
    EXPECT_EQ(SRC_sameOperand(&a, &b), 0);
    a.kind = b.kind = SRC_KIND_FONT;
    a.font = b.font = FC_getFont("Arial", 1, 12);
    EXPECT_EQ(SRC_sameOperand(&a, &b), 1);
    a.kind = b.kind = SRC_KIND_CO;
    char t1[] = "Name", t2[] = "Name";
    a.text = t1;
    b.text = t2;
    EXPECT_EQ(SRC_sameOperand(&a, &b), 1);
    b.kind = SRC_KIND_PWCO;
    EXPECT_EQ(SRC_sameOperand(&a, &b), 0);
}

TEST_F(Operands, EmptyUrlJumpIsDoneWithoutEffect) {
    EXPECT_EQ(DST_setValue("", "_self", SRC_KIND_URL), 1);
    EXPECT_EQ(DST_setValue(nullptr, "_blank", SRC_KIND_URL), 1);
}

TEST_F(Operands, AbsoluteUrlsStayAsTheyAre) {
    EXPECT_STREQ(URL_makeAbsolute("http://plc/page.htm"), "http://plc/page.htm");
    EXPECT_STREQ(URL_makeAbsolute("C:\\data\\file.pdf"), "C:\\data\\file.pdf");
}

} // namespace

namespace {

TEST_F(Operands, FilesAsSourcesAndDestinations) {
    // Text files are decoded by their byte-order mark: UTF-8 here, 8-bit below.
    ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/note.txt", "\xEF\xBB\xBF"
                                                             "caf\xC3\xA9 au lait"));
    char buf[SRC_VALUE_SIZE];
    EXPECT_EQ(SRC_readValue(buf, "note.txt", SRC_KIND_FILE), 1);
    EXPECT_STREQ(buf, "caf\xC3\xA9 au lait");
    EXPECT_EQ(SRC_readValue(buf, "missing.txt", SRC_KIND_FILE), 0);
    EXPECT_STREQ(buf, "");

    // A character of two bytes needs four bytes of room: a 3-byte buffer stops before it.
    ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/e.txt", "\xE9")); // code 233
    char small[3] = "xx";
    int32_t opened = 0;
    EXPECT_EQ(FILE_readText(small, sizeof small, "e.txt", &opened), 0);
    EXPECT_EQ(opened, 1);
    EXPECT_STREQ(small, "");
    char four[4];
    EXPECT_EQ(FILE_readText(four, sizeof four, "e.txt", nullptr), 2);

    RA_init();
    EXPECT_EQ(DST_setValue("written", "RA://out.txt", SRC_KIND_FILE), 1);
    EXPECT_EQ(SRC_readValue(buf, "RA://out.txt", SRC_KIND_FILE), 1);
    EXPECT_STREQ(buf, "written");
}

} // namespace

namespace {

TEST_F(Operands, DocumentsAndSchemesGoToTheHost) {
    while (SYS_takeUrlRequest()) {
    }
    EXPECT_EQ(DST_setValue("Docs/Manual.PDF", "_self", SRC_KIND_URL), 1);
    const char *u = SYS_takeUrlRequest();
    ASSERT_NE(u, nullptr);
    std::string url = u;
    EXPECT_EQ(url.size() - url.rfind("Docs/Manual.PDF"), 15u) << url; // through the page folder

    EXPECT_EQ(DST_setValue("mailto:op@plant", "_self", SRC_KIND_URL), 1);
    u = SYS_takeUrlRequest();
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u, "mailto:op@plant");

    EXPECT_EQ(DST_setValue("Page.html", "_self", SRC_KIND_URL), 1); // neither: not for the host
    EXPECT_EQ(SYS_takeUrlRequest(), nullptr);

    // An address longer than the host's buffer would be cut into another one: refused, logged.
    qpt::LogCapture log;
    const std::string longLink = "http://plc.example/" + std::string(300, 'a') + ".pdf";
    for (const char *target : {"_self", "_blank"}) {
        EXPECT_EQ(DST_setValue(longLink.c_str(), target, SRC_KIND_URL), 1);
        EXPECT_EQ(SYS_takeUrlRequest(), nullptr) << target;
    }
    const std::string relative = std::string(1100, 'd') + ".pdf";
    EXPECT_EQ(DST_setValue(relative.c_str(), "_self", SRC_KIND_URL), 1);
    EXPECT_EQ(SYS_takeUrlRequest(), nullptr);
    EXPECT_EQ(log.count("refused: its address is too long"), 3u) << log.text();
}

} // namespace

// ---- Process values and containers ------------------------------------------------------------------------

namespace {

std::map<std::string, std::string> g_host; // the host's data server

int hostRead(const char *name, char *value, int size) {
    auto it = g_host.find(name);
    if (it == g_host.end()) return 0;
    snprintf(value, static_cast<size_t>(size), "%s", it->second.c_str());
    return 1;
}
int hostWrite(const char *name, const char *value) {
    g_host[name] = value;
    return 1;
}

class ValueOperands : public Operands {
  protected:
    void SetUp() override {
        Operands::SetUp();
        MU_clearHeap2();
        TCR_reset();
        CO_resetStore();
        PPO_clearList();
        PPO_setAccessMode(VAM_HOST);
        g_host.clear();
        static QPL_DataservCallbacks cb{100, hostRead, hostWrite};
        EXTDS_setCallbacks(&cb);
    }
    void TearDown() override { EXTDS_setCallbacks(nullptr); }
};

TEST_F(ValueOperands, ProcessValuesThroughTheHost) {
    g_host["Tank.Level"] = "42";
    for (int kind : {SRC_KIND_PPO, SRC_KIND_PWPPO}) {
        EXPECT_STREQ(SRC_getValue("Tank.Level", kind), "42");
        char buf[SRC_VALUE_SIZE];
        EXPECT_EQ(SRC_readValue(buf, "Tank.Level", kind), 1);
        EXPECT_STREQ(buf, "42");
    }
    EXPECT_EQ(DST_setValue("17", "Tank.Setpoint", SRC_KIND_PPO), 1);
    EXPECT_EQ(g_host["Tank.Setpoint"], "17");
    char buf[SRC_VALUE_SIZE];
    EXPECT_EQ(SRC_readValue(buf, "Missing", SRC_KIND_PPO), 0);
}

// A password value is masked by its kind in the data server's log lines, whatever its name;
// an ordinary value stays readable.
TEST_F(ValueOperands, PasswordKindsAreMaskedInTheLog) {
    qpt::LogCapture log(2);
    EXPECT_EQ(DST_setValue("hunter2", "Door.Code", SRC_KIND_PWPPO), 1);
    EXPECT_EQ(g_host["Door.Code"], "hunter2") << "the host still gets the value";
    EXPECT_EQ(DST_setValue("visible7", "Door.Open", SRC_KIND_PPO), 1);
    const std::string text = log.text();
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_NE(text.find("pWriteVal(Door.Code, ***)"), std::string::npos) << text;
    EXPECT_NE(text.find("visible7"), std::string::npos);
}

TEST_F(ValueOperands, ContainersAndPlaceholdersInTheirNames) {
    ASSERT_EQ(CO_writeValue("Which", "Dest"), 1);
    EXPECT_EQ(DST_setValue("hello", "#CO_Which#", SRC_KIND_CO), 1);
    EXPECT_STREQ(SRC_getValue("Dest", SRC_KIND_CO), "hello");
    EXPECT_STREQ(SRC_getValue("#CO_Which#", SRC_KIND_PWCO), "hello");
    char buf[SRC_VALUE_SIZE];
    EXPECT_EQ(SRC_readValue(buf, "Dest", SRC_KIND_CO), 1);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(SRC_capacity("Dest", SRC_KIND_CO), static_cast<int32_t>(CO_capacity("Dest")));
}

TEST_F(ValueOperands, FilesLoadIntoDestinations) {
    ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/value.txt", "from file"));
    ASSERT_EQ(CO_writeValue("Target", "old"), 1);
    EXPECT_EQ(SRC_loadFile("Target", SRC_KIND_CO, "value.txt"), 9);
    EXPECT_STREQ(SRC_getValue("Target", SRC_KIND_CO), "from file");
    EXPECT_EQ(SRC_loadFile("NewOne", SRC_KIND_CO, "value.txt"), 9);
    EXPECT_STREQ(SRC_getValue("NewOne", SRC_KIND_CO), "from file");
    EXPECT_EQ(SRC_loadFile("Tank.Text", SRC_KIND_PPO, "value.txt"), 9);
    EXPECT_EQ(g_host["Tank.Text"], "from file");
    EXPECT_EQ(SRC_loadFile("x", SRC_KIND_STRING, "value.txt"), 0);
}

// An unchanged page is left unwalked when every source its last walk read answers as it did.
// Each case logs one walk's reads (as a redraw does, within a value cycle), changes something,
// and asks in the next cycle whether the reads are unchanged.
struct LoggedWalkCase {
    const char *name;
    void (*walk)();   // the walk's reads
    void (*change)(); // what happens before the next cycle
    int unchanged;
};

void readAs(const char *name, int32_t kind) {
    char buf[SRC_VALUE_SIZE];
    SRC_readValue(buf, name, kind);
}
void readLevelAndText() {
    readAs("Level", SRC_KIND_PPO);
    SRC_getValue("Text", SRC_KIND_PWPPO);
    readAs("Level", SRC_KIND_PPO);
}

const LoggedWalkCase kLoggedWalks[] = {
    {"NothingChanged", readLevelAndText, [] {}, 1},
    {"HostValueChanged", readLevelAndText, [] { g_host["Text"] = "other"; }, 0},
    {"HostNoLongerAnswers", readLevelAndText, [] { g_host.erase("Level"); }, 0},
    {"ContainerBesideHostValuesChanged",
     [] {
         readLevelAndText();
         SRC_getValue("Shade", SRC_KIND_CO);
     },
     [] { CO_writeValue("Shade", "9"); }, 0},
    {"PlaceholderNamesAnotherValue", [] { readAs("Tank#CO_Idx#", SRC_KIND_PPO); },
     [] { CO_writeValue("Idx", "2"); }, 0},
    // A write within the walk: Level was read before it and after it, and is back at its first
    // answer now; the look drawn shows the second.
    {"WriteWithinTheWalk",
     [] {
         readAs("Level", SRC_KIND_PPO);
         DST_setValue("77", "Level", SRC_KIND_PPO);
         SRC_getValue("Level", SRC_KIND_PPO);
     },
     [] { g_host["Level"] = "42"; }, 0},
    // The same answer converted by a symbol loaded since: "215" is shown as "21.5".
    {"SymbolsLoadedSince", [] { readAs("DB1.W4", SRC_KIND_PPO); },
     [] {
         ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/walk.tcr", "Temp;DB1.W4;0;1000;dec.1\n"));
         qpt::readStartPage(qpt::startParam("InitPPOASCIIName", qpt::testDir() + "/walk.tcr"));
     },
     0},
    {"ValuesFromTheControllerSince", readLevelAndText, [] { PPO_setAccessMode(VAM_CONTROLLER); }, 0},
};

class LoggedWalks : public ValueOperands, public ::testing::WithParamInterface<LoggedWalkCase> {
  protected:
    void TearDown() override {
        PPO_setAccessMode(VAM_HOST);
        TCR_reset();
        ValueOperands::TearDown();
    }
};

TEST_P(LoggedWalks, ReadsAnswerAsLoggedUntilOneChanges) {
    g_host = {{"Level", "42"}, {"Text", "abc"}, {"DB1.W4", "215"}, {"Tank1", "5"}, {"Tank2", "6"}};
    ASSERT_EQ(CO_writeValue("Shade", "3"), 1);
    ASSERT_EQ(CO_writeValue("Idx", "1"), 1);
    PPO_beginValueCycle();
    SRC_logReads(1);
    GetParam().walk();
    SRC_logReads(0);
    PPO_endValueCycle();
    GetParam().change();
    PPO_beginValueCycle();
    EXPECT_EQ(SRC_readsUnchanged(), GetParam().unchanged);
    PPO_endValueCycle();
}

INSTANTIATE_TEST_SUITE_P(Cases, LoggedWalks, ::testing::ValuesIn(kLoggedWalks),
                         [](const ::testing::TestParamInfo<LoggedWalkCase> &i) { return std::string(i.param.name); });

} // namespace

namespace {

// A controller's values: the walk's points are found once and kept while the list stays as it
// was. Each case logs a walk over Level and Text, checks the reads once (keeping the points),
// changes something and checks again: a list rebuilt meanwhile is read from its new records.
struct PointWalkCase {
    const char *name;
    void (*change)();
    int unchanged;
};

void addPoint(const char *name, const char *value) {
    PPO_add(name, nullptr);
    PPO_storeValue(PPO_find(name), nullptr, value);
}

const PointWalkCase kPointWalks[] = {
    {"NothingChanged", [] {}, 1},
    {"ValueStored", [] { PPO_storeValue(PPO_find("Text"), nullptr, "abd"); }, 0},
    {"ListRebuiltWithOtherValues",
     [] {
         PPO_clearList();
         addPoint("Level", "42");
         addPoint("Text", "new");
     },
     0},
    {"ListRebuiltAlike",
     [] {
         PPO_clearList();
         addPoint("Text", "abc");
         addPoint("Level", "42");
     },
     1},
    {"ListCutBack", [] { PPO_truncateList(1); }, 0}, // Text is a new, empty point
};

class PointWalks : public ValueOperands, public ::testing::WithParamInterface<PointWalkCase> {
  protected:
    void TearDown() override {
        PPO_setAccessMode(VAM_HOST);
        ValueOperands::TearDown();
    }
};

TEST_P(PointWalks, ReadsAnswerFromThePointsTheListHoldsNow) {
    PPO_setAccessMode(VAM_CONTROLLER);
    addPoint("Level", "42");
    addPoint("Text", "abc");
    SRC_logReads(1);
    readLevelAndText();
    SRC_logReads(0);
    ASSERT_EQ(SRC_readsUnchanged(), 1);
    GetParam().change();
    EXPECT_EQ(SRC_readsUnchanged(), GetParam().unchanged);
}

INSTANTIATE_TEST_SUITE_P(Cases, PointWalks, ::testing::ValuesIn(kPointWalks),
                         [](const ::testing::TestParamInfo<PointWalkCase> &i) { return std::string(i.param.name); });

} // namespace
