// Input checks by type and limits, and the entry-error reports.
#include "values/input_validation.h"

#include "engine/dialog_views.h"
#include "engine/view_manager.h"
#include "foundation/charsets.h"
#include "foundation/log.h"
#include "comm/html_list.h"
#include "comm/protocols.h"
#include "foundation/heaps.h"
#include "log_capture.h"
#include "test_env.h"
#include "start_pages.h"
#include "values/containers.h"
#include "values/process_points.h"
#include "values/symbols.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// One call of VAL_checkInput and what it leaves behind. Limits are texts because that is how the
// function takes them, and an empty or blank one sets no limit. A result of 1 accepts the input, 0
// refuses it.
struct Case {
    const char *type, *min, *max, *input;
    int result;
    const char *text; // the text afterwards
    const char *box;  // what the error box holds afterwards ("" none)
};

class InputValidation : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override {
        reset();
        // Some tests switch the box mode off. It is global, and the large table expects reports in
        // the box, so it is switched back on here.
        VAL_setErrorBoxMode(1);
    }
    // The message box flag and the box text are separate state, so both are cleared. check()
    // relies on this: a report left from an earlier call would break the rows that expect an empty
    // box.
    static void reset() {
        VM_setMsgBoxOpen(0);
        ERR_clear();
    }
    static std::string box() {
        char text[ERR_BOX_TEXT_SIZE];
        ERR_copyText(text, sizeof text);
        return text;
    }
    void check(const Case &c, int decimalsOnly = 0) {
        reset();
        // The check rewrites the text in place and can make it longer, as "7" becomes "700" for
        // dec.2. It therefore needs a buffer of the full size and not one fitted to the input.
        char text[VAL_TEXT_SIZE];
        std::strcpy(text, c.input);
        int r = VAL_checkInput(text, c.type, c.min, c.max, decimalsOnly);
        SCOPED_TRACE(std::string(c.type) + " '" + c.input + "'");
        EXPECT_EQ(r, c.result);
        EXPECT_STREQ(text, c.text);
        // The box also holds the value and the limits, so an expected text is only searched for. A
        // row with an empty box text demands that nothing was reported.
        if (*c.box) EXPECT_NE(box().find(c.box), std::string::npos) << box();
        else EXPECT_EQ(box(), "");
    }
};

const char *kRange = "Value is out of range!";
const char *kDefault = "Value is out of default range!";
const char *kInvalid = "Invalid entry!";

TEST_F(InputValidation, ChecksByTypeInErrorBoxMode) {
    // For dec.N the point is removed and further digits are cut, not rounded: 99.95 as dec.1
    // becomes 999. The limits then apply to that number, so 10.5 becomes 105 and fails a maximum
    // of 100. For strings the limits are lengths: "abcdefg" is cut to 5 characters, while "a" is
    // below 2 and is refused. MW_String counts two characters for each unit, so a maximum of 2
    // keeps "abcd".
    const Case cases[] = {
        {" ", "", "", "anything", 1, "anything", ""},
        {"dec.1", "0", "1000", "99.95", 1, "999", ""},
        {"dec.2", "", "", "12.3", 1, "1230", ""},
        {"dec.2", "", "", "12.345", 1, "1234", ""},
        {"dec.2", "", "", "7", 1, "700", ""},
        {"dec.1", "0", "100", "10.5", 0, "105", kRange},
        {"dec.1", "", "", "x", 0, "x0", kInvalid},
        {"hex", "0", "ff", "1a", 1, "1a", ""},
        {"hex", "0", "ff", "100", 0, "100", kRange},
        {"int2hex", "", "", "h FF", 1, "255", ""},
        {"int2hex", "", "", "zz", 0, "zz", kInvalid},
        {"string", "2", "5", "abcdefg", 1, "abcde", ""},
        {"string", "2", "5", "a", 0, "a", kRange},
        {"string", "-1", "5", "", 1, "", ""},
        {"MW_String", "1", "2", "abcdef", 1, "abcd", ""},
        {"int", "-10", "10", " 7abc", 1, "7", ""},
        {"int", "-10", "10", "11", 0, "11", kRange},
        {"int", "", "", "abc", 0, "abc", kInvalid},
        {"M_DINT", "", "", "99999999999", 1, "2147483647", ""}, // clamped, never wrapped
        {"UDINT", "", "", "-5", 1, "0", ""},
        {"long", "", "", "-9000000000", 1, "-9000000000", ""},
        {"unsignedlong", "", "", "18446744073709551615", 1, "18446744073709551615", ""},
        {"boolean", "0", "1", "TRUE", 1, "1", ""},
        {"short", "", "", "40000", 1, "32767", ""},
        {"WORD", "0", "100", "101", 0, "101", kRange},
        {"cds_boolean", "", "", "TRUE", 1, "1", ""},
        {"cds_boolean", "", "", "false", 1, "0", ""},
        {"cds_boolean", "", "", "2", 0, "2", kRange},
        {"cds_boolean", "", "", "yes", 0, "yes", kInvalid},
        {"byte", " ", "10", "11", 0, "11", kRange},
        {"byte", " ", " ", "300", 1, "300", ""},
        {"float", "0", "1.5", "1.25", 1, "1.25", ""},
        {"double", "0", "1.5", "2", 0, "2", kRange},
        {"HH:MM", " ", "2359", "25:00", 0, "25:00", kDefault},
        {"HH:MM", " ", "2359", "7h30", 1, "0730", ""},
        {"HH:MM", "0800", "1700", "18:00", 0, "18:00", kRange},
        {"HH:MM", "", "", "7:3", 0, "7:3", kInvalid},
        {"HH:MM:SS", "", "", ":30:15", 1, "003015", ""},
        {"HH:MM:SS", "", "", "12:30.15", 0, "12:30.15", kInvalid}, // separators differ
        {"DD.MM.YY", "", "", "29.02.23", 1, "230229", ""},
        {"DD.MM.YY", "", "", "31.04.23", 0, "31.04.23", kInvalid},
        {"DD.MM.YY", "230101", "231231", "01/01/24", 0, "01/01/24", kRange},
        {"DD.MM", "", "", "5-12", 1, "1205", ""},
        {"M_REAL", "", "", "1.5", 1, "1069547520", ""},
        {"M_REAL", "", "", "abc", 0, "abc", kInvalid},
        {"M_REAL", "0", "10", "20", 0, "20", kRange},
        {"M_LREAL", "", "", "1", 1, "4607182418800017408", ""},
        {"ADD3:GAIN2", "", "", "13", 1, "5", ""},
        {"GAIN4", "", "", "2", 1, "0.5", ""},
        {"ADD1", "", "", "none", 1, "none", ""},
        {"time_18", "", "", "00:00:01.250", 1, "1250", ""},
        {"time_18", "", "", "00:00:01.25", 0, "00:00:01.25", ""},
        {"time_24", "", "", "T#1s500ms", 1, "1500", ""},
        {"time_24", "", "", "T#1s1500ms", 0, "T#1s1500ms", ""},
        {"date_15", "", "", "02.01.1970", 1, "86400", ""},
        {"date_15", "", "", "not a date", 1, "not a date", ""},
        {"whatever", "", "", "x", 1, "x", ""},
    };
    // M_REAL and M_LREAL rows expect the IEEE 754 bits written as a decimal integer: 1.5 is
    // 0x3FC00000, which is 1069547520. ADD and GAIN rows undo the scaling: 13 with ADD3:GAIN2
    // gives (13 - 3) / 2 = 5, and 2 with GAIN4 gives 0.5.
    for (const Case &c : cases) check(c);
}

TEST_F(InputValidation, DecimalsOnlyChecksTheTypedNumber) {
    // With the flag set, the limits apply to the number as typed. 9.5 passes a maximum of 10
    // although it is stored as 95, and the refused 10.5 keeps its point, where the check without
    // the flag would leave 105.
    check({"dec.1", "0", "10", "9.5", 1, "95", ""}, 1);
    check({"dec.1", "0", "10", "10.5", 0, "10.5", kRange}, 1);
}

TEST_F(InputValidation, ModeOffOnlyLogsRangeErrorsAndTheWriteGoesAhead) {
    qpt::LogCapture log(2);
    // With the mode off, an integer out of range goes through unchanged, while the real and the
    // clock value are replaced by the limit they passed: 18:00 becomes 1700.
    VAL_setErrorBoxMode(0);
    check({"int", "0", "10", "11", 1, "11", ""});
    check({"M_REAL", "0", "10", "20", 1, "1092616192", ""}); // clamped to 10
    check({"HH:MM", "0800", "1700", "18:00", 1, "1700", ""});
    check({"int", "", "", "abc", 0, "abc", ""}); // invalid entries are always refused
    EXPECT_EQ(log.count("Value (11) is out of range [0 .. 10]"), 1u);
    EXPECT_EQ(log.count("Invalid entry !"), 1u);
    // check() clears the flag before each call, so this tells about the last one, the invalid
    // entry.
    EXPECT_EQ(VM_isMsgBoxOpen(), 0);
}

TEST_F(InputValidation, PasswordEntriesAreNeverShownOrLogged) {
    qpt::LogCapture log(2);
    VAL_setSecretInput(1);
    // "hunter2" has 7 characters, one below the minimum of 8. The second check shows that a string
    // that is too short is refused even with the mode off, unlike the integer in the test before.
    check({"string", "8", "16", "hunter2", 0, "hunter2", "Value is out of range!\n ***\n"});
    VAL_setErrorBoxMode(0);
    check({"string", "8", "16", "hunter2", 0, "hunter2", ""});
    // The flag is global. Left on, it would replace the values in the reports of later tests with
    // stars.
    VAL_setSecretInput(0);
    EXPECT_EQ(box().find("hunter2"), std::string::npos);
    EXPECT_EQ(log.count("hunter2"), 0u);
    // Two checks give one log line: the first reported to the box, the second to the log.
    EXPECT_EQ(log.count("Value (***) is out of range"), 1u);
}

TEST_F(InputValidation, ReportsSetTheMessageBoxFlag) {
    // SetUp cleared the flag and the text, so both can only come from this direct call.
    VAL_reportRangeError("11", "0", "10");
    EXPECT_NE(VM_isMsgBoxOpen(), 0);
    EXPECT_NE(box().find("Value is out of range!\n 11\n (0 .. 10)\n"), std::string::npos) << box();
}

TEST_F(InputValidation, ErrorTextsInThePageLanguage) {
    // Starting from an empty text table shows that the German text comes from the registration.
    // The language is given once as "DE" and once as "de", and both find it.
    LR_reset();
    VAL_registerErrorTextsFor("DE");
    VAL_reportInvalidEntry();
    EXPECT_NE(box().find("Ungültiger Eintrag!"), std::string::npos) << box();
    // A text the language file already has is kept.
    LR_reset();
    // The own text has to be added before the registration, because the rule under test is that
    // registering does not replace an entry that is already there.
    LR_add("Invalid entry!", "Eigener Text");
    VAL_registerErrorTextsFor("de");
    // Clears the earlier report, so the search can only match the one made next.
    reset();
    VAL_reportInvalidEntry();
    EXPECT_NE(box().find("Eigener Text"), std::string::npos) << box();
    LR_reset();
    VAL_registerErrorTextsFor("en");
    reset();
    VAL_reportInvalidEntry();
    EXPECT_NE(box().find("Invalid entry!"), std::string::npos) << box();
    // Later tests look for the English texts, so no translation may stay behind.
    LR_reset();
}

TEST_F(InputValidation, WriteChecksBySymbol) {
    qpt::readStartPage(); // symbols are looked up once a start page was read
    std::string path = qpt::testDir() + "/limits.tcr";
    // Fields: 0 and 1 input limits, 2 type, 5 factor, 6 offset, 7 and 8 controller limits.
    ASSERT_TRUE(qpt::writeFile(path, "#!-- VERSION = 4\n#!-- N = 3\n"
                                     "scaled;DB1.D0;;;float;;;10;0;;\n"
                                     "limited;DB1.W4;;;int;;;1;0;0;50\n"
                                     "typed;DB1.W8;0;9;int\n"));
    ASSERT_EQ(TCR_loadFile(path.c_str()), 0);
    // Fields count from the one after the address. DB1.D0 has the factor 10 and offset 0, so 5 is
    // written as 5 / 10 = 0.5. DB1.W4 has the controller limits 0 to 50, so 60 is refused and 42
    // passes.
    struct W {
        const char *name, *in;
        int ok;
        const char *out;
    } cases[] = {
        {"DB1.D0", "5", 1, "0.5"},   // inverse scaling by the factor
        {"DB1.W4", "60", 0, "60"},   // above the controller maximum
        {"DB1.W4", "abc", 0, "abc"}, // not a number while limits exist
        {"DB1.W4", "42", 1, "42"},
        {"DB1.W8", "12", 0, "12"},   // the input limits of fields 0 and 1
        {"DB1.W8", "7", 1, "7"},
        {"unknown", "x", 1, "x"},    // no symbol: not checked
    };
    for (const W &w : cases) {
        reset();
        char text[VAL_TEXT_SIZE];
        std::strcpy(text, w.in);
        // Starts at 1, so a 0 afterwards can only come from the call.
        int ok = 1;
        VAL_checkWrite(w.name, text, &ok);
        EXPECT_EQ(ok, w.ok) << w.name << " " << w.in;
        EXPECT_STREQ(text, w.out) << w.name << " " << w.in;
    }
    // The loaded symbols and the list state outlive the fixture, so they are dropped here.
    // Otherwise later tests would find the DB1 names of this file.
    TCR_reset();
    HL_reset();
}

TEST_F(InputValidation, ClockParsing) {
    // Results are minutes, or seconds for HHMMSS: 7 * 60 + 30 = 450 and 3600 + 2 * 60 + 3 = 3723.
    // The second argument turns the range check on: 2460 is refused with it, and without it gives
    // 24 * 60 + 60 = 1500. Four digits are too few for HHMMSS.
    EXPECT_EQ(VAL_parseHHMM("0730", 1), 450);
    EXPECT_EQ(VAL_parseHHMM("2460", 1), -1);
    EXPECT_EQ(VAL_parseHHMM("2460", 0), 1500);
    EXPECT_EQ(VAL_parseHHMMSS("010203", 1), 3723);
    EXPECT_EQ(VAL_parseHHMMSS("0102", 1), -1);
}

TEST_F(InputValidation, NormalizeInteger) {
    // Values wrap to the width of the type here, where VAL_checkInput clamps them: 70000 as short
    // gives 70000 - 65536 = 4464, and 255 as a signed byte gives -1. Decimals are cut, so 1.239
    // becomes 1.23, and an unknown type leaves the text alone.
    struct N {
        const char *type, *in, *out;
    } cases[] = {
        {"int", "12.7", "12"},         {"dec.2", "1.239", "1.23"},     {"unsignedint", "-1", "4294967295"},
        {"short", "70000", "4464"},     {"byte", "255", "-1"},          {"unsignedbyte", "257", "1"},
        {"bool", "5", "1"},             {"long", "-5", "-5"},           {"other", "abc", "abc"},
    };
    for (const N &n : cases) {
        char text[VAL_TEXT_SIZE];
        std::strcpy(text, n.in);
        EXPECT_STREQ(VAL_normalizeInteger(text, n.type), n.out) << n.type;
    }
}

} // namespace
