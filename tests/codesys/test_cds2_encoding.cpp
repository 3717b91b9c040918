// WebVisu encoding names and code-page text: the name table, the built-in tables against iconv,
// the platform path against Python's codecs, and the XML reader converting through the session's
// code page.
#include "codesys/cds2_encoding.h"
#include "foundation/xml_reader.h"
#include "log_capture.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iconv.h>
#include <string>

namespace {

class Cds2Encoding : public ::testing::Test {
  protected:
    void TearDown() override { CDS_resetCodePage(); }
};

// The log names the code page found (0 for an unknown name); the project's texts are then read
// through it, as the XML reader converts them.
TEST_F(Cds2Encoding, NamesGiveTheirCodePages) {
    const struct {
        const char *name;
        int codePage;
        const char *text, *utf8; // a text of the code page and what it reads as (null: not read here)
    } kCases[] = {
        {"windows-1252", 1252, "\x80", "\xE2\x82\xAC"},
        {"WINDOWS-1252", 1252, "\x80", "\xE2\x82\xAC"},
        {"Windows-1252", 1252, "\x80", "\xE2\x82\xAC"},
        {"IBM037", 37, nullptr, nullptr}, // the platform's converter has neither of these two
        {"euc-jp", 20932, nullptr, nullptr},
        {"koi8-r", 20866, "\xC1", "\xD0\xB0"},
        {"utf-8", 65001, "\xC3\xA9", "\xC3\xA9"},
        {"latin-9", 0, "\x80", "\xE2\x82\xAC"},
        {"", 0, "\x80", "\xE2\x82\xAC"},
    };
    auto read = [](const char *text) {
        char out[16] = "";
        CDS_convertText(out, text, sizeof out, CDS_currentTable());
        return std::string(out);
    };
    for (const auto &c : kCases) {
        qpt::LogCapture log;
        CDS_setEncoding(c.name);
        const std::string line = "WebVisu Encoding '" + std::string(c.name) + "', code: " + std::to_string(c.codePage);
        EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
        if (c.text) {
            EXPECT_EQ(read(c.text), c.utf8) << c.name;
        }
    }
    CDS_setEncoding("KOI8-R");
    CDS_resetCodePage();
    EXPECT_EQ(read("\xC1"), "\xC3\x81") << "1252 again once the session ended";
}

TEST_F(Cds2Encoding, UnknownNameFallsBackTo1252WithALogLine) {
    qpt::LogCapture log;
    CDS_setEncoding("latin-9");
    char euro[8] = "";
    CDS_convertText(euro, "\x80", sizeof euro, CDS_currentTable());
    EXPECT_STREQ(euro, "\xE2\x82\xAC") << "read as 1252";
    EXPECT_NE(log.text().find(" WebVisu Encoding 'latin-9', code: 0"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Unknown WebVisu encoding 'latin-9'"), std::string::npos);
    char out[16];
    EXPECT_GT(CDS_convertText(out, "\xE9", sizeof out, nullptr), 0);
    EXPECT_STREQ(out, "\xC3\xA9");
}

// Each built-in table equals iconv's mapping of its code page wherever the code page defines the
// byte; undefined bytes read '.' ('?' in 1252), and so do the C1 bytes of ISO 8859-5.
TEST_F(Cds2Encoding, BuiltInTablesMatchIconv) {
    const struct {
        int codePage;
        const char *iconvName;
    } kPages[] = {{874, "CP874"},   {1250, "CP1250"}, {1251, "CP1251"}, {1252, "CP1252"},
                  {1253, "CP1253"}, {1254, "CP1254"}, {1255, "CP1255"}, {1256, "CP1256"},
                  {1257, "CP1257"}, {1258, "CP1258"}, {28595, "ISO-8859-5"}};
    for (const auto &p : kPages) {
        const int32_t *table = CDS_tableByCodePage(p.codePage);
        ASSERT_NE(table, nullptr) << p.codePage;
        iconv_t cd = iconv_open("UTF-8", p.iconvName);
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << p.iconvName;
        int defined = 0;
        for (int b = 0x80; b <= 0xFF; b++) {
            char in[2] = {char(b), 0}, ref[8] = "";
            char *ip = in, *op = ref;
            size_t il = 1, ol = sizeof ref - 1;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            bool ok = iconv(cd, &ip, &il, &op, &ol) != size_t(-1);
            // 1255 and 1258 hold a letter back for a combining mark that may follow.
            ok = ok && iconv(cd, nullptr, nullptr, &op, &ol) != size_t(-1);
            *op = 0;
            char out[8];
            CDS_convertText(out, in, sizeof out, table);
            if (p.codePage == 28595 && b < 0xA0) {
                EXPECT_STREQ(out, ".") << p.codePage << " byte " << b;
            } else if (ok && std::strcmp(ref, "") != 0) {
                EXPECT_STREQ(out, ref) << p.codePage << " byte " << b;
                defined++;
            } else {
                EXPECT_STREQ(out, p.codePage == 1252 ? "?" : ".") << p.codePage << " byte " << b;
            }
        }
        iconv_close(cd);
        EXPECT_GT(defined, 90) << p.codePage;
    }
    EXPECT_EQ(CDS_tableByCodePage(932), nullptr);
}

TEST_F(Cds2Encoding, TableAndIdentityRules) {
    char out[16];
    // Without a table and with the session's 1252 each byte is its own code point.
    EXPECT_EQ(CDS_convertText(out, "\xE9\x80", sizeof out, nullptr), 4);
    EXPECT_STREQ(out, "\xC3\xA9\xC2\x80");
    EXPECT_GT(CDS_convertText(out, "\xC0", sizeof out, CDS_tableByCodePage(1251)), 0);
    EXPECT_STREQ(out, "\xD0\x90") << "U+0410";
    EXPECT_EQ(CDS_convertText(out, "abc", 2, nullptr), 0) << "a size below 3";
    EXPECT_EQ(CDS_convertText(nullptr, "abc", 8, nullptr), 0);
    // A character that does not fit ends the text; it stays terminated.
    EXPECT_EQ(CDS_convertText(out, "a\xE9\xE9", 4, nullptr), 3);
    EXPECT_STREQ(out, "a\xC3\xA9");
}

// Code pages without a built-in table go through iconv; Python's codecs are the reference.
TEST_F(Cds2Encoding, OtherCodePagesMatchPythonCodecs) {
    const struct {
        const char *name;   // the start page's encoding name
        const char *python; // Python's codec
    } kPages[] = {{"shift_jis", "shift_jis"}, {"koi8-r", "koi8_r"}, {"iso-8859-2", "iso8859_2"},
                  {"gb2312", "gb2312"},       {"iso-8859-7", "iso8859_7"}};
    // One sample text per code page, encoded by Python itself.
    const char *kText = "Pumpe \\u00e4 \\u0416 \\u65e5 \\u03a9";
    for (const auto &p : kPages) {
        const std::string bytes = qpt::python(std::string("import sys\n"
                                                          "t = '") + kText + "'.encode('" + p.python +
                                              "', 'ignore')\nprint(t.hex())\nprint(t.decode('" + p.python +
                                              "').encode('utf-8').hex())\n");
        const size_t nl = bytes.find('\n');
        ASSERT_NE(nl, std::string::npos) << p.name;
        auto unhex = [](const std::string &h) {
            std::string out;
            for (size_t i = 0; i + 1 < h.size(); i += 2)
                out += char(std::stoi(h.substr(i, 2), nullptr, 16));
            return out;
        };
        const std::string in = unhex(bytes.substr(0, nl));
        const std::string want = unhex(bytes.substr(nl + 1, bytes.find('\n', nl + 1) - nl - 1));
        CDS_setEncoding(p.name);
        ASSERT_EQ(CDS_currentTable(), nullptr) << p.name;
        char out[256];
        CDS_convertText(out, in.c_str(), sizeof out, CDS_currentTable());
        EXPECT_EQ(std::string(out), want) << p.name;
    }
}

// The project's files carry no byte-order mark: their 8-bit texts reach the callbacks converted
// by the session's code page.
TEST_F(Cds2Encoding, XmlReaderConvertsBySessionCodePage) {
    struct Source {
        const char *text;
        size_t pos;
    } source{"<visualisation><text>\xC2\xEE\xE4\xE0</text></visualisation>", 0};
    CDS_setEncoding("windows-1251");
    XR_Reader r;
    XR_init(&r);
    char buffer[256];
    std::string seen;
    r.source = &source;
    r.user = &seen;
    r.next = [](XR_Reader *x) {
        auto *s = static_cast<Source *>(x->source);
        return s->text[s->pos] ? int(static_cast<unsigned char>(s->text[s->pos++])) : -1;
    };
    r.text = buffer;
    r.textCapacity = sizeof buffer;
    r.codePage = CDS_currentTable();
    r.convert = CDS_convertText;
    r.onText = [](XR_Reader *x, const char *text) { *static_cast<std::string *>(x->user) += text; };
    EXPECT_EQ(XR_run(&r), 0);
    EXPECT_EQ(seen, "\xD0\x92\xD0\xBE\xD0\xB4\xD0\xB0") << "\"Voda\" in Cyrillic";
}

} // namespace
