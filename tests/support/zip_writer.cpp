// Stored zip archives for tests that feed the engine project archives.
#include "zip_writer.h"

#include <zlib.h>

namespace qpt {

// Local records go straight to out while the directory grows in central and is appended last. One
// entry "a" holding "xy" takes 30 + 1 + 2 = 33 bytes, so the directory starts at 33; it takes 46 +
// 1 bytes and the end record 22, 102 in all.
std::string zipOf(const std::vector<std::pair<std::string, std::string>> &entries) {
    std::string out, central;
    // Zip numbers are little-endian: 0x0102 is written as 02 01.
    auto u16 = [](std::string &s, unsigned v) {
        s += char(v & 0xFF);
        s += char(v >> 8 & 0xFF);
    };
    auto u32 = [&](std::string &s, unsigned long v) {
        u16(s, unsigned(v & 0xFFFF));
        u16(s, unsigned(v >> 16 & 0xFFFF));
    };
    for (const auto &[name, data] : entries) {
        unsigned long crc = crc32(0, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size()));
        // Taken before the header is appended, since the directory must point at the header's
        // first byte.
        unsigned long offset = out.size();
        u32(out, 0x04034b50);
        u16(out, 10), u16(out, 0), u16(out, 0), u16(out, 0), u16(out, 0);
        u32(out, crc), u32(out, data.size()), u32(out, data.size());
        u16(out, unsigned(name.size())), u16(out, 0);
        out += name + data;
        u32(central, 0x02014b50);
        u16(central, 20), u16(central, 10), u16(central, 0), u16(central, 0), u16(central, 0),
            u16(central, 0);
        u32(central, crc), u32(central, data.size()), u32(central, data.size());
        u16(central, unsigned(name.size())), u16(central, 0), u16(central, 0), u16(central, 0),
            u16(central, 0);
        u32(central, 0), u32(central, offset);
        central += name;
    }
    unsigned long at = out.size();
    out += central;
    u32(out, 0x06054b50);
    u16(out, 0), u16(out, 0), u16(out, unsigned(entries.size())), u16(out, unsigned(entries.size()));
    u32(out, central.size()), u32(out, at), u16(out, 0);
    return out;
}

std::string gzipOf(const std::string &text, int level) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY); // 16: the gzip wrapper
    // deflate is called once, so the whole stream has to fit here; the spare bytes hold the gzip
    // header and trailer (18 bytes) even when the text is empty.
    std::string out(text.size() + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace qpt
