// Keypad containers: the keys of a keypad page edit the input; closing writes it to the
// keypad's destination once and leaves nothing of it behind.
#include "values/keypad.h"

#include "foundation/strings.h"
#include "value_stores.h"
#include "values/containers.h"
#include "values/placeholders.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Keypad : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::resetValueStores();
        KP_setMaxInput(0);
        write("_KEYPAD_SHIFT", "0");
        write("_KEYPAD_DEST_TYPE", "5");
        write("_KEYPAD_DEST_NAME", "Target");
    }
    static void write(const char *name, const std::string &text) { CO_writeValue(name, text.c_str()); }
    static std::string read(const char *name) {
        char out[256];
        CO_readValue(name, out);
        return out;
    }
};

// Each key of the page on an input: the input afterwards.
TEST_F(Keypad, KeyEventsEditTheInput) {
    struct Case {
        const char *input;
        int shift;
        std::vector<std::string> keys;
        const char *expect;
    } cases[] = {
        {"12", 0, {"plusminus"}, "-12"},
        {"-12", 0, {"plusminus"}, "12"},
        {"", 0, {"plusminus"}, "-"},
        {"ab", 0, {"plusminus"}, "ab"},
        {"12", 0, {"bkspace"}, "1"},
        {"1\xC3\xA4", 0, {"bkspace"}, "1"},        // a whole two-byte character
        {"\xE2\x82\xAC", 0, {"bkspace"}, ""},      // a whole three-byte character alone
        {"12", 0, {"CE", "7"}, "7"},
        {"", 0, {"a", "b"}, "AB"},                // shift 0 types upper case
        {"", 1, {"A", "b"}, "ab"},                // shift on types lower case
        {"", 0, {"delete"}, "del"},               // longer key texts: their first three characters
        {"", 0, {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"}, "\xC3\xA4\xC3\xB6\xC3\xBC"}, // ... never split
    };
    for (const Case &c : cases) {
        write("_KEYPAD", c.input);
        write("_KEYPAD_SHIFT", std::to_string(c.shift));
        for (const std::string &k : c.keys) write("_KEYEVENT", k);
        EXPECT_EQ(read("_KEYPAD"), c.expect) << "input \"" << c.input << "\", first key " << c.keys[0];
    }
    EXPECT_EQ(read("_KEYEVENT"), "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F") << "the last key text is kept";
}

TEST_F(Keypad, FirstKeyReplacesAnOpenedInputAndBackspaceAtTheCursorTakesACharacter) {
    write("_KEYPAD", "55");
    KP_markReplaceOnFirstKey();
    write("_KEYEVENT", "1");
    write("_KEYEVENT", "2");
    EXPECT_EQ(read("_KEYPAD"), "12");

    write("_KEYPAD", "http://");
    KP_markReplaceOnFirstKey();
    write("_KEYEVENT", "x");
    EXPECT_EQ(read("_KEYPAD"), "http://X") << "an address prefix is kept";

    write("_KEYPAD", "a\xC3\xA4" "b");
    write("_KEYPOS", "3"); // after the two bytes of the second character
    write("_KEYEVENT", "BS");
    EXPECT_EQ(read("_KEYPAD"), "ab");
    EXPECT_EQ(read("_KEYPOS"), "1");
}

TEST_F(Keypad, InputNeverGrowsPastItsBufferOrItsLimit) {
    write("_KEYPAD", std::string(253, 'x'));
    write("_KEYEVENT", "abc");
    EXPECT_EQ(read("_KEYPAD").size(), 253u) << "three more bytes would not fit: nothing is added";
    write("_KEYEVENT", "a");
    EXPECT_EQ(read("_KEYPAD").size(), 254u);
    write("_KEYEVENT", "a");
    EXPECT_EQ(read("_KEYPAD").size(), 254u) << "254 bytes take no further key";

    KP_setMaxInput(3);
    write("_KEYPAD", "ab\xE2\x82\xAC");
    EXPECT_EQ(read("_KEYPAD"), "ab") << "the limit never cuts a character";
}

TEST_F(Keypad, NumbersAndPlainNames) {
    write("_KEYPAD_EN", "0");
    EXPECT_EQ(read("_KEYPAD_EN"), "0");
    write("_KEYPAD_EN", "1");
    EXPECT_EQ(read("_KEYPAD_EN"), "1");
    write("_KEYPAD_X", "x12"); // not a number: unchanged
    write("_KEYPAD_Y", "-7");
    EXPECT_EQ(read("_KEYPAD_X"), "0");
    EXPECT_EQ(read("_KEYPAD_Y"), "-7");
    write("_KEYPADNAME", "mypad.teq");
    EXPECT_EQ(read("_KEYPADNAME"), "mypad.teq") << "other _KEY names are plain containers";
    EXPECT_EQ(read("_KEYPAD_DEST_NAME"), "Target");
    EXPECT_EQ(read("_KEYPAD_DEST_TYPE"), "5");
}

// Accepting writes the input to the destination once; the input is emptied; cancelling writes
// nothing.
TEST_F(Keypad, CloseWritesTheDestinationOnceAndEmptiesTheInput) {
    write("_KEYPAD", "42");
    write("_KEYPADCLOSE", "0");
    EXPECT_EQ(read("Target"), "");
    EXPECT_EQ(read("_KEYPAD"), "");
    EXPECT_EQ(read("_KEYPAD_LEAVE_WRITEDONE"), "0");

    write("_KEYPAD", "42");
    write("_KEYPADCLOSE", "-1");
    EXPECT_EQ(read("Target"), "42");
    EXPECT_EQ(read("_KEYPAD"), "");
    EXPECT_EQ(read("_KEYPAD_LEAVE_WRITEDONE"), "1");
}

// The keypad's input of a password and the authentication page's password are never put
// into a text.
TEST_F(Keypad, PasswordInputIsNoPlaceholder) {
    write("_KEYPAD", "1234");
    EXPECT_STREQ(PH_resolve("[#CO__KEYPAD#]"), "[1234]");
    write("_KEYPAD_DEST_TYPE", "10");
    EXPECT_EQ(KP_isSecret(), 1);
    EXPECT_STREQ(PH_resolve("[#CO__KEYPAD#]"), "[]");
    write("QP_AUTH.pass", "pw");
    EXPECT_STREQ(PH_resolve("[#CO_QP_AUTH.pass#]"), "[]");
}

} // namespace
