// XML tree parser: the tree and its links, decoding, the document type declaration,
// byte-order marks and the error texts.
#include "foundation/heaps.h"
#include "foundation/xml_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each test hands a small document to XTREE_parse and compares names, links, attributes, text or
// the error string with values worked out by hand. XTREE_error gives an empty string for a
// document that parsed, and otherwise a line number and a message. The fixture sets up the util
// heap before each test, and parse copies each text into keep before the parser sees it.
struct XmlTree : ::testing::Test {
    std::vector<std::string> keep; // parsed texts live as long as the test
    void SetUp() override { MU_initUtilHeap(); }
    XTREE_Node *parse(const std::string &text) {
        keep.push_back(text);
        return XTREE_parse(keep.back().data(), keep.back().size());
    }
};

TEST_F(XmlTree, ElementsAttributesAndLinks) {
    XTREE_Node *root = parse("<?xml version=\"1.0\"?><!-- c --><svg W=\"3\" h='4' flag>"
                             "<g id=\"a\"/><rect/><g id=\"b\">x</g><rect n=\"2\"/></svg>");
    ASSERT_STREQ(XTREE_error(root), "");
    EXPECT_STREQ(root->name, "svg");
    EXPECT_STREQ(XTREE_attr(root, "w"), "3"); // any case
    EXPECT_STREQ(XTREE_attr(root, "H"), "4");
    EXPECT_STREQ(XTREE_attr(root, "flag"), "");
    EXPECT_EQ(XTREE_attr(root, "none"), nullptr);
    // Document order through ordered; same names through next; groups through sibling.
    std::vector<std::string> order;
    for (XTREE_Node *n = root->child; n; n = n->ordered) order.push_back(n->name);
    EXPECT_EQ(order, (std::vector<std::string>{"g", "rect", "g", "rect"}));
    XTREE_Node *g = XTREE_child(root, "g");
    ASSERT_TRUE(g && g->next);
    EXPECT_STREQ(XTREE_attr(g->next, "id"), "b");
    EXPECT_STREQ(XTREE_child(root, "rect")->next->attributes[1], "2");
    EXPECT_STREQ(g->sibling->name, "rect");
    EXPECT_EQ(XTREE_child(root, "G"), nullptr); // exact names
    EXPECT_EQ(g->next->parent, root);
}

TEST_F(XmlTree, TextCdataAndOffsets) {
    XTREE_Node *root = parse("<a>one<b/>two<![CDATA[<&>]]><c>in</c>&lt;&#x41;&#66;&amp;&#0;\r\nend</a>");
    ASSERT_STREQ(XTREE_error(root), "");
    // The pieces join in document order: one, two, the raw CDATA <&>, then < A B & from the
    // references. The reference to character 0 stays as written, \r\n becomes one \n, and the text
    // of c belongs to c alone.
    EXPECT_STREQ(root->text, "onetwo<&><AB&&#0;\nend");
    // An offset counts the parent's decoded text before the child: 3 for "one", then 9 after "two"
    // and the three CDATA characters.
    EXPECT_EQ(XTREE_child(root, "b")->offset, 3u);
    EXPECT_EQ(XTREE_child(root, "c")->offset, 9u);
    EXPECT_STREQ(XTREE_child(root, "c")->text, "in");
    root = parse("<a v=\"x&#9;y&#233;\r\nz\"/>");
    EXPECT_STREQ(XTREE_attr(root, "v"), "x\ty\xc3\xa9 z"); // a referenced tab stays one
}

TEST_F(XmlTree, DocumentTypeDeclaration) {
    XTREE_Node *root = parse("<!DOCTYPE svg [\n<!ENTITY e \"ent &#65;\">\n<!ENTITY % p \"pp\">"
                             "<!ENTITY f \"[%p;&e;]\">\n<!ATTLIST svg fill CDATA \"red\" list NMTOKENS \" a  b \" "
                             "req ID #REQUIRED kind (x|y) #FIXED \"y\">\n<!-- x -->]>"
                             "<svg list=\"  c   d \">&e;|&f;|&undeclared;</svg>");
    ASSERT_STREQ(XTREE_error(root), "");
    // For f, %p; gives pp and &e; gives "ent A", whose own &#65; is already decoded, so the
    // brackets enclose "ppent A". A reference to an undeclared entity stays in the text as
    // written.
    EXPECT_STREQ(root->text, "ent A|[ppent A]|&undeclared;");
    EXPECT_STREQ(XTREE_attr(root, "fill"), "red"); // declared default
    EXPECT_STREQ(XTREE_attr(root, "kind"), "y");
    EXPECT_STREQ(XTREE_attr(root, "list"), "c d"); // a non-CDATA attribute is normalised
    EXPECT_EQ(XTREE_attr(root, "req"), nullptr);
    // Entities that refer back to themselves are refused.
    root = parse("<!DOCTYPE a [<!ENTITY x \"&y;\"><!ENTITY y \"1&x;\">]><a/>");
    // x leads to y and y back to x. The document body uses neither, so the circle has to be found
    // from the declarations alone.
    EXPECT_STREQ(XTREE_error(root), "[error near line 1]: circular entity declaration &y");
}

TEST_F(XmlTree, Utf16WithMarkMatchesUtf8) {
    const std::string utf8 = "<svg a=\"\xe2\x82\xac\"><g>\xf0\x9f\x98\x80</g></svg>";
    std::u16string u16 = u"\xfeff<svg a=\"\u20ac\"><g>\U0001F600</g></svg>";
    for (bool big : {false, true}) {
        std::string bytes;
        // The loop goes by 16-bit units, so U+1F600 is written as two surrogates that the parser
        // must join into one four-byte UTF-8 sequence. The mark goes through the same byte swap as
        // the text.
        for (char16_t c : u16) {
            const char hi = char(c >> 8), lo = char(c & 0xff);
            bytes += big ? std::string{hi, lo} : std::string{lo, hi};
        }
        XTREE_Node *root = parse(bytes);
        ASSERT_STREQ(XTREE_error(root), "");
        EXPECT_STREQ(XTREE_attr(root, "a"), "\xe2\x82\xac");
        EXPECT_STREQ(XTREE_child(root, "g")->text, "\xf0\x9f\x98\x80");
    }
    EXPECT_STREQ(XTREE_error(parse(utf8)), "");
}

TEST_F(XmlTree, ErrorsKeepTheTreeReadSoFar) {
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"<a><b></c></a>", "[error near line 1]: unexpected closing tag </c>"},
        {"<a>\n<b x=\"1></b></a>", "[error near line 2]: missing \""},
        {"<a><b x=\"1\" </a>", "[error near line 1]: missing >"},
        {"<a></a><b/>", "[error near line 1]: markup outside of root element"},
        {"<a><!-- x", "[error near line 1]: unclosed <!--"},
        {"<a><![CDATA[x", "[error near line 1]: unclosed <![CDATA["},
        {"<a><? x", "[error near line 1]: unclosed <?"},
        {"<a>< b/></a>", "[error near line 1]: unexpected <"},
        {"<a><b>", "[error near line 1]: unclosed tag <b>"},
        {"text only", "[error near line 1]: root tag missing"},
        {"<!DOCTYPE a [<!ATTLIST a x CDATA>]><a/>", "[error near line 1]: malformed <!ATTLIST"},
    };
    for (const auto &c : cases) EXPECT_STREQ(XTREE_error(parse(c.text)), c.error) << c.text;
    // The wrong closing tag arrives while c is still open. Both b and c must already be linked
    // under the root by then, since the failed parse still returns it.
    XTREE_Node *root = parse("<a><b/><c></d></a>");
    EXPECT_TRUE(XTREE_child(root, "b"));
    EXPECT_TRUE(XTREE_child(root, "c"));
}

TEST_F(XmlTree, HostileInputEndsWithAnError) {
    // Entities that expand a thousandfold at each level run out of the util heap, not
    // out of time or stack; element nesting stops at its bound with an error.
    std::string bomb = "<!DOCTYPE a [<!ENTITY a0 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\">";
    // Each entity holds ten references to the one before it, so a9 stands for 10^9 copies of a0
    // although the document itself stays short.
    for (int i = 1; i < 10; ++i) {
        bomb += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) bomb += "&a" + std::to_string(i - 1) + ";";
        bomb += "\">";
    }
    bomb += "]><a>&a9;</a>";
    XTREE_Node *root = parse(bomb);
    EXPECT_NE(std::string(XTREE_error(root)), "");
    MU_initUtilHeap();
    std::string deep;
    // No tag is closed here, so the depth error has to come before the end of the text, where the
    // error would be an unclosed tag. This needs XTREE_MAX_DEPTH to stay below 20000.
    for (int i = 0; i < 20000; ++i) deep += "<g>";
    root = parse(deep);
    EXPECT_STREQ(XTREE_error(root), "[error near line 1]: elements nested too deeply");
    // Exactly the bound still parses.
    MU_initUtilHeap();
    std::string bound;
    for (int i = 0; i < XTREE_MAX_DEPTH; ++i) bound += "<g>";
    for (int i = 0; i < XTREE_MAX_DEPTH; ++i) bound += "</g>";
    root = parse(bound);
    EXPECT_STREQ(XTREE_error(root), "");
}

} // namespace
