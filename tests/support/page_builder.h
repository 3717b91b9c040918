// Builds TEQ pages byte by byte for the reader's tests, from the page format alone
// (independent of the engine's page writer, so that a round trip checks both).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace qpt {

class PageBuilder {
  public:
    explicit PageBuilder(int version = 105) : version_(version) {}

    int version() const { return version_; }
    const std::vector<uint8_t> &bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }
    PageBuilder &clear() {
        bytes_.clear();
        return *this;
    }

    // ---- Encoders -------------------------------------------------------------------
    PageBuilder &byte(int b);
    PageBuilder &raw(std::initializer_list<int> bs);
    PageBuilder &u16(uint32_t v); // big-endian
    PageBuilder &u32(uint32_t v);
    // Variable-length integer in its shortest form (-1 is the byte 255).
    PageBuilder &varint(int32_t v);
    // The same value forced into a form of n bytes (1 to 5).
    PageBuilder &varintN(uint32_t v, int n);
    // A point in the version's format: 3 bytes up to version 104; from 105 the short form,
    // with the extension bytes when a coordinate is negative or above 2047.
    PageBuilder &point(int x, int y);
    PageBuilder &pointLong(int x, int y);           // version 105+ long form (0..32767)
    PageBuilder &shortString(const std::string &s); // 1 length byte
    PageBuilder &longString(const std::string &s);  // uint16 length
    PageBuilder &colour(int r, int g, int b);       // red, green, blue
    // Extension block: a count, then {tag, length, bytes} per entry.
    PageBuilder &extension(const std::vector<std::pair<int, std::string>> &entries);

    // ---- Page elements -----------------------------------------------------------------
    PageBuilder &header() { return varint(version_); } // the editor version
    PageBuilder &element(int code) { return byte(code); }
    PageBuilder &dimension(int w, int h) { return element(16).point(w, h); }
    PageBuilder &background(int r, int g, int b) { return element(22).colour(r, g, b); }
    PageBuilder &interiorColour(int r, int g, int b) { return element(6).colour(r, g, b); }
    PageBuilder &outlineColour(int r, int g, int b) { return element(3).colour(r, g, b); }
    PageBuilder &lineWidth(int w) { return element(31).byte(w); }
    PageBuilder &lineStyle(int s) { return element(30).byte(s); }
    PageBuilder &endMarker() { return element(35).byte(255); }
    PageBuilder &layer(int type, const std::string &name); // element 27

    // Painter header (element 23 included) of version 105+: flags, rectangle, optional
    // painter byte, class by id (classId > 0), by name after id 0 (classId == 0) or by
    // name flag 0x08 (classId < 0), PLC id, record size (flag 0x02).
    struct Painter {
        int x = 0, y = 0, w = 10, h = 10;
        int classId = -1;
        std::string className;
        int painterByte = -1; // -1: no painter byte
        int plcId = -1;       // -1: none
        int recordSize = -1;  // -1: no size
        bool extension = false;
    };
    PageBuilder &painter(const Painter &p);

    // Painter lists in the version's layout: header number H, then the counts given;
    // the records themselves are appended by the caller (action, repaint, fkey).
    PageBuilder &listsHeader(int h = 5);
    PageBuilder &count(int n); // a count in the version's form (varint from 105, else a byte)

    // Typed operand (version 100+): header, kind, text (or colour / font data).
    PageBuilder &operand(int kind, const std::string &text, int headerFlags = 0);
    PageBuilder &colourOperand(int r, int g, int b);

    // A file viewer at (x, y) of w x h that shows the process value's text, as a whole painter.
    PageBuilder &valueViewer(int x, int y, int w, int h, const std::string &processValue);

    // Conditions: a single comparison leaf and the branch / tree forms.
    PageBuilder &leaf(int op, int kindA, const std::string &a, int kindB, const std::string &b);

  private:
    int version_;
    std::vector<uint8_t> bytes_;
};

} // namespace qpt
