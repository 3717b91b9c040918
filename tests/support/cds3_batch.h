// Paint batches of a CODESYS V3 server, written the way a server writes them: records of a 32-bit
// size, a 32-bit command code and arguments (16-bit values on even, 32-bit values on multiples of
// four within the record), in either byte order. Used by the unit tests, the library tests (the
// simulated server sends the batches as they are) and the fuzz targets' seeds.
#pragma once

#include <cstdint>
#include <string>

namespace qpt {

class Cds3Batch {
  public:
    explicit Cds3Batch(bool bigEndian = false) : big_(bigEndian) {}

    // ---- Raw records ----------------------------------------------------------------------------
    Cds3Batch &begin(uint32_t code) {
        start_ = bytes_.size();
        put32(0);
        put32(code);
        return *this;
    }
    Cds3Batch &end() {
        while ((bytes_.size() - start_) % 4) bytes_.push_back('\0');
        patch32(start_, uint32_t(bytes_.size() - start_));
        return *this;
    }
    Cds3Batch &u8(uint8_t v) {
        bytes_.push_back(char(v));
        return *this;
    }
    Cds3Batch &u16(uint16_t v) {
        align(2);
        if (big_) bytes_ += {char(v >> 8), char(v)};
        else bytes_ += {char(v), char(v >> 8)};
        return *this;
    }
    Cds3Batch &u32(uint32_t v) {
        align(4);
        put32(v);
        return *this;
    }
    Cds3Batch &raw(const std::string &bytes) { // bytes as they are (a broken record)
        bytes_ += bytes;
        return *this;
    }
    Cds3Batch &f32(float f) {
        uint32_t bits;
        static_assert(sizeof bits == sizeof f);
        __builtin_memcpy(&bits, &f, sizeof f);
        return u32(bits);
    }
    Cds3Batch &colour(uint32_t argb) { return u32(argb); } // 0xAARRGGBB as the server writes it
    Cds3Batch &str8(const std::string &s) {
        u16(uint16_t(s.size()));
        bytes_ += s;
        return *this;
    }
    Cds3Batch &str16(const std::u16string &s) {
        u16(uint16_t(s.size()));
        for (char16_t c : s) u16(uint16_t(c));
        return *this;
    }
    // The four corners of an unturned box, top-left, top-right, bottom-right, bottom-left.
    Cds3Batch &box(int l, int t, int r, int b) { return points(l, t, r, t, r, b, l, b); }
    Cds3Batch &points(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
        for (int v : {x1, y1, x2, y2, x3, y3, x4, y4}) u16(uint16_t(int16_t(v)));
        return *this;
    }

    // ---- Commands ---------------------------------------------------------------------------------
    Cds3Batch &invalidate(int x1, int y1, int x2, int y2) {
        return begin(7).u16(uint16_t(x1)).u16(uint16_t(y1)).u16(uint16_t(x2)).u16(uint16_t(y2)).end();
    }
    Cds3Batch &fill(uint32_t argb, uint32_t flags = 0) { return begin(4).u32(flags).colour(argb).end(); }
    Cds3Batch &line(uint32_t style, uint32_t argb, uint16_t width) {
        return begin(5).u32(style).colour(argb).u16(width).end();
    }
    Cds3Batch &rect(uint16_t kind, int l, int t, int r, int b) { return begin(1).u16(kind).box(l, t, r, b).end(); }
    Cds3Batch &clip(int x1, int y1, int x2, int y2) {
        return begin(8).u16(uint16_t(x1)).u16(uint16_t(y1)).u16(uint16_t(x2)).u16(uint16_t(y2)).end();
    }
    Cds3Batch &location(uint16_t where) { return begin(18).u16(where).end(); }
    Cds3Batch &font(uint32_t argb, uint32_t style, uint16_t size, const std::string &name) {
        begin(6).colour(argb).u32(style).u16(size).u16(uint16_t(name.size()));
        bytes_ += name;
        return end();
    }
    Cds3Batch &text(int l, int t, int r, int b, uint32_t flags, const std::string &s) {
        return begin(3).box(l, t, r, b).u32(flags).str8(s).end();
    }
    Cds3Batch &gradient(uint32_t a, uint32_t b, uint32_t kind, uint32_t angle = 0, uint32_t disable = 0) {
        return begin(30).u32(disable).colour(a).colour(b).u32(angle).u32(50).u32(50).u32(kind).u32(0).u32(0).colour(0).end();
    }
    Cds3Batch &editControl(int l, int t, int r, int b, const std::string &initial, bool password = false) {
        begin(password ? 25 : 10).u16(0).u16(0).u16(uint16_t(l)).u16(uint16_t(t)).u16(uint16_t(r)).u16(uint16_t(b));
        u32(0).u16(0).u16(0).str8("").u16(0).u16(0).str8(initial);
        if (password) u16(1);
        return end();
    }
    Cds3Batch &image(const std::string &space, const std::string &id, int l, int t, int r, int b, uint32_t flags) {
        return begin(19).str8(space).str8(id).box(l, t, r, b).u32(flags).colour(0).end();
    }
    Cds3Batch &execute(uint16_t kind, const std::string &s) { return begin(17).u16(kind).str8(s).end(); }

    const std::string &bytes() const { return bytes_; }

  private:
    void align(size_t a) {
        while ((bytes_.size() - start_) % a) bytes_.push_back('\0');
    }
    void put32(uint32_t v) {
        if (big_) bytes_ += {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        else bytes_ += {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    }
    void patch32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + size_t(i)] = char(big_ ? v >> (24 - 8 * i) : v >> (8 * i));
    }
    bool big_;
    size_t start_ = 0;
    std::string bytes_;
};

} // namespace qpt
