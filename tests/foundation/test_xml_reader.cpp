// Streaming XML reader: encodings by byte-order mark, 8-bit conversion, the events the
// callbacks see, entities, comments and CDATA, nesting, and XML_escape / XML_unescape.
#include "foundation/charsets.h"
#include "foundation/xml_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct ReaderRun {
    std::string input;
    size_t at = 0;
    std::vector<std::string> events;
    char text[64];
    XR_Reader reader;
    int result = 0;
};

int nextByte(XR_Reader *r) {
    ReaderRun *run = static_cast<ReaderRun *>(r->source);
    return run->at < run->input.size() ? static_cast<unsigned char>(run->input[run->at++]) : -1;
}
void onStart(XR_Reader *r, const char *t) { static_cast<ReaderRun *>(r->source)->events.push_back("S:" + std::string(t)); }
void onEnd(XR_Reader *r, const char *t) { static_cast<ReaderRun *>(r->source)->events.push_back("E:" + std::string(t)); }
void onText(XR_Reader *r, const char *t) { static_cast<ReaderRun *>(r->source)->events.push_back("T:" + std::string(t)); }

std::string joined(const std::vector<std::string> &events) {
    std::string s;
    for (const auto &e : events) s += (s.empty() ? "" : "|") + e;
    return s;
}

// Runs the reader over the bytes and returns the events joined with '|'.
std::string events(const std::string &bytes, int *result = nullptr, const int32_t *codePage = nullptr) {
    ReaderRun run;
    run.input = bytes;
    XR_init(&run.reader);
    run.reader.source = &run;
    run.reader.next = nextByte;
    run.reader.text = run.text;
    run.reader.textCapacity = sizeof run.text;
    run.reader.codePage = codePage;
    run.reader.onStart = onStart;
    run.reader.onEnd = onEnd;
    run.reader.onText = onText;
    int r = XR_run(&run.reader);
    if (result) *result = r;
    return joined(run.events);
}

std::string utf16(const std::string &ascii, bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : ascii) {
        if (little) out += c, out += '\0';
        else out += '\0', out += c;
    }
    return out;
}

TEST(XmlReader, EncodingsByByteOrderMark) {
    CS_initWin1252();
    const std::string doc = "<a x=\"1\">hi</a>";
    const std::string want = "S:a x=\"1\"|T:hi|E:a";
    EXPECT_EQ(events("\xEF\xBB\xBF" + doc), want);
    EXPECT_EQ(events(utf16(doc, true)), want);
    EXPECT_EQ(events(utf16(doc, false)), want);
    EXPECT_EQ(events(doc), want);
    // Non-ASCII characters: UTF-8 stays UTF-8; UTF-16 is stored as UTF-8.
    EXPECT_EQ(events("\xEF\xBB\xBF<a>\xC3\xA9\xE2\x82\xAC</a>"), "S:a|T:\xC3\xA9\xE2\x82\xAC|E:a");
    std::string le = utf16("<a>", true) + std::string("\xE9\x00\xAC\x20", 4) + utf16("</a>", true).substr(2);
    EXPECT_EQ(events(le), "S:a|T:\xC3\xA9\xE2\x82\xAC|E:a");
    // Without a mark, bytes of 128 and more go through the code page (Windows-1252 here):
    // in texts and in empty elements.
    EXPECT_EQ(events("<a>caf\xE9 \x80</a><b v=\"\xE9\"/>"),
              "S:a|T:caf\xC3\xA9 \xE2\x82\xAC|E:a|S:b v=\"\xC3\xA9\"/|E:b v=\"\xE9\"/");
    // A table of the caller's own.
    int32_t table[128];
    for (int i = 0; i < 128; ++i) table[i] = 0x400 + i;
    EXPECT_EQ(events("<a>\x80</a>", nullptr, table), "S:a|T:\xD0\x80|E:a");
    // A first byte EF, FE or FF that is no mark: the second byte is read again.
    EXPECT_EQ(events("\xFF<a/>"), "T:\xC3\xBF|S:a/|E:a/");
    // A malformed UTF-8 byte ends the run as the end of input does.
    int result = -1;
    EXPECT_EQ(events("\xEF\xBB\xBF<a>x\x80y</a><b/>", &result), "S:a|T:x");
    EXPECT_EQ(result, 0);
}

TEST(XmlReader, CallbacksSeeTagsAsWritten) {
    struct Case {
        const char *input, *want;
    } cases[] = {
        {"<e a=\"1\"/>", "S:e a=\"1\"/|E:e a=\"1\"/"},
        {"<e a=\"1\">text  </e>", "S:e a=\"1\"|T:text  |E:e"},
        {"<?xml version=\"1.0\"?><!-- note --><a>x</a>", "S:a|T:x|E:a"},
        {"<!DOCTYPE a><a>never</a>", ""}, // no "-->" after it: the rest is swallowed
        {"<!-- a --->--><a/>", "S:a/|E:a/"}, // three dashes do not end a comment
        {"<a>&lt;&#65;&#x42;&nbsp;</a>", "S:a|T:<AB&nbsp;|E:a"},
        {"<a><![CDATA[<b>&amp;]]> ignored</a>", "S:a|T:<b>&|E:a"},
        {"<a><b>1</c></a>", "S:a|S:b|T:1|E:c|E:a"}, // end tags close whatever is open
        {"<a>   </a>", "S:a|E:a"},
    };
    for (const auto &c : cases) EXPECT_EQ(events(c.input), c.want) << c.input;
}

TEST(XmlReader, LimitsEndTheRunWithAStatus) {
    int result = 0;
    // Text longer than the buffer is cut and the rest dropped; reading goes on.
    std::string longText(200, 'x');
    EXPECT_EQ(events("<a>" + longText + "</a><b/>", &result), "S:a|T:" + std::string(63, 'x') + "|E:a|S:b/|E:b/");
    EXPECT_EQ(result, 0);
    // A long CDATA section still ends at its own "]]>".
    EXPECT_EQ(events("<a><![CDATA[" + longText + "]]></a><b/>"), "S:a|T:" + std::string(63, 'x') + "|E:a|S:b/|E:b/");
    // A tag that does not fit into the tag buffer.
    events("<a " + std::string(XR_TAG_SIZE + 10, 'y') + ">", &result);
    EXPECT_EQ(result, XR_ERROR_TAG);
    // Nesting: the bound still reads, one more level is an error.
    std::string deep, close;
    for (int i = 0; i < XR_MAX_DEPTH; ++i) deep += "<d>", close += "</d>";
    std::string all = events(deep + close, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), '|') + 1, 2 * XR_MAX_DEPTH);
    events(deep + "<d>" + close, &result);
    EXPECT_EQ(result, XR_ERROR_DEPTH);
}

// A start callback may install callbacks for the element's content; they end with it.
TEST(XmlReader, ScopedCallbacksEndWithTheirElement) {
    static std::vector<std::string> seen;
    seen.clear();
    ReaderRun run;
    run.input = "<list><item>1</item><item>2</item></list><tail>3</tail>";
    XR_init(&run.reader);
    run.reader.source = &run;
    run.reader.next = nextByte;
    run.reader.text = run.text;
    run.reader.textCapacity = sizeof run.text;
    run.reader.onStart = [](XR_Reader *r, const char *t) {
        if (std::string(t) == "list") {
            r->scopedWord = 7;
            r->onText = [](XR_Reader *rr, const char *tt) {
                seen.push_back(std::string(rr->tag) + "=" + tt + "@" + std::to_string(rr->scopedWord));
                ++rr->itemCount;
            };
        }
    };
    EXPECT_EQ(XR_run(&run.reader), 0);
    EXPECT_EQ(joined(seen), "item=1@7|item=2@7");
    EXPECT_EQ(run.reader.itemCount, 2);
    EXPECT_EQ(run.reader.scopedWord, 0) << "restored when the element ended";
}

// One escape serves every writer; each flavour is what its reader or peer expects.
TEST(XmlText, EscapeFlavoursOfEveryWriter) {
    const std::string in = std::string(" <a&b>\"c'\td\ne\x01\x7f\xc3\xa4 ");
    struct Case {
        const char *writer;
        unsigned flags;
        const char *out;
    } cases[] = {
        {"stored file", XML_ESC_FILE, " &lt;a&amp;b&gt;&quot;c&apos;\td&#10;e&#1;&#127;\xc3\xa4 "},
        {"settings text", XML_ESC_SETTINGS_TEXT, "&#32;&lt;a&amp;b&gt;\"c'\td&#10;e&#1;&#127;\xc3\xa4&#32;"},
        {"settings name", XML_ESC_SETTINGS_NAME,
         "&#32;&lt;a&amp;b&gt;&quot;c&apos;\td&#10;e&#1;&#127;\xc3\xa4&#32;"},
        {"controller request", XML_ESC_REQUEST, " &lt;a&amp;b&gt;&quot;c&apos;\td\ne \x7f\xc3\xa4 "},
        {"web reply", XML_ESC_REPLY, " &lt;a&amp;b&gt;\"c'\td\ne\x01\x7f\xc3\xa4 "},
        {"html page", XML_ESC_HTML, " &lt;a&amp;b&gt;&quot;c&#39;\td\ne\x01\x7f\xc3\xa4 "},
    };
    for (const Case &c : cases) {
        std::string out = "=";
        XML_escapeTo(out, in, c.flags);
        EXPECT_EQ(out, std::string("=") + c.out) << c.writer;
    }
    std::string one;
    XML_escapeTo(one, " ", XML_ESC_SETTINGS_TEXT); // first and last at once
    EXPECT_EQ(one, "&#32;");
}

TEST(XmlText, EscapeAndUnescape) {
    char buf[64] = "x:";
    XML_escape(buf, sizeof buf, "<a & 'b' \"c\">\n\t\x7f");
    EXPECT_STREQ(buf, "x:&lt;a &amp; &apos;b&apos; &quot;c&quot;&gt;&#10;\t&#127;");
    // Writing stops while no more than 8 bytes remain; always terminated.
    char small[12] = "";
    XML_escape(small, sizeof small, "&&&&");
    EXPECT_STREQ(small, "&amp;");

    struct Case {
        const char *in, *out;
    } cases[] = {
        {"&lt;&gt;&amp;&apos;&quot;", "<>&'\""},
        {"A&#66;C&#x44;&#x20AC;", "ABCD\xE2\x82\xAC"},
        {"&#x1F600;", "?"}, // above U+FFFF
        {"&amp", "&amp"},   // no ';' after it
        {"&x; &#; &#xg;", "&x; &#; &#xg;"},
        {"a&;", "a&;"}, // shorter than 4 bytes: left alone
        {"&#99999999999999999999;x", "?x"},
    };
    for (const auto &c : cases) {
        std::string s = c.in;
        unsigned length = static_cast<unsigned>(s.size());
        XML_unescape(s.data(), &length);
        EXPECT_EQ(std::string(s.c_str(), length), c.out) << c.in;
        EXPECT_EQ(std::strlen(s.c_str()), length);
    }
}

} // namespace
