/*
 * Checks the XML document tree by way of real files: text is written to the test directory,
 * loaded, searched and saved again, and the saved bytes are compared with the exact layout. Other
 * documents are built in memory as the settings writer does it, then saved and read back. Loading
 * gives a document in each case tried here, even for a missing file, and XDOC_state tells the
 * outcomes apart: 0 for a good or missing file, 1 without a declaration, 2 for an unclosed element
 * or too deep nesting. Nodes belong to their document and are used only while its DocPtr lives.
 */
#include "foundation/xml_document.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

std::string path(const char *name) {
    return qpt::testDir() + "/" + name;
}

// Decoded text of the first content of a child, or "<none>".
std::string childText(XDOC_Node *parent, const char *name) {
    // With 0 the search only looks; with 1 it would add the missing child and hide the failure.
    XDOC_Node *n = XDOC_findChild(parent, name, 0);
    // Two different markers keep an absent child apart from one that is there but has no content.
    if (!n) return "<missing>";
    if (XDOC_contentCount(n) == 0) return "<none>";
    char buf[300];
    // The last 0 asks for decoded text; 1 would copy it as stored, with its references.
    XDOC_itemText(&XDOC_contents(n)[0], buf, sizeof buf, 0);
    return buf;
}

// Frees the document at the end of the scope, also when an ASSERT leaves the test early. It
// converts to the plain pointer so that it can go straight into the XDOC calls. Do not copy one:
// each destructor frees the document it holds.
struct DocPtr {
    XDOC_Document *d;
    explicit DocPtr(XDOC_Document *doc) : d(doc) {}
    ~DocPtr() { XDOC_free(d); }
    XDOC_Document *operator->() const { return d; }
    operator XDOC_Document *() const { return d; }
};

// Writes the bytes just as given, so marks and zero bytes reach the loader. The file stays on
// disk, and a later XDOC_save with a null path writes back to it. The caller owns the result.
XDOC_Document *loadText(const char *name, const std::string &bytes) {
    EXPECT_TRUE(qpt::writeFile(path(name), bytes));
    return XDOC_load(path(name).c_str());
}

// The document the settings writer builds: declaration, root, a comment, one
// child per key with one content, two-space compact layout.
XDOC_Document *settingsLikeDoc(const std::vector<std::pair<const char *, const char *>> &keys) {
    XDOC_Document *doc = XDOC_newDocument();
    XDOC_setHeader(doc, XDOC_newHeader("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>"));
    XDOC_setRoot(doc, XDOC_newNode(nullptr, "uQuill", 0));
    XDOC_addComment(XDOC_root(doc), "Configuration file", 0);
    for (auto &[k, v] : keys) {
        XDOC_Node *n = XDOC_newNode(XDOC_root(doc), k, 0);
        XDOC_addContent(n, v, 0);
        // This call puts the node into the root's child list; passing the root to XDOC_newNode
        // does not do it.
        XDOC_addChild(XDOC_root(doc), n);
    }
    // The compact setting keeps a value on the line of its tags. A loaded document saved without
    // these settings gets tabs and puts the value on a line of its own.
    XDOC_Format f;
    f.spaces = 1;
    f.indent = 2;
    f.compact = 1;
    XDOC_setFormat(doc, f);
    return doc;
}

} // namespace

TEST(XmlDocument, WritesSettingsLayoutAndReadsEscapedValuesBack) {
    const std::vector<std::pair<const char *, const char *>> keys = {
        {"plain", "Local/Start.html"},
        {"markup", "a<b>&c \"q\" 'a'"},
        {"spaces", " lead and trail "},
        {"control", "x\x01y\nz\x7f"},
        {"utf8", "Grüße €"},
        {"empty", ""},
    };
    DocPtr doc(settingsLikeDoc(keys));
    ASSERT_EQ(XDOC_save(doc, path("s.xml").c_str(), 1, XDOC_TARGET_FILE), 1);

    // Spaces become references only at the two ends of a value, and the ones between words stay
    // plain. Control bytes and 0x7F are written as decimal references, so the newline in "control"
    // cannot break the line layout. Quotes stay as they are in text.
    EXPECT_EQ(qpt::readFile(path("s.xml")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n"
              "<uQuill>\r\n"
              "  <!--Configuration file-->\r\n"
              "  <plain>Local/Start.html</plain>\r\n"
              "  <markup>a&lt;b&gt;&amp;c \"q\" 'a'</markup>\r\n"
              "  <spaces>&#32;lead and trail&#32;</spaces>\r\n"
              "  <control>x&#1;y&#10;z&#127;</control>\r\n"
              "  <utf8>Grüße €</utf8>\r\n"
              "  <empty></empty>\r\n"
              "</uQuill>\r\n");

    DocPtr back(XDOC_load(path("s.xml").c_str()));
    EXPECT_EQ(XDOC_state(back), 0);
    ASSERT_EQ(XDOC_isValid(back), 1);
    for (auto &[k, v] : keys) {
        // An empty value comes back as a child without content, not as a content of length 0.
        if (*v)
            EXPECT_EQ(childText(XDOC_root(back), k), v) << k;
        else
            EXPECT_EQ(childText(XDOC_root(back), k), "<none>") << k;
    }
    // Names are escaped with quotes: a program-set name cannot break the markup.
    EXPECT_EQ(XDOC_escapeString("a\"b'", 1), "a&quot;b&apos;");
}

TEST(XmlDocument, DecodesReferences) {
    // Digits after "&#" make it a reference: "&#65abc" loses the mark and digits and leaves "abc",
    // while "&#;" has no number and is copied. Numbers above U+FFFF give '?', and so does the
    // twenty-digit one, which must not wrap round to some other character.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"&#x41;&#X42;&#67;", "ABC"},
        {"&#228;&#x20AC;", "ä€"},
        {"&#65abc", "abc"},               // reference without ';' is dropped
        {"&#x1F600;", "?"},               // beyond the basic plane
        {"&#0;x", "?x"},                  // a NUL would cut the text
        {"&#;&foo;&amp", "&#;&foo;&amp"}, // not references: copied
        {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&"},
        {"&#99999999999999999999;", "?"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(XDOC_unescapeString(c.in), c.out) << c.in;

    char small[4];
    // Room for three bytes and the terminator: the reference decodes to one byte, then 'a' and 'b'
    // fit.
    EXPECT_EQ(XDOC_unescape(small, sizeof small, "&lt;abcdef"), 3u);
    EXPECT_STREQ(small, "<ab");
    // A null buffer with size 0 asks how much room is needed. For decoding the answer is the
    // length of the source, 4 here, although the result is a single byte. For escaping, '<' grows
    // from one byte to 4.
    EXPECT_EQ(XDOC_unescape(nullptr, 0, "&lt;"), 4u);
    EXPECT_EQ(XDOC_escape(nullptr, 0, "<", 0), 4u);
}

TEST(XmlDocument, LoadsMarksEncodingsAndFaults) {
    {
        // A UTF-8 mark before the declaration loads; saving writes no mark.
        DocPtr d(loadText("bom.xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<r><k>v</k></r>"));
        EXPECT_EQ(XDOC_state(d), 0);
        EXPECT_EQ(childText(XDOC_root(d), "k"), "v");
        ASSERT_EQ(XDOC_save(d, nullptr, 1, XDOC_TARGET_FILE), 1);
        // With position 0, rfind can match only at the very start, so a mark before the
        // declaration would fail this. The encoding is written although the source named none.
        EXPECT_EQ(qpt::readFile(path("bom.xml")).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u);
    }
    {
        // UTF-16 little-endian with its mark becomes UTF-8 text.
        std::string narrow = "<?xml version=\"1.0\"?><r><k>\xC3\xA4</k></r>";
        std::u16string wide = u"<?xml version=\"1.0\"?><r><k>\u00E4\U0001F600</k></r>";
        std::string bytes = "\xFF\xFE";
        // Low byte first, to agree with the FF FE mark: U+00E4 goes out as E4 00. The emoji is two
        // units and takes four bytes.
        for (char16_t c : wide) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        DocPtr d(loadText("u16.xml", bytes));
        EXPECT_EQ(XDOC_state(d), 0);
        EXPECT_EQ(childText(XDOC_root(d), "k"), "\xC3\xA4\xF0\x9F\x98\x80");
    }
    {
        DocPtr d(loadText("nodecl.xml", "<r><k>v</k></r>"));
        // State 1 does not mean that nothing was read. Here the elements are there and noElement
        // is 0; plain words below give state 1 as well, but noElement is 1 and a root named "root"
        // stands in.
        EXPECT_EQ(XDOC_state(d), 1);
        EXPECT_EQ(d->noElement, 0);
        EXPECT_EQ(childText(XDOC_root(d), "k"), "v");
    }
    {
        DocPtr d(loadText("open.xml", "<?xml version=\"1.0\"?><r><k>v</k>"));
        EXPECT_EQ(XDOC_state(d), 2);
        EXPECT_EQ(XDOC_isValid(d), 0);
    }
    {
        DocPtr d(loadText("text.xml", "just some words"));
        EXPECT_EQ(XDOC_state(d), 1);
        EXPECT_EQ(d->noElement, 1);
        EXPECT_EQ(XDOC_root(d)->name, "root");
    }
    {
        // A missing file is no error: the result is a valid document with the default root, ready
        // to be filled.
        DocPtr d(XDOC_load(path("missing.xml").c_str()));
        EXPECT_EQ(XDOC_state(d), 0);
        EXPECT_EQ(XDOC_isValid(d), 1);
        EXPECT_EQ(XDOC_root(d)->name, "root");
    }
    {
        std::string deep = "<?xml?>";
        for (int i = 0; i < 1000; i++)
            deep += "<a>";
        for (int i = 0; i < 1000; i++)
            deep += "</a>";
        // The tags all pair up, so it is the depth alone that gives state 2.
        DocPtr d(loadText("deep.xml", deep));
        EXPECT_EQ(XDOC_state(d), 2);
    }
}

TEST(XmlDocument, ParsesTagsAttributesAndItems) {
    DocPtr d(loadText("t.xml", "<?xml version=\"1.0\"?>\r\n"
                               "<!--before-->\r\n"
                               "<root a=\"1\" b =\"x > y\" c>\r\n"
                               "  <Key>upper</Key>\r\n"
                               "  <empty></empty>\r\n"
                               "  <!-- between -->\r\n"
                               "  <self x=\"2\"/>\r\n"
                               "  <![CDATA[<raw> & stuff]]>\r\n"
                               "  <q t=\"a/b\">in</q>\r\n"
                               "</root>\r\n"
                               "<!--after-->\r\n"
                               "<second/>"));
    ASSERT_EQ(XDOC_state(d), 0);
    XDOC_Node *r = XDOC_root(d);
    // Only a and b count, as the bare c has no value and is dropped. The space before '=' is
    // accepted, and the '>' inside the quotes does not end the tag.
    ASSERT_EQ(r->attrs.size(), 2u);
    EXPECT_EQ(r->attrs[0].name, "a");
    EXPECT_EQ(r->attrs[1].name, "b");
    EXPECT_EQ(r->attrs[1].value, "x > y");
    EXPECT_EQ(childText(r, "Key"), "upper");
    EXPECT_EQ(XDOC_findChild(r, "key", 0), nullptr); // names compare with case
    EXPECT_EQ(childText(r, "empty"), "<none>");
    EXPECT_EQ(childText(r, "q"), "in");
    // Key, empty, self and q; the comment and the CDATA section go into lists of their own.
    ASSERT_EQ(r->children.size(), 4u);
    ASSERT_EQ(r->comments.size(), 1u);
    // The position is the number of children in front of the comment: Key and empty, so 2.
    EXPECT_EQ(r->comments[0].position, 2);
    ASSERT_EQ(r->cdata.size(), 1u);
    EXPECT_EQ(r->cdata[0].text, "<raw> & stuff");
    // Comments outside the root belong to the header, with position 0 before the root and 1 after
    // it.
    ASSERT_EQ(d->header->comments.size(), 2u);
    EXPECT_EQ(d->header->comments[0].position, 0);
    EXPECT_EQ(d->header->comments[1].position, 1);

    // Comments keep their place between the same children; an empty element
    // is written in the empty form.
    ASSERT_EQ(XDOC_save(d, nullptr, 1, XDOC_TARGET_FILE), 1);
    // Saving writes the tree, not the source text: "b =" closes up, the bare c is gone, the second
    // top element is not kept, and the declaration gains its encoding and standalone parts.
    EXPECT_EQ(qpt::readFile(path("t.xml")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n"
              "<!--before-->\r\n"
              "<root a=\"1\" b=\"x > y\">\r\n"
              "\t<Key>\r\n\t\tupper\r\n\t</Key>\r\n"
              "\t<empty/>\r\n"
              "\t<!-- between -->\r\n"
              "\t<self x=\"2\"/>\r\n"
              "\t<![CDATA[<raw> & stuff]]>\r\n"
              "\t<q t=\"a/b\">\r\n\t\tin\r\n\t</q>\r\n"
              "</root>\r\n"
              "<!--after-->\r\n");
}

TEST(XmlDocument, BuildsFindsAndSavesPrivately) {
    DocPtr doc(settingsLikeDoc({{"k", "v"}}));
    XDOC_Node *r = XDOC_root(doc);
    // The 1 creates the child when none matches. Its name is stored escaped, yet the search below
    // finds it by the plain name, so callers pass plain names both times.
    XDOC_Node *made = XDOC_findChild(r, "new<one>", 1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, "new&lt;one&gt;");
    EXPECT_EQ(XDOC_findChild(r, "new<one>", 0), made);
    EXPECT_EQ(r->children.size(), 2u);

    char buf[8];
    // The node already holds "v", so this content becomes index 1. Its eight characters are stored
    // as references of four bytes each, hence the 32 reported for a null buffer.
    XDOC_addContent(XDOC_findChild(r, "k", 0), "<<<<<<<<", 1);
    const XDOC_Item &second = XDOC_contents(XDOC_findChild(r, "k", 0))[1];
    EXPECT_EQ(XDOC_itemText(&second, nullptr, 0, 0), 32u);
    EXPECT_EQ(XDOC_itemText(&second, buf, sizeof buf, 0), 7u);
    EXPECT_STREQ(buf, "<<<<<<<");
    // Text copied as stored is cut by bytes, so the second reference loses its ';'. The decoded
    // copy above holds seven whole characters in the same space.
    EXPECT_EQ(XDOC_itemText(&second, buf, sizeof buf, 1), 7u);
    EXPECT_STREQ(buf, "&lt;&lt");

    ASSERT_EQ(XDOC_save(doc, path("priv.xml").c_str(), 1, XDOC_TARGET_PRIVATE_FILE), 1);
    // The struct keyword is needed because stat is also the name of the function called below.
    struct stat st {};
    ASSERT_EQ(stat(path("priv.xml").c_str(), &st), 0);
    // The mask keeps the permission bits; 0600 lets only the owner read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Missing directories are not created; the save reports 0.
    EXPECT_EQ(XDOC_save(doc, path("no/such/dir/x.xml").c_str(), 1, XDOC_TARGET_FILE), 0);
    EXPECT_EQ(XDOC_save(doc, nullptr, 1, XDOC_TARGET_FILE), 0); // built in memory: no name
}

// Large hostile files load in time proportional to their size: thousands of attributes on one
// element, hundreds of thousands of elements, and nesting far past the depth limit (refused,
// after one pass). Each took minutes before; the suite's time-out catches a return of that.
TEST(XmlDocument, LargeFilesLoadInLinearTime) {
    // All names differ. Comparing each new one with all before it would take about 200 million
    // comparisons for 20000 attributes.
    std::string attrs = "<?xml version=\"1.0\"?><root";
    for (int i = 0; i < 20000; i++)
        attrs += " a" + std::to_string(i) + "=\"v\"";
    attrs += "><k>1</k></root>";
    DocPtr a(loadText("attrs.xml", attrs));
    ASSERT_EQ(XDOC_state(a), 0);
    EXPECT_EQ(XDOC_root(a)->attrs.size(), 20000u);
    EXPECT_EQ(childText(XDOC_root(a), "k"), "1");

    std::string elements = "<?xml version=\"1.0\"?><root>";
    for (int i = 0; i < 100000; i++)
        elements += "<e>x</e>";
    elements += "</root>";
    DocPtr e(loadText("elements.xml", elements));
    ASSERT_EQ(XDOC_state(e), 0);
    EXPECT_EQ(XDOC_root(e)->children.size(), 100000u);

    std::string deep = "<?xml version=\"1.0\"?>";
    for (int i = 0; i < 100000; i++)
        deep += "<d>";
    for (int i = 0; i < 100000; i++)
        deep += "</d>";
    DocPtr d(loadText("deep.xml", deep));
    EXPECT_EQ(XDOC_state(d), 2);

    // Nesting within the limit, with a '/' in a quoted value and comments between, still pairs up.
    DocPtr n(loadText("nested.xml",
                      "<?xml version=\"1.0\"?><r><a><!-- </a> --><b x=\"1/2\"><c/></b></a><z>t</z></r>"));
    // The "</a>" in the comment must not close a, and the '/' in the quoted value must not make b
    // an empty element; otherwise z or b would not be found where they are looked up.
    ASSERT_EQ(XDOC_state(n), 0);
    EXPECT_EQ(childText(XDOC_root(n), "z"), "t");
    ASSERT_NE(XDOC_findChild(XDOC_findChild(XDOC_root(n), "a", 0), "b", 0), nullptr);
}
