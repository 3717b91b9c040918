// Texts that go into the XML documents the viewer sends to its peers.
#include "comm/controller_post.h"

#include <gtest/gtest.h>

TEST(ControllerPost, XmlTextsAreEscapedAndComeBack) {
    struct Case {
        const char *text, *escaped;
    };
    const Case cases[] = {
        {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&apos;"},
        {"tab\tline\r\n", "tab\tline\r\n"},
        {"bell\x07" "esc\x1b", "bell esc "}, // not allowed in XML 1.0: blanks
        {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CTL_xmlEscaped(c.text), c.escaped) << c.text;
        if (std::string(c.text).find_first_of("\x07\x1b") == std::string::npos) {
            EXPECT_EQ(CTL_xmlUnescaped(c.escaped), c.text);
        }
    }
    EXPECT_EQ(CTL_xmlEscaped(nullptr), "");
}
