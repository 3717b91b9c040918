// A few TEQ page encoders written inline, for the benchmarks and fuzz targets that build
// pages without the test support library (the tests use the fuller PageBuilder).
#pragma once

#include <cstdint>
#include <string>

namespace qpt {

struct TeqBytes {
    std::string s;
    TeqBytes &b(int v) {
        s.push_back(static_cast<char>(v));
        return *this;
    }
    TeqBytes &v(int32_t x) { // variable-length integer
        if (x == -1) return b(0xFF);
        if (x < 0x80) return b(x);
        if (x < 0x4000) return b(0x80 | x >> 8).b(x & 0xFF);
        return b(0xC0 | x >> 16).b((x >> 8) & 0xFF).b(x & 0xFF);
    }
    TeqBytes &str(const std::string &t) { // long string
        b(static_cast<int>(t.size() >> 8)).b(static_cast<int>(t.size() & 0xFF));
        s += t;
        return *this;
    }
    TeqBytes &sstr(const std::string &t) { // short string
        b(static_cast<int>(t.size()));
        s += t;
        return *this;
    }
    TeqBytes &pt(int x, int y) { // version 105 short point
        uint32_t w = static_cast<uint32_t>(x) << 11 | static_cast<uint32_t>(y);
        return b(w >> 16).b((w >> 8) & 0xFF).b(w & 0xFF);
    }
    TeqBytes &op(int kind, const std::string &t) { return v(0).b(kind).str(t); }
    TeqBytes &leaf(int o, const std::string &a, const std::string &c) { return v(0).v(o).op(5, a).op(3, c); }
};

} // namespace qpt
