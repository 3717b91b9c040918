// SVG document adapter over the XML tree: attribute lookup, walks, lists and ids.
#include "foundation/heaps.h"
#include "graphics/svg_dom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Parses one small SVG text and checks the DOM calls against the resulting tree: attribute lookup,
// tag lists, sibling steps, the id table and reference counts. The helper wraps C strings as the
// string objects those calls take. The util heap and the id table are set up before the parser is
// created, and the checks then share one document and root.
SVGDOM_String *str(const char *s) {
    SVGDOM_String *out = nullptr;
    SVGDOM_strMake(s, std::strlen(s), &out);
    return out;
}

TEST(SvgDom, AttributesWalksListsAndIds) {
    MU_initUtilHeap();
    SVGDOM_createIdTable();
    static std::string text = "<svg FILL=\"red\" xlink:href=\"#x\"><stop/><g/><stop id=\"2\"/><Stop/></svg>";
    SVGDOM_Parser *parser = nullptr;
    ASSERT_EQ(SVGDOM_createParser(&parser), 0);
    ASSERT_EQ(SVGDOM_parseChunk(parser, text.data(), text.size()), 0);
    int32_t type = -1;
    SVGDOM_nodeType(parser->document, &type);
    EXPECT_EQ(type, 4);
    SVGDOM_Node *root = nullptr;
    ASSERT_EQ(SVGDOM_documentElement(parser->document, &root), 0);

    SVGDOM_String *v = nullptr;
    dom_element_get_attribute(root, str("fill"), &v); // names in any case
    EXPECT_STREQ(SVGDOM_strText(v), "red");
    dom_element_get_attribute(root, str("href"), &v); // a prefixed name is another name
    EXPECT_EQ(v, nullptr);

    SVGDOM_NodeList *list = nullptr;
    ASSERT_EQ(SVGDOM_elementsByTag(root, str("stop"), &list), 0);
    uint32_t n = 0;
    // Of the four children, the first and third match "stop". "Stop" differs in case and "g" in
    // name, so index 1 is the element with id "2".
    SVGDOM_listLength(list, &n);
    EXPECT_EQ(n, 2u); // exact names, direct children, in document order
    SVGDOM_Node *second = nullptr;
    SVGDOM_listItem(list, 1, &second);
    dom_element_get_attribute(second, str("id"), &v);
    EXPECT_STREQ(SVGDOM_strText(v), "2");
    SVGDOM_listRelease(list);

    SVGDOM_Node *child = nullptr, *next = nullptr;
    SVGDOM_firstChild(root, &child);
    SVGDOM_nextSibling(child, &next);
    SVGDOM_String *name = nullptr;
    SVGDOM_nodeName(next, &name);
    EXPECT_STREQ(SVGDOM_strText(name), "g");

    // A later element under the same id replaces the earlier one.
    SVGDOM_registerId("a", child);
    SVGDOM_registerId("a", next);
    SVGDOM_Node *found = nullptr;
    SVGDOM_elementById(parser->document, str("a"), &found);
    ASSERT_TRUE(found);
    // Compares the underlying XML nodes, not the wrapper pointers.
    EXPECT_EQ(found->node, next->node);
    SVGDOM_elementById(parser->document, str("b"), &found);
    EXPECT_EQ(found, nullptr);

    // Releasing the document repeatedly must leave its count at SVGDOM_STATIC, so releases never
    // count it down.
    for (int i = 0; i < 3; ++i) SVGDOM_nodeRelease(parser->document);
    EXPECT_EQ(parser->document->refs, SVGDOM_STATIC);
    EXPECT_TRUE(SVGDOM_strCaseEquals(str("RECT"), str("rect")));
    EXPECT_FALSE(SVGDOM_strEquals(str("RECT"), str("rect")));
}

} // namespace
