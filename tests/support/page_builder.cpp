/*
 * Encodes page pieces by appending to one byte vector; each call returns the builder, so calls
 * chain in page order. Every encoder ends in byte(), which keeps the low eight bits of its
 * argument. The version given at construction picks the layout of points, counts, layer names and
 * list headers. Nothing checks that a count matches the records after it, so a test can also build
 * broken pages.
 */
#include "page_builder.h"

#include <cstdlib>

namespace qpt {

PageBuilder &PageBuilder::byte(int b) {
    bytes_.push_back(static_cast<uint8_t>(b));
    return *this;
}

PageBuilder &PageBuilder::raw(std::initializer_list<int> bs) {
    for (int b : bs)
        byte(b);
    return *this;
}

PageBuilder &PageBuilder::u16(uint32_t v) {
    return byte((v >> 8) & 0xFF).byte(v & 0xFF);
}

PageBuilder &PageBuilder::u32(uint32_t v) {
    return byte(v >> 24).byte((v >> 16) & 0xFF).byte((v >> 8) & 0xFF).byte(v & 0xFF);
}

// The leading bits tell the length (0, 10, 110, 1110, 11110) and the value follows big-endian: 300
// in two bytes is 81 2C, in three C0 01 2C. Bits beyond the form are cut, so n must be large
// enough.
PageBuilder &PageBuilder::varintN(uint32_t v, int n) {
    switch (n) {
    case 1:
        return byte(v & 0x7F);
    case 2:
        return byte(0x80 | ((v >> 8) & 0x3F)).byte(v & 0xFF);
    case 3:
        return byte(0xC0 | ((v >> 16) & 0x1F)).byte((v >> 8) & 0xFF).byte(v & 0xFF);
    case 4:
        return byte(0xE0 | ((v >> 24) & 0x0F)).byte((v >> 16) & 0xFF).byte((v >> 8) & 0xFF).byte(v & 0xFF);
    default:
        return byte(0xF0).u32(v);
    }
}

PageBuilder &PageBuilder::varint(int32_t v) {
    // Tested before the cast, which would turn -1 into the five-byte form; other negative values
    // do take that form.
    if (v == -1) return byte(0xFF);
    uint32_t u = static_cast<uint32_t>(v);
    if (u < 0x80) return varintN(u, 1);
    if (u < 0x4000) return varintN(u, 2);
    if (u < 0x200000) return varintN(u, 3);
    if (u < 0x10000000) return varintN(u, 4);
    return varintN(u, 5);
}

PageBuilder &PageBuilder::point(int x, int y) {
    if (version_ <= 104) {
        // Two 11-bit fields: (100, 50) is 100 * 2048 + 50 = 0x032032, written 03 20 32. Higher
        // bits are dropped.
        uint32_t v = (static_cast<uint32_t>(x) & 0x7FF) << 11 | (static_cast<uint32_t>(y) & 0x7FF);
        return byte(v >> 16).byte((v >> 8) & 0xFF).byte(v & 0xFF);
    }
    int ax = std::abs(x), ay = std::abs(y);
    // Sign and magnitude from here on: the low 11 bits go in the first three bytes, the sign and
    // next 7 bits in one extension byte per coordinate. (-5, 3000) becomes 80 2B B8 80 01.
    bool ext = x < 0 || y < 0 || ax > 0x7FF || ay > 0x7FF;
    uint32_t v = (static_cast<uint32_t>(ax) & 0x7FF) << 11 | (static_cast<uint32_t>(ay) & 0x7FF);
    byte((ext ? 0x80 : 0) | ((v >> 16) & 0x3F)).byte((v >> 8) & 0xFF).byte(v & 0xFF);
    if (ext) byte((x < 0 ? 0x80 : 0) | ((ax >> 11) & 0x7F)).byte((y < 0 ? 0x80 : 0) | ((ay >> 11) & 0x7F));
    return *this;
}

PageBuilder &PageBuilder::pointLong(int x, int y) {
    // 15 bits per coordinate, x split 6 + 8 + 1 and y 7 + 8: (301, 5) is 40 96 80 05.
    return byte(0x40 | ((x >> 9) & 0x3F))
        .byte((x >> 1) & 0xFF)
        .byte((x & 1) << 7 | ((y >> 8) & 0x7F))
        .byte(y & 0xFF);
}

PageBuilder &PageBuilder::shortString(const std::string &s) {
    // s must stay below 256 bytes, or the length byte wraps while all the text still follows.
    byte(static_cast<int>(s.size()));
    for (char c : s)
        byte(static_cast<unsigned char>(c));
    return *this;
}

PageBuilder &PageBuilder::longString(const std::string &s) {
    u16(static_cast<uint32_t>(s.size()));
    for (char c : s)
        byte(static_cast<unsigned char>(c));
    return *this;
}

PageBuilder &PageBuilder::colour(int r, int g, int b) {
    return byte(r).byte(g).byte(b);
}

PageBuilder &PageBuilder::extension(const std::vector<std::pair<int, std::string>> &entries) {
    varint(static_cast<int32_t>(entries.size()));
    for (const auto &[tag, data] : entries) {
        varint(tag).varint(static_cast<int32_t>(data.size()));
        for (char c : data)
            byte(static_cast<unsigned char>(c));
    }
    return *this;
}

PageBuilder &PageBuilder::layer(int type, const std::string &name) {
    element(27).byte(type);
    return version_ <= 104 ? shortString(name) : longString(name);
}

PageBuilder &PageBuilder::valueViewer(int x, int y, int w, int h, const std::string &processValue) {
    constexpr int kProcessValue = 1, kText = 3;
    Painter p;
    p.x = x, p.y = y, p.w = w, p.h = h;
    p.className = "FileViewerP";
    painter(p);
    // The counts run action, repaint, fkey: none, then two with their records, and the closing
    // zero.
    listsHeader(5).count(0).count(2);
    varint(0).varint(5).operand(kProcessValue, processValue); // the viewer's text
    varint(0).varint(41).operand(kText, "");
    return count(0);
}

PageBuilder &PageBuilder::painter(const Painter &p) {
    element(23);
    // The flags go out first because they announce which optional fields follow; a default Painter
    // gives 0x09. The fields below are not in bit order.
    int flags = 0x01;
    if (p.painterByte >= 0) flags |= 0x10;
    if (p.classId < 0) flags |= 0x08;
    if (p.plcId >= 0) flags |= 0x04;
    if (p.recordSize >= 0) flags |= 0x02;
    if (p.extension) flags |= 0x40;
    varint(flags);
    point(p.x, p.y).point(p.w, p.h);
    if (p.painterByte >= 0) varint(p.painterByte);
    if (p.classId < 0) {
        longString(p.className);
    } else {
        varint(p.classId);
        if (p.classId == 0) longString(p.className);
    }
    if (p.plcId >= 0) varint(p.plcId);
    if (p.extension) extension({{1, "xy"}});
    if (p.recordSize >= 0) varint(p.recordSize);
    return *this;
}

PageBuilder &PageBuilder::listsHeader(int h) {
    varint(h);
    // After the number come six zero bytes up to version 103, four in 104 and one from 105.
    if (version_ <= 103)
        longString("").u32(0);
    else if (version_ == 104)
        u32(0);
    else
        varint(0);
    return *this;
}

PageBuilder &PageBuilder::count(int n) {
    // 200 is 80 C8 from version 105 but the single byte C8 before, where 255 is the limit.
    return version_ >= 105 ? varint(n) : byte(n);
}

PageBuilder &PageBuilder::operand(int kind, const std::string &text, int headerFlags) {
    varint(headerFlags);
    // Flag 0x40 promises an extension block, so an empty one, a single zero byte, must precede the
    // kind.
    if (headerFlags & 0x40) extension({});
    byte(kind);
    return longString(text);
}

PageBuilder &PageBuilder::colourOperand(int r, int g, int b) {
    return varint(0).byte(11).colour(r, g, b);
}

PageBuilder &PageBuilder::leaf(int op, int kindA, const std::string &a, int kindB, const std::string &b) {
    return varint(0).varint(op).operand(kindA, a).operand(kindB, b);
}

} // namespace qpt
