// TEQ page writer: encodings, golden pages of every object kind, bodies, expressions, the
// computed blocks and the refusal of values a page cannot hold.
#include "codesys/cds2_expressions.h"
#include "codesys/teq_writer.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "log_capture.h"
#include "qplib.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Packs each pair of hex digits into one byte and ignores every other character, so the expected
// strings can use spaces to mark fields. "14 000000" gives four bytes, 14 00 00 00. A last digit
// without a partner is dropped.
Bytes hex(const char *text) {
    Bytes out;
    unsigned v = 0;
    int digits = 0;
    for (const char *p = text; *p; ++p) {
        int d = -1;
        if (*p >= '0' && *p <= '9')
            d = *p - '0';
        else if (*p >= 'A' && *p <= 'F')
            d = *p - 'A' + 10;
        else if (*p >= 'a' && *p <= 'f')
            d = *p - 'a' + 10;
        // A skipped character leaves the half-built byte as it is, so the two digits of a byte may
        // even stand apart.
        if (d < 0) continue;
        v = v * 16 + (unsigned)d;
        if (++digits == 2) {
            out.push_back((uint8_t)v);
            v = 0;
            digits = 0;
        }
    }
    return out;
}

// Turns bytes into text, so that a failed comparison prints both pages readably. A blank follows
// each byte, the last one too, which is why a lone 7 is expected as "07 " where the text is
// compared directly.
std::string show(const Bytes &b) {
    std::string s;
    // Two digits, the blank and the closing zero fill these four characters exactly.
    char t[4];
    for (uint8_t c : b) {
        std::snprintf(t, sizeof t, "%02X ", c);
        s += t;
    }
    return s;
}

Bytes readBytes(const std::string &path) {
    std::string s = qpt::readFile(path);
    return Bytes(s.begin(), s.end());
}

// ---- A reader of the page format, written apart from the writer's encoders -------------

struct Operand {
    // Stays -1 until an operand has been read. Kind 11 fills rgb and leaves text empty; every
    // other kind fills text.
    int kind = -1;
    std::string text;
    uint8_t rgb[3] = {0, 0, 0};
};
// One comparison of a condition. The op numbers are those of CDS2_operatorCode: 1 is "=", 3 is
// "<>", 4 is ">", 5 is ">=" and 6 is "<".
struct Leaf {
    int op;
    Operand left, right;
};
// A condition tree as the tests need it: the node type of the root and the comparisons below it in
// reading order. Node types of nested trees are not kept, so a test can check only how the
// outermost level is joined.
struct Condition {
    // Type 4 is a condition without branches, written 03 04.
    int node = 4;
    std::vector<Leaf> leaves; // in order, nested trees flattened
};
// One action in page order: marker 7, event, type, two operands, a counted list of further
// operands and a condition. For a write, type 2, dst is the target and src the value; for an
// operation, type 21, src holds the operator and extra its inputs.
struct Action {
    int event, type;
    Operand dst, src;
    std::vector<Operand> extra;
    Condition cond;
};
struct Repaint {
    int type;
    Operand value;
    Condition cond;
};
// The content of an element 23. The field extra is in the page only when flags has 0x10, and
// points only for class ids 8 and 13; otherwise they keep 0 and empty.
struct Painter {
    int flags, x, y, w, h, extra = 0, classId, plcId;
    std::vector<Action> actions;
    std::vector<Repaint> repaints;
    std::vector<std::pair<int, int>> points;
};
// One element of the page. Codes whose content no test looks at, such as colours, keep only their
// code, but their bytes are still consumed so that the next element is found.
struct Element {
    int code;
    Painter painter;  // code 23
    std::string text; // codes 18, 27, 32
};
struct Page {
    int version = -1;
    std::vector<Element> elements;
    bool ended = false; // element 35 with 0xFF seen
};

// Reads a page byte by byte with its own decoding, so that an encoding error in the writer cannot
// cancel itself out. It holds only a reference to the bytes, which must outlive it. Reading past
// the end sets bad, which stays set and stops the counted loops, and parsePage reports it at the
// end.
struct Reader {
    const Bytes &b;
    size_t pos = 0;
    bool bad = false;
    explicit Reader(const Bytes &bytes) : b(bytes) {}

    // Past the end this returns 0 and sets bad without moving on, so the callers need no check of
    // their own after each read.
    int byte() {
        if (pos >= b.size()) {
            bad = true;
            return 0;
        }
        return b[pos++];
    }
    // The leading bits of the first byte give the length: 0 for one byte, 10 for two, 110 for
    // three, otherwise four, with the value's high bits first. 81 2C is 1 * 256 + 44 = 300, and C0
    // 4E 20 is 0x4E20 = 20000.
    int varint() {
        int f = byte();
        // 0xFF stands alone for -1. It must be tested before the four-byte form, whose mask would
        // otherwise take it as a first byte and swallow three more.
        if (f == 0xFF) return -1;
        if (f < 0x80) return f;
        if ((f & 0xC0) == 0x80) return (f & 0x3F) << 8 | byte();
        if ((f & 0xE0) == 0xC0) {
            // Each statement reads one byte. Two calls of byte() as operands of one "|" could run
            // in either order and swap the bytes.
            int v = (f & 0x1F) << 8 | byte();
            return v << 8 | byte();
        }
        int v = (f & 0x0F) << 8 | byte();
        v = v << 8 | byte();
        return v << 8 | byte();
    }
    // Reads one of three forms, chosen by the top two bits of the first byte: 0x40 means four
    // bytes with 15 bits for each coordinate, 0x80 means five bytes with signs, and neither means
    // three bytes with 11 bits for each coordinate.
    std::pair<int, int> point() {
        int f = byte();
        if (f & 0x40) {
            int b1 = byte(), b2 = byte(), b3 = byte();
            // x takes 6 + 8 + 1 bits and y the remaining 7 + 8. For 45 DC 00 05, x is 5 * 512 +
            // 0xDC * 2 = 2560 + 440 = 3000 and y is 5.
            return {(f & 0x3F) << 9 | b1 << 1 | b2 >> 7, (b2 & 0x7F) << 8 | b3};
        }
        int v = (f & 0x3F) << 16 | byte() << 8;
        v |= byte();
        // The 22 bits hold x above y. 03 20 32 is 0x032032, which splits into x = 100 and y = 50.
        int x = v >> 11, y = v & 0x7FF;
        // The signed form adds one byte for each coordinate: the low seven bits extend the 11
        // already read, and the top bit is the sign. In 80 08 05 81 00 the first three bytes give
        // (1, 5); 81 adds 2048 to x and negates it, which makes (-2049, 5).
        if (f & 0x80) {
            int ex = byte(), ey = byte();
            x = (x & 0x7FF) | (ex & 0x7F) << 11;
            y = (y & 0x7FF) | (ey & 0x7F) << 11;
            if (ex & 0x80) x = -x;
            if (ey & 0x80) y = -y;
        }
        return {x, y};
    }
    // Text after a two-byte length, high byte first. The loop also stops on bad, so a length
    // larger than the rest of the page cannot keep it running.
    std::string longString() {
        int n = byte() << 8;
        n |= byte();
        std::string s;
        for (int i = 0; i < n && !bad; ++i)
            s += (char)byte();
        return s;
    }
    // The same with a one-byte length, so at most 255 characters.
    std::string shortString() {
        int n = byte();
        std::string s;
        for (int i = 0; i < n && !bad; ++i)
            s += (char)byte();
        return s;
    }
    // Marker 5, a plain byte for the kind, then the value: three colour bytes for kind 11, a long
    // string for all others. A wrong marker is reported, but reading goes on.
    Operand operand() {
        Operand o;
        EXPECT_EQ(varint(), 5);
        o.kind = byte();
        if (o.kind == 11) {
            for (uint8_t &c : o.rgb)
                c = (uint8_t)byte();
        } else {
            o.text = longString();
        }
        return o;
    }
    // Reads marker 3 and the node type, then as many branches as that type has: none for 4, one
    // for 0 and 3, two for the rest. The root flag keeps nested trees from overwriting the
    // outermost node type.
    void tree(Condition &c, bool root) {
        EXPECT_EQ(varint(), 3);
        int node = varint();
        if (root) c.node = node;
        if (node == 4) return;
        branch(c);
        // Getting the number of branches wrong would shift everything read after it, because the
        // page states no length for a condition.
        if (node != 0 && node != 3) branch(c);
    }
    // Marker 2 and a type: 1 is followed by a comparison, 2 by a nested tree. Comparisons are
    // appended as they are met, which is what flattens the tree from left to right.
    void branch(Condition &c) {
        EXPECT_EQ(varint(), 2);
        int type = varint();
        if (type == 1) {
            EXPECT_EQ(varint(), 3);
            Leaf l;
            l.op = varint();
            l.left = operand();
            l.right = operand();
            c.leaves.push_back(l);
        } else if (type == 2) {
            tree(c, false);
        }
    }
    Action action() {
        Action a;
        EXPECT_EQ(varint(), 7);
        a.event = varint();
        a.type = varint();
        a.dst = operand();
        a.src = operand();
        int n = varint();
        for (int i = 0; i < n && !bad; ++i)
            a.extra.push_back(operand());
        tree(a.cond, true);
        return a;
    }
    // Marker 11, type, value operand and condition. Unlike an action, a repaint has no event, no
    // second operand and no further operands.
    Repaint repaint() {
        Repaint r;
        EXPECT_EQ(varint(), 11);
        r.type = varint();
        r.value = operand();
        tree(r.cond, true);
        return r;
    }
    // Reads the body shared by all painters: 8, 0, the counted actions, the counted repaints and a
    // closing 0. Expecting that last 0 also shows that both counts matched what was written.
    void lists(Painter &p) {
        EXPECT_EQ(varint(), 8);
        EXPECT_EQ(varint(), 0);
        int n = varint();
        for (int i = 0; i < n && !bad; ++i)
            p.actions.push_back(action());
        n = varint();
        for (int i = 0; i < n && !bad; ++i)
            p.repaints.push_back(repaint());
        EXPECT_EQ(varint(), 0);
    }
    // Reads an element 23 after its code, in the fixed order of flags, position, size, the
    // optional extra, class id, PLC-ID, body and points.
    Painter painter() {
        Painter p;
        p.flags = varint();
        auto a = point();
        auto s = point();
        p.x = a.first, p.y = a.second, p.w = s.first, p.h = s.second;
        if (p.flags & 0x10) p.extra = varint();
        p.classId = varint();
        p.plcId = varint();
        lists(p);
        // Class 8 is the polygon and 13 the polyline, which the line object uses too. Their points
        // follow the body with a count of their own.
        if (p.classId == 8 || p.classId == 13) {
            int n = varint();
            for (int i = 0; i < n && !bad; ++i)
                p.points.push_back(point());
        }
        return p;
    }
};

// Walks the whole page element by element. An element has no length field, so each code must
// consume exactly its own bytes here. Running out of bytes, or having bytes left after the end
// marker, fails the calling test, so a mere call is already a check of the page's structure.
Page parsePage(const Bytes &bytes) {
    Page page;
    Reader r(bytes);
    // The first byte of a page, before any element. It is 0x69 = 105 in the pages of these tests.
    page.version = r.varint();
    while (!r.bad && r.pos < bytes.size() && !page.ended) {
        Element e;
        e.code = r.byte();
        switch (e.code) {
        case 1:
        case 2:
        case 4:
        case 5:
        case 21:
            break;
        case 3:
        case 6:
        case 22:
            r.byte(), r.byte(), r.byte();
            break;
        case 16:
            r.point();
            break;
        case 18:
            r.point(), r.point();
            e.text = r.shortString();
            break;
        case 20:
            // A group start: two points, eight plain bytes and two more points. The matching end,
            // 21, is a bare code.
            r.point(), r.point();
            for (int i = 0; i < 8; ++i)
                r.byte();
            r.point(), r.point();
            break;
        case 23:
            e.painter = r.painter();
            break;
        case 27:
            r.byte();
            e.text = r.longString();
            break;
        case 30:
        case 31:
            r.byte();
            break;
        case 32: {
            int flags = r.varint();
            r.varint();
            // Flag 0x10 selects the long string. The plain header has it set, so even its empty
            // font name takes two length bytes.
            e.text = flags & 0x10 ? r.longString() : r.shortString();
            break;
        }
        case 35:
            // Only 35 followed by 0xFF ends the page.
            page.ended = r.byte() == 0xFF;
            break;
        default:
            // The length of an unknown element cannot be told, so reading stops here instead of
            // taking its content for further elements.
            ADD_FAILURE() << "unknown element " << e.code << " at " << r.pos;
            r.bad = true;
        }
        page.elements.push_back(e);
    }
    EXPECT_FALSE(r.bad) << "page ends inside an element";
    EXPECT_EQ(r.pos, bytes.size()) << "bytes after the end marker";
    return page;
}

// Picks the objects out of the state elements, in page order. They are copied, so the result stays
// valid when it is taken from a temporary Page.
std::vector<Painter> painters(const Page &p) {
    std::vector<Painter> out;
    for (const Element &e : p.elements)
        if (e.code == 23) out.push_back(e.painter);
    return out;
}

// Reduces the actions to their types, so that one comparison checks number, kind and order
// together.
std::vector<int> actionTypes(const Painter &p) {
    std::vector<int> t;
    for (const Action &a : p.actions)
        t.push_back(a.type);
    return t;
}

std::vector<int> repaintTypes(const Painter &p) {
    std::vector<int> t;
    for (const Repaint &r : p.repaints)
        t.push_back(r.type);
    return t;
}

// ---- Fixture ---------------------------------------------------------------------------

// A header whose drawing state equals a cleared element record, so that objects of such a
// record write no state elements.
TEQ_HeaderRecord plainHeader() {
    TEQ_HeaderRecord h{};
    h.viewWidth = 200;
    h.viewHeight = 100;
    h.background[0] = 1, h.background[1] = 2, h.background[2] = 3;
    return h;
}

// 105 | 16 (200,100) | 32 flags 0x10 size 0 "" | 22 rgb 1 2 3 | 4 interior off | 1 outline off |
// 6 fill 000000 | 3 line 000000 | 30 style 0 | 31 width 0
const char *kPlainHeaderHex =
    "69  10 06 40 64  20 10 00 00 00  16 01 02 03  04  01  06 00 00 00  03 00 00 00  1E 00  1F 00";

// Body of a painter without actions or texts outside CODESYS V2 page mode: flags 8, 0;
// 1 action: empty type 36 (7 | event 3 | type 36 | operand 5,0,"" x2 | 0 extras | condition 3,4);
// 1 repaint: type 75 (11 | 75 | operand 5,3,"" | condition 3,4); 0 function keys.
const char *kPlainBodyHex = "08 00  01 07 03 24 05 00 00 00 05 00 00 00 00 03 04"
                            "  01 0B 4B 05 03 00 00 03 04  00";

// Holds the page path and the calls shared by the tests. The writer keeps its page and its
// settings in the module and not in an object, so SetUp puts page mode, name rule and export
// setting back to known values, and TearDown closes a page that a failed ASSERT left open.
class TeqWriter : public ::testing::Test {
  protected:
    std::string path;
    void SetUp() override {
        path = qpt::testDir() + "/page.teq";
        CODESYSTEQWRITER_setPageMode(0);
        CODESYSTEQWRITER_setNameRule(nullptr);
        QP_Settings.export_en = 0;
    }
    void TearDown() override {
        CODESYSTEQWRITER_closeTeq(); // nothing when no page is open
        CODESYSTEQWRITER_setPageMode(0);
        QP_Settings.export_en = 0;
    }
    // Both values are set together; leaving out the second argument switches the export off.
    void setPageMode(int mode, int exportEnabled = 0) {
        CODESYSTEQWRITER_setPageMode(mode);
        QP_Settings.export_en = exportEnabled;
    }
    // ASSERT needs a function returning void and leaves only that function. A test whose page did
    // not open therefore still runs on and fails at the checks that follow.
    void open() { ASSERT_EQ(CODESYSTEQWRITER_openTeq(path.c_str()), 1); }
    void openWithHeader() {
        open();
        TEQ_HeaderRecord h = plainHeader();
        ASSERT_EQ(CODESYSTEQWRITER_emitTeqHeader(&h), 1);
    }
    // Closing writes the end marker, so the bytes are complete only after this call. It returns a
    // value and therefore has to use EXPECT.
    Bytes close() {
        EXPECT_EQ(CODESYSTEQWRITER_closeTeq(), 1);
        return readBytes(path);
    }
    // Bytes written between the header and the end marker.
    Bytes closeBody() {
        // The plain header is compared and then cut off by its length, so this works only for
        // pages begun with openWithHeader.
        Bytes all = close();
        Bytes head = hex(kPlainHeaderHex);
        EXPECT_GE(all.size(), head.size() + 2);
        EXPECT_EQ(Bytes(all.begin(), all.begin() + (long)head.size()), head);
        EXPECT_EQ(Bytes(all.end() - 2, all.end()), hex("23 FF"));
        return Bytes(all.begin() + (long)head.size(), all.end() - 2);
    }
    // Bytes of a few encoder calls, written outside any element.
    template <class F> Bytes encoded(F calls) {
        // The page gets no header here: the file holds the bytes of the calls and the two bytes 23
        // FF of the end marker, which are cut off.
        open();
        calls();
        Bytes all = close();
        EXPECT_GE(all.size(), 2u);
        return Bytes(all.begin(), all.end() - 2);
    }
};

// A cleared record with a rectangle that lies well inside the 200 x 100 view of the plain header.
// Its drawing state is all zero like the header's, so nothing is written before the object unless
// the test changes a field.
std::unique_ptr<TEQ_EmitRecord> box(int x = 10, int y = 20, int w = 30, int h = 40) {
    auto r = std::make_unique<TEQ_EmitRecord>();
    *r = TEQ_EmitRecord{};
    r->x = (int16_t)x, r->y = (int16_t)y, r->width = (int16_t)w, r->height = (int16_t)h;
    r->typeCode = -1;
    return r;
}

// ---- Encoders --------------------------------------------------------------------------

TEST_F(TeqWriter, EncodesNumbersAndPointsInThePageForms) {
    // The numbers lie on both sides of each change of length: 127 and 128, 0x3FFF and 20000,
    // 0x1FFFFF and 0x200000. 0x0FFFFFFF is the largest value of the four-byte form.
    struct Case {
        int64_t number;
        const char *bytes;
    } numbers[] = {{0, "00"},
                   {127, "7F"},
                   {128, "80 80"},
                   {256, "81 00"},
                   {300, "81 2C"},
                   {0x3FFF, "BF FF"},
                   {20000, "C0 4E 20"},
                   {0x1FFFFF, "DF FF FF"},
                   {0x200000, "E0 20 00 00"},
                   {0x0FFFFFFF, "EF FF FF FF"}};
    for (const Case &c : numbers)
        EXPECT_EQ(show(encoded([&] { EXPECT_EQ(CODESYSTEQWRITER_putVarint(c.number), 1); })),
                  show(hex(c.bytes)))
            << c.number;
    // 2047 is the largest coordinate of the three-byte form, and 2048 moves the whole point to the
    // wide one. A single negative coordinate is enough for the signed form, as (3000, -5) shows.
    struct PointCase {
        int x, y;
        const char *bytes;
    } points[] = {
        {100, 50, "03 20 32"},         {1, 5, "00 08 05"},         {2047, 2047, "3F FF FF"},
        {3000, 5, "45 DC 00 05"},      {5, 2048, "40 02 88 00"},   {32767, 32767, "7F FF FF FF"},
        {-2049, 5, "80 08 05 81 00"},  {-1, -1, "80 08 01 80 80"}, {3000, -5, "9D C0 05 01 80"},
        {-32767, 0, "BF F8 00 8F 00"},
    };
    for (const PointCase &c : points) {
        Bytes b = encoded([&] { EXPECT_EQ(CODESYSTEQWRITER_putPoint(c.x, c.y), 1); });
        EXPECT_EQ(show(b), show(hex(c.bytes))) << c.x << "," << c.y;
        // Reading the bytes back checks the reader as well, on which the later tests rely.
        Reader r(b);
        EXPECT_EQ(r.point(), std::make_pair(c.x, c.y));
    }
    EXPECT_EQ(show(encoded([] {
                  CODESYSTEQWRITER_putString16("ab");
                  CODESYSTEQWRITER_putString8("xyz");
                  CODESYSTEQWRITER_putInt32(0);
              })),
              show(hex("00 02 61 62  03 78 79 7A  00 00 00 00")));
}

// A refused call returns 0 and adds no byte, and the page stays usable: the number 7 at the end is
// still accepted and is the only thing in the file.
TEST_F(TeqWriter, RefusesValuesThePageCannotHold) {
    // One character more than a one-byte length can state.
    std::string longText(256, 'x');
    Bytes b = encoded([&] {
        EXPECT_EQ(CODESYSTEQWRITER_putVarint(-1), 0);         // would read back as -1 or 127
        EXPECT_EQ(CODESYSTEQWRITER_putVarint(0x10000000), 0); // needs the unwritten 5-byte form
        EXPECT_EQ(CODESYSTEQWRITER_putPoint(32768, 0), 0);    // the reader caps at 32767
        EXPECT_EQ(CODESYSTEQWRITER_putPoint(0, -32768), 0);
        EXPECT_EQ(CODESYSTEQWRITER_putString8(longText.c_str()), 0);
        EXPECT_EQ(CODESYSTEQWRITER_putByte(256), 0);
        EXPECT_EQ(CODESYSTEQWRITER_putOperand("Arial", 12), 0); // read as a font element
        EXPECT_EQ(CODESYSTEQWRITER_putOperand("x", 0x85), 0);   // read as a trailing-number mark
        EXPECT_EQ(CODESYSTEQWRITER_putOperand("red", 11), 0);
        EXPECT_EQ(CODESYSTEQWRITER_putVarint(7), 1);
    });
    EXPECT_EQ(show(b), "07 "); // nothing but the one representable value
}

// ---- Header, state, groups -------------------------------------------------------------

TEST_F(TeqWriter, HeaderAndEndMarker) {
    open();
    TEQ_HeaderRecord h = plainHeader();
    EXPECT_EQ(CODESYSTEQWRITER_emitTeqHeader(&h), 1);
    EXPECT_EQ(show(close()), show(hex((std::string(kPlainHeaderHex) + " 23 FF").c_str())));

    // Interior 0 and outline 1 write elements 4 and 2; a named font is a long string.
    open();
    // Opening the same path again starts a new page; the bytes compared below hold nothing of the
    // first one.
    h.outline = 1;
    h.lineWidth = 2;
    std::strcpy(h.fontName, "Arial");
    // Style and size land in element 32: the flags become 0x10 | 1 = 11, and the size 12 is 0C.
    // The name follows as length 5 and "Arial".
    h.fontStyle = 1;
    h.fontSize = 12;
    CODESYSTEQWRITER_emitTeqHeader(&h);
    EXPECT_EQ(show(close()), show(hex("69 10 06 40 64  20 11 0C 00 05 41 72 69 61 6C  16 01 02 03  04 02"
                                      "  06 00 00 00  03 00 00 00  1E 00  1F 02  23 FF")));
}

// The writer compares each object's colours, modes and width with the state last written,
// beginning with the header's. Only differences become elements, so two objects that look the same
// need the state once.
TEST_F(TeqWriter, DrawingStateIsWrittenOnlyWhereItChanges) {
    openWithHeader();
    auto r = box();
    r->flags = 1 | 1u << 2; // interior and outline on
    r->fill[0] = 0xFF;      // red interior
    r->frameColour[2] = 0x80;
    r->lineWidth = 3;
    auto r2 = box(50, 20);
    *r2 = *r;
    // Set after the copy, which has just overwritten the x given to box.
    r2->x = 50;
    ASSERT_EQ(CODESYSTEQWRITER_emitRectangle(r.get()), 1);
    ASSERT_EQ(CODESYSTEQWRITER_emitRectangle(r2.get()), 1);
    Bytes body = closeBody();
    // 5 interior on | 2 outline on | 6 FF 00 00 | 3 00 00 80 | 31 3, then the first
    // rectangle; the second follows with no state element.
    Bytes first = hex("05 02 06 FF 00 00 03 00 00 80 1F 03  17 05 00 50 14 00 F0 28 01 14");
    Bytes second = hex("17 05 01 90 14 00 F0 28 01 14");
    Bytes body1 = hex(kPlainBodyHex);
    Bytes expected = first;
    expected.insert(expected.end(), body1.begin(), body1.end());
    expected.insert(expected.end(), second.begin(), second.end());
    expected.insert(expected.end(), body1.begin(), body1.end());
    EXPECT_EQ(show(body), show(expected));
}

TEST_F(TeqWriter, GroupsFollowTheExportSetting) {
    openWithHeader();
    // With the export off, a group call still counts as successful though it writes nothing.
    EXPECT_EQ(CODESYSTEQWRITER_emitGroupStart(0), 1);
    EXPECT_EQ(CODESYSTEQWRITER_emitGroupEnd(0), 1);
    EXPECT_EQ(show(closeBody()), ""); // export off: nothing

    // The second page is written with the export on. Only the outermost start and end of nested
    // groups reach it, so four calls leave one element 20 and one 21.
    setPageMode(0, 1);
    openWithHeader();
    CODESYSTEQWRITER_emitGroupStart(0); // outer: written
    CODESYSTEQWRITER_emitGroupStart(0); // nested: not written
    CODESYSTEQWRITER_emitGroupEnd(0);
    CODESYSTEQWRITER_emitGroupEnd(0);   // outer end
    CODESYSTEQWRITER_emitGroupStart(1); // forced
    CODESYSTEQWRITER_emitGroupEnd(1);
    // 20 | (0,0) (0,0) | two 32-bit zeros | (0,0) (0,0), then 21.
    const char *group = "14 000000 000000 00000000 00000000 000000 000000 ";
    EXPECT_EQ(show(closeBody()), show(hex((std::string(group) + "15" + group + "15").c_str())));
}

TEST_F(TeqWriter, LayersAndTexts) {
    openWithHeader();
    EXPECT_EQ(CODESYSTEQWRITER_emitLayer("bg.teq", 1), 1);
    // Position and size are packed, x or width in the low 16 bits and y or height in the high
    // ones: here (10, 20) and 30 x 40.
    EXPECT_EQ(CODESYSTEQWRITER_emitText(10u | 20u << 16, 30u | 40u << 16, "Hi"), 1);
    // Element 18 stores its text with a one-byte length, so 300 characters do not fit. Nothing of
    // the element may stay in the page, not even its code or points.
    std::string tooLong(300, 'x');
    EXPECT_EQ(CODESYSTEQWRITER_emitText(0, 0, tooLong.c_str()), 0); // refused whole
    EXPECT_EQ(show(closeBody()), show(hex("1B 01 00 06 62 67 2E 74 65 71  12 00 50 14 00 F0 28 02 48 69")));
}

// ---- Golden pages of every object kind -------------------------------------------------

TEST_F(TeqWriter, GoldenBytesOfEachObjectKind) {
    // Every object at (10,20) size (30,40): 23 | flags 5 | (10,20) 00 50 14 | (30,40) 00 F0 28 |
    // class id | PLC-ID, then the body and, for polygons and lines, the points.
    const std::string head = "17 05 00 50 14 00 F0 28 ";
    const std::string plain = kPlainBodyHex;
    // Points (1,2) and (3,4): count 2 | 00 08 02 | 00 18 04.
    const std::string points = " 02 00 08 02 00 18 04";
    // Drop-down actions: 36 (event 3); type 8 on event 0 with "" "" and one extra "" (the
    // second text); type 6 on event 0 with the first text as container and ""; repaint 75.
    const std::string dropdown = "08 00 03 07 03 24 05 00 00 00 05 00 00 00 00 03 04"
                                 " 07 00 08 05 03 00 00 05 03 00 00 01 05 03 00 00 03 04"
                                 " 07 00 06 05 05 00 00 05 03 00 00 00 03 04"
                                 " 01 0B 4B 05 03 00 00 03 04 00";
    // File viewer repaints: 75, 12 (file viewer), 50 (no format text).
    const std::string fileviewer = "08 00 01 07 03 24 05 00 00 00 05 00 00 00 00 03 04"
                                   " 03 0B 4B 05 03 00 00 03 04 0B 0C 05 03 00 00 03 04"
                                   " 0B 32 05 03 00 00 03 04 00";
    // Image: no actions; one repaint of type 1 with the picture (kind 4, "").
    const std::string image = "08 00 00 01 0B 01 05 04 00 00 03 04 00";
    struct Case {
        const char *what;
        int (*emit)(TEQ_EmitRecord *);
        std::string bytes;
    } cases[] = {
        {"rectangle", CODESYSTEQWRITER_emitRectangle, head + "01 14 " + plain},
        {"text field", CODESYSTEQWRITER_emitTextfield, head + "05 1A " + plain},
        {"button", CODESYSTEQWRITER_emitButton, head + "03 16 " + plain},
        {"oval", CODESYSTEQWRITER_emitOval, head + "07 1D " + plain},
        {"polygon", CODESYSTEQWRITER_emitPolygon, head + "08 1E " + plain + points},
        {"polyline", CODESYSTEQWRITER_emitPolyline, head + "0D 22 " + plain + points},
        // Line, case 0: (x + w, y) = (40,20) 01 40 14 and (x, y + h) = (10,60) 00 50 3C.
        {"line", CODESYSTEQWRITER_emitLine, head + "0D 22 " + plain + " 02 01 40 14 00 50 3C"},
        {"trend graph", CODESYSTEQWRITER_emitIGraphic, head + "0A 1F " + plain},
        {"drop-down list", CODESYSTEQWRITER_emitDropdown, head + "0F 24 " + dropdown},
        {"file viewer", CODESYSTEQWRITER_emitFileviewer, head + "09 1C " + fileviewer},
        {"image", CODESYSTEQWRITER_emitImage, head + "03 19 " + image},
    };
    // Every record gets these points, but only polygon and polyline write them. The line forms its
    // two points from its own rectangle, and the other kinds must ignore them.
    const TEQ_Point pts[] = {{1, 2}, {3, 4}};
    for (const Case &c : cases) {
        openWithHeader();
        auto r = box();
        r->points = pts;
        r->pointCount = 2;
        EXPECT_EQ(c.emit(r.get()), 1) << c.what;
        Bytes body = closeBody();
        EXPECT_EQ(show(body), show(hex(c.bytes.c_str()))) << c.what;
        // The result is not used. The call checks that the expected bytes also form a well-built
        // page, which a comparison with a wrong golden string would not show.
        parsePage(readBytes(path));
    }
}

// An event object stays open after emitEventP: emitValueInit adds one write action per call, and
// endActions completes the element. It has no repaints, hence the two zeros at the end.
TEST_F(TeqWriter, EventObjectAndValueInit) {
    openWithHeader();
    ASSERT_EQ(CODESYSTEQWRITER_emitEventP(1, 0, 0, 0), 1);
    CODESYSTEQWRITER_emitValueInit("A", "5");
    ASSERT_EQ(CODESYSTEQWRITER_endActions(), 1);
    // 23 | 5 | (0,0) | (30,20) 00 F0 14 | class 6 | PLC-ID 27 | 8 0 | 1 action:
    // 7 | event 4 | WRITE 2 | (5, kind 5, "A") | (5, kind 3, "5") | 0 extras | 3 4 | 0 0.
    EXPECT_EQ(show(closeBody()), show(hex("17 05 00 00 00 00 F0 14 06 1B 08 00 01"
                                          " 07 04 02 05 05 00 01 41 05 03 00 01 35 00 03 04 00 00")));
}

// The number passed to emitEventP does not fix the count in the page. Five actions are announced
// and two written, and the page must say two, because a reader would take the following bytes for
// the missing three.
TEST_F(TeqWriter, EventObjectCountIsTheNumberOfActionsWritten) {
    openWithHeader();
    CODESYSTEQWRITER_emitEventP(5, 500, 500, 0); // announces 5, kept inside the 200 x 100 view
    CODESYSTEQWRITER_emitValueInit("A", "1");
    CODESYSTEQWRITER_emitValueInit("B", "2");
    auto r = box();
    CODESYSTEQWRITER_emitRectangle(r.get()); // closes the open event object first
    close();
    Page page = parsePage(readBytes(path));
    auto ps = painters(page);
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(ps[0].classId, 6);
    // The object is 30 x 20, so the position (500, 500) is pulled back to 200 - 30 = 170 and 100 -
    // 20 = 80.
    EXPECT_EQ(ps[0].x, 170);
    EXPECT_EQ(ps[0].y, 80);
    EXPECT_EQ(ps[0].actions.size(), 2u);
    EXPECT_EQ(ps[1].classId, 1);
    EXPECT_TRUE(page.ended);
}

// ---- Refusal of an object --------------------------------------------------------------

TEST_F(TeqWriter, RefusedObjectIsLeftOutAndStateRollsBack) {
    qpt::LogCapture log;
    openWithHeader();
    auto bad = box();
    // This element is written before the width is found to be impossible. Undoing the object must
    // also undo the writer's memory of the state: otherwise the good rectangle below would take
    // the interior as already on and leave out its 05.
    bad->flags = 1;      // interior on: a state element before the object
    bad->lineWidth = -1; // no room for it in the width byte
    EXPECT_EQ(CODESYSTEQWRITER_emitRectangle(bad.get()), 0);
    auto badPoint = box();
    const TEQ_Point far[] = {{-32768, 0}};
    badPoint->points = far;
    badPoint->pointCount = 1;
    EXPECT_EQ(CODESYSTEQWRITER_emitPolygon(badPoint.get()), 0);
    EXPECT_EQ(log.count("the line width -1 cannot be written in a page"), 1u);
    EXPECT_EQ(log.count("the coordinate -32768 cannot be written in a page"), 1u);
    // Each refused object gives two messages: one with the value that did not fit and this one.
    EXPECT_EQ(log.count("element left out of the page"), 2u);
    auto good = box();
    good->flags = 1;
    EXPECT_EQ(CODESYSTEQWRITER_emitRectangle(good.get()), 1);
    Bytes body = closeBody();
    // Only the good rectangle, with its interior element (the refused one's was undone).
    Bytes expected = hex("05 17 05 00 50 14 00 F0 28 01 14");
    Bytes plainBody = hex(kPlainBodyHex);
    expected.insert(expected.end(), plainBody.begin(), plainBody.end());
    EXPECT_EQ(show(body), show(expected));
}

// An object wholly outside the view returns 0 and leaves a log line; one that is partly inside is
// cut and written. The second box ends at -50 + 30 = -20, left of the view.
TEST_F(TeqWriter, ObjectsOutsideTheViewAreSkipped) {
    qpt::LogCapture log;
    openWithHeader();
    auto out = box(250, 20);
    EXPECT_EQ(CODESYSTEQWRITER_emitRectangle(out.get()), 0);
    EXPECT_EQ(log.count("CDS Emitter: object is out of the view: 1 (250, 20, 30, 40)\n"), 1u);
    auto left = box(-50, 20, 30, 10);
    EXPECT_EQ(CODESYSTEQWRITER_emitRectangle(left.get()), 0);
    auto big = box(180, 90, 100, 0); // cut to the view; height 0 becomes 1
    EXPECT_EQ(CODESYSTEQWRITER_emitRectangle(big.get()), 1);
    close();
    auto ps = painters(parsePage(readBytes(path)));
    ASSERT_EQ(ps.size(), 1u);
    // From x = 180 only 200 - 180 = 20 of the 100 units are left in the view.
    EXPECT_EQ(ps[0].w, 20);
    EXPECT_EQ(ps[0].h, 1);
}

// ---- Bodies ----------------------------------------------------------------------------

TEST_F(TeqWriter, PlainRectangleOnCodesysPage) {
    // In page mode 2 a rectangle without actions of its own gets an action of type 45 on event 0,
    // after the usual empty action 36. Pages in mode 0 have only the 36.
    setPageMode(2);
    openWithHeader();
    auto r = box();
    CODESYSTEQWRITER_emitRectangle(r.get());
    // Inside a frame whose rectangle carries the actions: no type-45 action.
    TEQ_Frame frame{};
    frame.hasActions = 1;
    frame.width = 200, frame.height = 100;
    auto inner = box();
    inner->frame = &frame;
    CODESYSTEQWRITER_emitRectangle(inner.get());
    close();
    auto ps = painters(parsePage(readBytes(path)));
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(actionTypes(ps[0]), (std::vector<int>{36, 45}));
    EXPECT_EQ(ps[0].actions[0].event, 3);
    EXPECT_EQ(ps[0].actions[1].event, 0);
    EXPECT_EQ(repaintTypes(ps[0]), (std::vector<int>{75}));
    EXPECT_EQ(actionTypes(ps[1]), (std::vector<int>{36}));
}

// A hide condition must also switch off the element's input, not just its picture. For a tap that
// happens only while the tapped variable is 0, so hiding the element during a press still lets the
// release write its 0.
TEST_F(TeqWriter, HideConditionOfATapElement) {
    setPageMode(2);
    openWithHeader();
    // The record holds a pointer to this array, so the tokens must live until the object has been
    // emitted.
    const CDS2_Token hide[] = {{CDS2_TOK_VAR, "H"}};
    TEQ_ElementAction tap{};
    tap.kind = 3;
    std::strcpy(tap.destination, "B");
    tap.destinationKind = 1;
    auto r = box();
    r->invisible = {1, hide, 0};
    r->actions = &tap;
    r->actionCount = 1;
    CODESYSTEQWRITER_emitRectangle(r.get());
    close();
    auto ps = painters(parsePage(readBytes(path)));
    ASSERT_EQ(ps.size(), 1u);
    // Tap: WRITE "1" on press, sleep 250 ms, WRITE "0" on release; then 36; then the
    // disabling action under "H is 1 AND B is 0".
    EXPECT_EQ(actionTypes(ps[0]), (std::vector<int>{2, 40, 2, 36, 15}));
    // Node type 1 joins both comparisons with AND. The first is the hide condition and the second
    // the test that the tap is over.
    const Condition &c = ps[0].actions[4].cond;
    EXPECT_EQ(c.node, 1);
    ASSERT_EQ(c.leaves.size(), 2u);
    EXPECT_EQ(c.leaves[0].left.text, "1");
    EXPECT_EQ(c.leaves[0].right.text, "H");
    EXPECT_EQ(c.leaves[1].left.text, "B");
    EXPECT_EQ(c.leaves[1].right.text, "0");
    EXPECT_EQ(repaintTypes(ps[0]), (std::vector<int>{75, 2}));
}

// The input flag changes more than the actions: the PLC-ID becomes 24, where a plain text field
// has 26 (1A in the golden page).
TEST_F(TeqWriter, TextFieldWithKeypadInput) {
    setPageMode(2);
    openWithHeader();
    auto r = box();
    r->textKind1 = 1;
    std::strcpy(r->text1, "PLC.value");
    r->flags = 1u << TEQ_F_TEXT_INPUT_SHIFT;
    std::strcpy(r->keypad, "Code");
    ASSERT_EQ(CODESYSTEQWRITER_emitTextfield(r.get()), 1);
    close();
    auto ps = painters(parsePage(readBytes(path)));
    ASSERT_EQ(ps.size(), 1u);
    const Painter &p = ps[0];
    EXPECT_EQ(p.plcId, 24);
    EXPECT_EQ(actionTypes(p), (std::vector<int>{36, 3, 2}));
    // The keypad's name is handed over by a write into this container, last in the list.
    EXPECT_EQ(p.actions[2].dst.text, "_KEYPAD_TEXT");
    EXPECT_EQ(p.actions[2].dst.kind, 5);
    EXPECT_EQ(p.actions[2].src.text, "Code");
    EXPECT_EQ(repaintTypes(p), (std::vector<int>{5, 76, 75}));
    // Repaint 5 carries the shown value, with the kind taken from textKind1 and the text from
    // text1.
    EXPECT_EQ(p.repaints[0].value.kind, 1);
    EXPECT_EQ(p.repaints[0].value.text, "PLC.value");
}

// A negated variable hides the object while its value is 0, so the comparison is "0" = V with
// operator 1. A plain variable is compared with "1" instead, as for the tap element.
TEST_F(TeqWriter, InvisibleAndGradientRepaints) {
    openWithHeader();
    const CDS2_Token negated[] = {{CDS2_TOK_NEG_VAR, "V"}};
    auto r = box();
    r->invisible = {1, negated, 0};
    r->objectIndex2 = 7;
    // Bit 2 asks for an outline and the gradient removes it again.
    r->flags = TEQ_F_GRADIENT | 1u << 2; // the gradient clears the outline mode
    r->gradientAngle = 90;
    r->fill[0] = 0xFF;
    CODESYSTEQWRITER_emitRectangle(r.get());
    close();
    auto ps = painters(parsePage(readBytes(path)));
    ASSERT_EQ(ps.size(), 1u);
    const Painter &p = ps[0];
    EXPECT_EQ(repaintTypes(p), (std::vector<int>{75, 2, 103}));
    const Condition &hide = p.repaints[1].cond;
    EXPECT_EQ(hide.node, 0);
    ASSERT_EQ(hide.leaves.size(), 1u);
    EXPECT_EQ(hide.leaves[0].op, 1);
    EXPECT_EQ(hide.leaves[0].left.text, "0");
    EXPECT_EQ(hide.leaves[0].right.text, "V");
    EXPECT_EQ(hide.leaves[0].right.kind, 1);
    // The text holds the angle from the record and two colours, of which the second is the fill
    // colour FF0000.
    EXPECT_EQ(p.repaints[2].value.text, "2 90 #000000 #FF0000");
    // The hide condition belongs to repaint 2 alone; the gradient is unconditional.
    EXPECT_EQ(p.repaints[2].cond.node, 4);
}

TEST_F(TeqWriter, BarMarksScaleWithTheFrame) {
    const CDS2_Token top[] = {{CDS2_TOK_CONST, "a"},   {CDS2_TOK_VAR, "pv"},  {CDS2_TOK_CONST, "b"},
                              {CDS2_TOK_CONST, "txt"}, {CDS2_TOK_CONST, "c"}, {CDS2_TOK_CONST, "80"}};
    TEQ_Frame frame{};
    frame.width = 200, frame.height = 100, frame.xScale = 1000, frame.yScale = 500;
    // The same record is written with and without a frame, each time in a new page, so that only
    // the scaling differs.
    for (const TEQ_Frame *f : {(const TEQ_Frame *)&frame, (const TEQ_Frame *)nullptr}) {
        openWithHeader();
        auto r = box();
        r->flags = 1u << 27;
        r->props[TEQ_P_TOP] = {6, top, 0};
        r->frame = f;
        CODESYSTEQWRITER_emitRectangle(r.get());
        close();
        auto ps = painters(parsePage(readBytes(path)));
        ASSERT_EQ(ps.size(), 1u);
        const Painter &p = ps[0];
        EXPECT_EQ(repaintTypes(p), (std::vector<int>{75, 85, 87, 88}));
        EXPECT_EQ(p.repaints[1].value.text, "pv");
        EXPECT_EQ(p.repaints[2].value.text, "txt");
        // Frame scales are in thousandths: 80 * 500 / 1000 = 40. It is the vertical scale that
        // counts, since the horizontal one is 1000 and would leave 80. Without a frame the number
        // stays as given.
        EXPECT_EQ(p.repaints[3].value.text, f ? "40" : "80");
    }
}

// ---- Expressions and blocks ------------------------------------------------------------

class TeqExpression : public TeqWriter {
  protected:
    // Writes the expression into container "D" inside an event object and returns its actions.
    std::vector<Action> run(std::vector<CDS2_Token> tokens) {
        openWithHeader();
        // Actions can only stand inside an object, so an event object is opened to hold them. The
        // announced 0 does not matter, because the count is taken from the actions written.
        CODESYSTEQWRITER_emitEventP(0, 0, 0, 0);
        // The list only points to the tokens. They are a copy owned by this function and so last
        // until the page is closed.
        CDS2_TokenList list = {(int32_t)tokens.size(), tokens.data(), 0};
        CODESYSTEQWRITER_emitExpression(&list, "D", 5, 1, 1);
        CODESYSTEQWRITER_endActions();
        close();
        auto ps = painters(parsePage(readBytes(path)));
        EXPECT_EQ(ps.size(), 1u);
        // Every expression run through here also checks that CDS2_actionCount foretells exactly
        // what emitExpression writes. Changing one without the other breaks this line.
        EXPECT_EQ((int)ps[0].actions.size(), CDS2_actionCount(&list));
        return ps.empty() ? std::vector<Action>{} : ps[0].actions;
    }
};

// Tokens are in postfix order, operands before their operator. One arithmetic operator becomes one
// action of type 21 with the target, the operator's text and both operands as extras.
TEST_F(TeqExpression, ArithmeticIsOneOperation) {
    auto a = run({{CDS2_TOK_VAR, "a"}, {CDS2_TOK_VAR, "b"}, {CDS2_TOK_OP, "+"}});
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].type, 21);
    EXPECT_EQ(a[0].dst.text, "D");
    EXPECT_EQ(a[0].src.text, "+");
    ASSERT_EQ(a[0].extra.size(), 2u);
    EXPECT_EQ(a[0].extra[0].text, "a");
    EXPECT_EQ(a[0].extra[1].text, "b");
    EXPECT_EQ(a[0].event, 1);
}

// There is no operation for NOT: 1 is written if x = 0 (operator 1) and 0 if x <> 0 (operator 3),
// so exactly one of the conditions holds.
TEST_F(TeqExpression, NotIsTwoConditionalWrites) {
    auto a = run({{CDS2_TOK_VAR, "x"}, {CDS2_TOK_OP, "NOT"}});
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].src.text, "1");
    EXPECT_EQ(a[0].cond.leaves[0].op, 1);
    EXPECT_EQ(a[1].src.text, "0");
    EXPECT_EQ(a[1].cond.leaves[0].op, 3);
    for (const Action &x : a) {
        EXPECT_EQ(x.type, 2);
        EXPECT_EQ(x.cond.leaves[0].left.text, "x");
        EXPECT_EQ(x.cond.leaves[0].right.text, "0");
    }
}

TEST_F(TeqExpression, NestedOperatorsChainThroughTemporaries) {
    // (a + b) > 5: the sum goes to $BS24_tmp0, the comparison into D.
    auto a = run({{CDS2_TOK_VAR, "a"},
                  {CDS2_TOK_VAR, "b"},
                  {CDS2_TOK_OP, "+"},
                  {CDS2_TOK_CONST, "5"},
                  {CDS2_TOK_OP, ">"}});
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].dst.text, "$BS24_tmp0");
    EXPECT_EQ(a[1].dst.text, "D");
    // The comparison writes 0 first and then 1 under its condition. The order matters: with the
    // two exchanged, the 0 would wipe out a true result.
    EXPECT_EQ(a[1].src.text, "0");
    EXPECT_EQ(a[2].src.text, "1");
    EXPECT_EQ(a[2].cond.leaves[0].op, 4);
    EXPECT_EQ(a[2].cond.leaves[0].left.text, "$BS24_tmp0");
    // The temporary is an internal container and so has kind 5, though it stands in for operands
    // of other kinds.
    EXPECT_EQ(a[2].cond.leaves[0].left.kind, 5);
    EXPECT_EQ(a[2].cond.leaves[0].right.text, "5");
}

// The number in brackets is the count of operands, which are joined two at a time: a with b into a
// temporary, then that with c into D. Negated operands take other routes, depending on whether
// both or just one is negated.
TEST_F(TeqExpression, LogicalOperatorsWithCountsAndNegation) {
    // AND(3): two pairwise steps of two actions each.
    auto a = run({{CDS2_TOK_VAR, "a"}, {CDS2_TOK_VAR, "b"}, {CDS2_TOK_VAR, "c"}, {CDS2_TOK_OP, "AND(3)"}});
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].src.text, "AND");
    EXPECT_EQ(a[0].dst.text, "$BS24_tmp0");
    EXPECT_EQ(a[1].dst.text, "$BS5_dummy");
    EXPECT_EQ(a[2].dst.text, "D");
    EXPECT_EQ(a[2].extra[0].text, "$BS24_tmp0");
    // Both negated: a logical condition with both sides compared equal to "0".
    a = run({{CDS2_TOK_NEG_VAR, "a"}, {CDS2_TOK_NEG_VAR, "b"}, {CDS2_TOK_OP, "OR"}});
    ASSERT_EQ(a.size(), 2u);
    // Node type 2 is the OR of the two comparisons. Testing each variable for equality with "0"
    // applies the negation without a temporary.
    EXPECT_EQ(a[1].cond.node, 2);
    ASSERT_EQ(a[1].cond.leaves.size(), 2u);
    EXPECT_EQ(a[1].cond.leaves[0].op, 1);
    EXPECT_EQ(a[1].cond.leaves[1].op, 1);
    // One negated: it is inverted into $BS5_expr_tmp first.
    a = run({{CDS2_TOK_NEG_VAR, "a"}, {CDS2_TOK_VAR, "b"}, {CDS2_TOK_OP, "XOR"}});
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].src.text, "!");
    EXPECT_EQ(a[0].dst.text, "$BS5_expr_tmp");
    EXPECT_EQ(a[1].extra[0].text, "$BS5_expr_tmp");
}

// Choices are built from writes in sequence, where a later write whose condition holds replaces
// the earlier one. SEL needs two of them, one for each input.
TEST_F(TeqExpression, SelectorsAndLimits) {
    EXPECT_EQ(
        run({{CDS2_TOK_VAR, "g"}, {CDS2_TOK_CONST, "1"}, {CDS2_TOK_CONST, "2"}, {CDS2_TOK_OP, "SEL"}}).size(),
        2u);
    // The operands are minimum, value and maximum. v is written first, then 0 if it is below
    // (operator 6), then 9 if it is above (operator 4): 12 ends as 9, and -3 ends as 0.
    auto a = run({{CDS2_TOK_CONST, "0"}, {CDS2_TOK_VAR, "v"}, {CDS2_TOK_CONST, "9"}, {CDS2_TOK_OP, "LIMIT"}});
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].src.text, "v");
    EXPECT_EQ(a[1].src.text, "0");
    EXPECT_EQ(a[1].cond.leaves[0].op, 6);
    EXPECT_EQ(a[2].src.text, "9");
    EXPECT_EQ(a[2].cond.leaves[0].op, 4);
    // The 4 counts the selector as well, so three inputs are left and three writes follow. Inputs
    // are numbered from 0, which is why z is chosen by the value 2.
    a = run({{CDS2_TOK_VAR, "k"},
             {CDS2_TOK_CONST, "x"},
             {CDS2_TOK_CONST, "y"},
             {CDS2_TOK_CONST, "z"},
             {CDS2_TOK_OP, "MUX(4)"}});
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[2].src.text, "z");
    EXPECT_EQ(a[2].cond.leaves[0].right.text, "2");
}

// Operators are found regardless of a count in brackets, in lower case as with "xnor", and in the
// escaped form "&gt;". An unknown text gives 0.
TEST_F(TeqWriter, OperatorTableAndActionCounts) {
    struct {
        const char *text;
        int code;
    } ops[] = {{"=", 1},    {"<>", 3},      {">=", 5}, {"&gt;", 4},  {"<", 6},  {"xnor", 62},
               {"NOR", 64}, {"MUX(4)", 58}, {"%", 51}, {"ATAN", 52}, {"foo", 0}};
    for (auto &o : ops)
        EXPECT_EQ(CDS2_operatorCode(o.text), o.code) << o.text;
    auto count = [](std::vector<CDS2_Token> t) {
        CDS2_TokenList l = {(int32_t)t.size(), t.data(), 0};
        return CDS2_actionCount(&l);
    };
    // MUX(4) gives one write for each of its 4 - 1 inputs, and AND(3) gives two actions for each
    // of its 3 - 1 steps.
    EXPECT_EQ(count({{CDS2_TOK_OP, "MUX(4)"}}), 3);
    EXPECT_EQ(count({{CDS2_TOK_OP, "AND(3)"}}), 4);
    EXPECT_EQ(count({{CDS2_TOK_OP, "AND"}}), 2);
    EXPECT_EQ(count({{CDS2_TOK_NEG_VAR, "a"}, {CDS2_TOK_VAR, "b"}}), 2);
    char kind[32];
    CDS2_valueKind(kind, sizeof kind, 4);
    EXPECT_STREQ(kind, "long");
    CDS2_valueKind(kind, sizeof kind, 9);
    // An unknown kind empties the buffer, so the "long" of the call before must be gone.
    EXPECT_STREQ(kind, "");
}

// Inside a frame that clips, the offset of the right edge is written and then limited by two more
// writes. With the object's right edge at 10 + 30 = 40, an offset of 160 brings it to the frame's
// edge at 200, and -40 brings it to 0.
TEST_F(TeqWriter, MoveBlockClampsInsideAClippingFrame) {
    setPageMode(2);
    openWithHeader();
    const CDS2_Token right[] = {{CDS2_TOK_VAR, "r"}};
    TEQ_Frame frame{};
    frame.x = 0, frame.y = 0, frame.width = 200, frame.height = 100;
    frame.xScale = 1000, frame.yScale = 1000, frame.clips = 1;
    auto r = box();
    r->classByte = 1;
    r->frame = &frame;
    r->objectIndex = 4;
    r->props[TEQ_P_RIGHT] = {1, right, 0};
    ASSERT_EQ(CODESYSTEQWRITER_emitMoveBlock(r.get()), 1);
    close();
    auto ps = painters(parsePage(readBytes(path)));
    ASSERT_EQ(ps.size(), 1u);
    const auto &a = ps[0].actions;
    ASSERT_EQ(a.size(), 10u); // 8 with a frame + 2 clamping writes
    // The objectIndex becomes the suffix of the container names, so each object has its own
    // offsets.
    EXPECT_EQ(a[0].dst.text, "$BS12_WOffset.4");
    EXPECT_EQ(a[1].dst.text, "$BS12_WOffset.4");
    EXPECT_EQ(a[1].src.text, "160"); // (200 - 10 - 30) * 1000 / 1000
    EXPECT_EQ(a[2].dst.text, "$BS12_WOffset.4");
    EXPECT_EQ(a[2].src.text, "-40");
    EXPECT_EQ(a[3].dst.text, "$BS12_XOffset.4"); // plain write, no clamping on XOffset
    EXPECT_EQ(a[3].type, 2);
    EXPECT_EQ(a[4].dst.text, "$BS12_HOffset.4");
}

TEST_F(TeqWriter, RotationAndFontBlocks) {
    openWithHeader();
    CODESYSTEQWRITER_emitEventP(0, 0, 0, 0);
    CODESYSTEQWRITER_emitRotationBlock("ang", 1, 5, 6, "RX", "RY");
    CODESYSTEQWRITER_emitFontBlock("F", "name", 1, "st", 1, "sz", 1, "Arial", nullptr);
    CODESYSTEQWRITER_emitAlignBlock(3, "al", 1);
    CODESYSTEQWRITER_endActions();
    close();
    auto ps = painters(parsePage(readBytes(path)));
    ASSERT_EQ(ps.size(), 1u);
    const auto &a = ps[0].actions;
    // The three blocks lie one after the other in the same object: rotation at 0 to 9, font at 10
    // to 22, alignment at 23 to 34. The indexes below depend on these lengths.
    ASSERT_EQ(a.size(), 10u + 13u + 12u);
    // Pi / 180, which turns the angle from degrees into radians before SIN is applied.
    EXPECT_EQ(a[0].extra[1].text, "0.017453");
    EXPECT_EQ(a[1].src.text, "SIN");
    EXPECT_EQ(a[6].dst.text, "RX");
    EXPECT_EQ(a[9].dst.text, "RY");
    EXPECT_EQ(a[9].src.text, "-");
    EXPECT_EQ(a[22].type, 16); // the size appended last
    EXPECT_EQ(a[23].extra[1].text, "1");
    EXPECT_EQ(a[24].dst.text, "$BS12_txtAlHor.3");
}

// The block opens and ends its own object, so no emitEventP is needed. A frame without a scale
// expression needs 8 actions; with one it needs 16.
TEST_F(TeqWriter, FrameScaleBlock) {
    const CDS2_Token scale[] = {{CDS2_TOK_VAR, "s"}};
    TEQ_Frame parent{};
    parent.xScale = 2000, parent.yScale = 500;
    TEQ_Frame frame{};
    frame.parent = &parent;
    frame.index = 3;
    frame.x = 10, frame.y = 10, frame.width = 100, frame.height = 50;
    openWithHeader();
    EXPECT_EQ(CODESYSTEQWRITER_emitFrameScaleBlock(&frame, 0), 1);
    frame.scale = {1, scale, 0};
    EXPECT_EQ(CODESYSTEQWRITER_emitFrameScaleBlock(&frame, 0), 1);
    close();
    auto ps = painters(parsePage(readBytes(path)));
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(ps[0].actions.size(), 8u);
    EXPECT_EQ(ps[1].actions.size(), 16u);
    const auto &a = ps[0].actions;
    EXPECT_EQ(a[0].extra[0].text, "$BS12_g_rightRes.3");
    EXPECT_EQ(a[1].extra[1].text, "100");
    EXPECT_EQ(a[2].dst.text, "$BS12_g_XScale.3");
    // The parent's scale, 2000 thousandths, is written as a factor with four decimals; its
    // vertical 500 becomes 0.5000 below.
    EXPECT_EQ(a[2].extra[1].text, "2.0000");
    EXPECT_EQ(a[7].dst.text, "$BS12_g_YOffset.3");
    EXPECT_EQ(a[7].extra[1].text, "0.5000");
    EXPECT_EQ(ps[1].actions[8].extra[0].text, "s");
    EXPECT_EQ(ps[1].actions[12].extra[1].text, "-50"); // -centre x - width / 2
}

// ---- The generator exports write the same page as the module ---------------------------

TEST_F(TeqWriter, GeneratorExportsWriteTheModulesPage) {
    // The same page is produced twice, through the exported functions with their own record types
    // and directly through the module. Both must agree byte for byte, so a field that the exports
    // convert wrongly shows up as a difference.
    QPL_TeqGenHeader gh{};
    gh.viewWidth = 200, gh.viewHeight = 100;
    QPL_TeqGenObject o{};
    o.x = 10, o.y = 20, o.width = 30, o.height = 40;
    o.interior = 1;
    o.interiorColor[1] = 0x80;
    o.text1Kind = 1;
    std::strcpy(o.text1, "Tank.level");
    o.alignment = QPL_TEQGEN_ALIGN_CENTRE;
    o.event1.kind = 1;
    std::strcpy(o.event1.destination, "Pump");
    std::strcpy(o.event1.source, "1");
    o.event1.destinationKind = 1;
    o.event1.sourceKind = 3;
    o.event1.event = 0;

    ASSERT_EQ(QPL_TEQGEN_openTeq(path.c_str()), 1);
    QPL_TEQGEN_emitTeqHeader(&gh);
    EXPECT_EQ(QPL_TEQGEN_emitPainterEditBox(&o), 1);
    // This one call stands for the three of the module: emitEventP, emitValueInit and endActions.
    EXPECT_EQ(QPL_TEQGEN_emitPainterEventForValueInit("Init", 0, "42"), 1);
    EXPECT_EQ(QPL_TEQGEN_closeTeq(), 1);
    // Read before the module opens the same path and replaces the file.
    Bytes viaExports = readBytes(path);

    open();
    TEQ_HeaderRecord h{};
    h.viewWidth = 200, h.viewHeight = 100;
    CODESYSTEQWRITER_emitTeqHeader(&h);
    auto r = box();
    // The edit box implies the input flag, which must be set by hand when the module is called
    // directly.
    r->flags = 1 | 1u << TEQ_F_TEXT_INPUT_SHIFT;
    r->fill[1] = 0x80;
    r->textKind1 = 1;
    std::strcpy(r->text1, "Tank.level");
    r->alignment = 2; // the writer's horizontal centre (repaint 7)
    TEQ_ElementAction act{};
    act.kind = 1;
    std::strcpy(act.destination, "Pump");
    std::strcpy(act.source, "1");
    act.destinationKind = 1;
    act.sourceKind = 3;
    r->actions = &act;
    r->actionCount = 1;
    r->typeCode = 0;
    CODESYSTEQWRITER_emitTextfield(r.get());
    CODESYSTEQWRITER_emitEventP(1, 0, 0, 0);
    CODESYSTEQWRITER_emitValueInit("Init", "42");
    CODESYSTEQWRITER_endActions();
    Bytes viaModule = close();
    EXPECT_EQ(show(viaExports), show(viaModule));

    // Comparing both pages would miss an error common to both, so the content is checked as well:
    // the write of the event, the empty action 36 and the input action 3.
    auto ps = painters(parsePage(viaModule));
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(actionTypes(ps[0]), (std::vector<int>{2, 36, 3}));
    EXPECT_EQ(ps[0].plcId, 24);
    EXPECT_EQ(repaintTypes(ps[0]), (std::vector<int>{5, 76, 7, 75}));
}

TEST_F(TeqWriter, RamDiskOutputHoldsTheSamePage) {
    auto r = box();
    openWithHeader();
    ASSERT_EQ(CODESYSTEQWRITER_emitRectangle(r.get()), 1);
    Bytes local = close();

    ASSERT_EQ(CODESYSTEQWRITER_openTeq("RA://page.teq"), 1);
    TEQ_HeaderRecord h = plainHeader();
    ASSERT_EQ(CODESYSTEQWRITER_emitTeqHeader(&h), 1);
    ASSERT_EQ(CODESYSTEQWRITER_emitRectangle(r.get()), 1);
    EXPECT_EQ(CODESYSTEQWRITER_closeTeq(), 1);
    int fh = RA_openEx("RA://page.teq", "r", 1);
    ASSERT_GE(fh, 16);
    Bytes ram(size_t(RA_size(fh)));
    // The number of bytes read is compared too, because a short read would leave zeros at the end
    // of the buffer.
    EXPECT_EQ(RA_read(ram.data(), 1, int(ram.size()), fh), int(ram.size()));
    RA_close(fh);
    EXPECT_EQ(ram, local);
}

} // namespace
