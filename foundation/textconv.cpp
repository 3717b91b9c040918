// Platform text conversion: UTF-8 <-> UTF-16 by hand, Windows-1252 and ISO 8859-1 by table,
// other code pages through iconv.
#include "foundation/textconv.h"
#include "foundation/log.h"

#include "foundation/strings.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80-0x9F. The five bytes Windows-1252 leaves undefined map to the C1
// controls of the same value, as the Windows conversion does, so that any byte text survives a
// round trip through UTF-16.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool isSurrogate(char32_t cp) {
    return cp >= 0xD800 && cp <= 0xDFFF;
}

// ---- UTF-8 and UTF-16 by hand ------------------------------------------------------------

// Decodes one character of UTF-8 at s[0..len) and returns the bytes it takes. An invalid or
// incomplete sequence gives U+FFFD and takes its longest valid beginning (at least one byte):
// overlong forms, surrogates and values above 0x10FFFF are invalid.
int decodeUtf8(const unsigned char *s, size_t len, char32_t &cp) {
    unsigned char b = s[0];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    int need;
    unsigned char lo = 0x80, hi = 0xBF; // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        cp = kReplacement;
        return 1;
    }
    int used = 1;
    for (int i = 0; i < need; i++, used++) {
        if (size_t(used) >= len) break;
        unsigned char c = s[used];
        if (i == 0 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) break;
        cp = (cp << 6) | (c & 0x3F);
        if (i == need - 1) return used + 1;
    }
    cp = kReplacement;
    return used;
}

// Decodes one character of UTF-16 at w[0..len); a lone surrogate gives U+FFFD.
int decodeUtf16(const char16_t *w, size_t len, char32_t &cp) {
    char16_t u = w[0];
    if (u >= 0xD800 && u <= 0xDBFF && len > 1 && w[1] >= 0xDC00 && w[1] <= 0xDFFF) {
        cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(w[1]) - 0xDC00);
        return 2;
    }
    cp = isSurrogate(u) ? kReplacement : u;
    return 1;
}

void appendUtf16(std::u16string &out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(char16_t(0xD800 + (cp >> 10)));
        out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(char16_t(cp));
    }
}

void utf8ToUtf16(std::u16string &out, const char *text, size_t len) {
    auto s = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < len;) {
        char32_t cp;
        i += size_t(decodeUtf8(s + i, len - i, cp));
        appendUtf16(out, cp);
    }
}

// UTF-8 of wide[0..len) into out[0..size), stopping before a character that would not fit and
// at a U+0000 (the output is a C string). A null out only counts. Returns the bytes written
// (or needed).
int utf16ToUtf8(char *out, int size, const char16_t *wide, size_t len) {
    int pos = 0;
    for (size_t i = 0; i < len;) {
        char32_t cp;
        i += size_t(decodeUtf16(wide + i, len - i, cp));
        if (cp == 0) break;
        char utf8[4];
        int n = STR_utf8Encode(cp, utf8);
        if (out != nullptr) {
            if (pos + n > size - 1) break;
            memcpy(out + pos, utf8, size_t(n));
        }
        pos += n;
    }
    if (out != nullptr) out[pos] = 0;
    return pos;
}

// ---- Code pages --------------------------------------------------------------------------

enum class Codec { Utf8, Cp1252, Latin1, Iconv, Unknown };

// Windows code page numbers whose iconv name is not simply "CP<n>". The UTF-16 and UTF-32 code
// pages are left out on purpose: their text cannot travel as NUL-terminated bytes.
struct NamedCodePage {
    int number;
    const char *name;
};
constexpr NamedCodePage kNamedCodePages[] = {
    {932, "CP932"},         {936, "GBK"},           {949, "UHC"},          {950, "BIG5"},
    {20127, "ASCII"},       {20866, "KOI8-R"},      {21866, "KOI8-U"},     {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},  {28598, "ISO-8859-8"},  {28599, "ISO-8859-9"}, {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"}, {50220, "ISO-2022-JP"}, {51932, "EUC-JP"},     {51949, "EUC-KR"},
    {54936, "GB18030"},     {65000, "UTF-7"},
};

// UTF-16 in the machine's own byte order, as char16_t holds it.
constexpr const char *kUtf16Native = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

void iconvName(int codePage, char *name, size_t size) {
    for (const NamedCodePage &n : kNamedCodePages) {
        if (n.number == codePage) {
            snprintf(name, size, "%s", n.name);
            return;
        }
    }
    snprintf(name, size, "CP%d", codePage);
}

// An iconv descriptor that closes itself.
class Iconv {
  public:
    Iconv(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

Codec codecFor(int codePage) {
    if (codePage == SYS_CP_ACP || codePage == 1252) return Codec::Cp1252;
    if (codePage == 28591) return Codec::Latin1;
    if (codePage == SYS_CP_UTF8) return Codec::Utf8;
    if (codePage < 0) return Codec::Unknown;
    char name[32];
    iconvName(codePage, name, sizeof name);
    Iconv probe(kUtf16Native, name);
    return probe.ok() ? Codec::Iconv : Codec::Unknown;
}

// Converts a code-page text to UTF-16 with iconv; bytes the code page does not define become
// U+FFFD and the conversion goes on after them.
void iconvToUtf16(std::u16string &out, const char *text, size_t len, int codePage) {
    char name[32];
    iconvName(codePage, name, sizeof name);
    Iconv cd(kUtf16Native, name);
    if (!cd.ok()) return;
    char *in = const_cast<char *>(text);
    size_t inLeft = len;
    char16_t chunk[256];
    while (inLeft > 0) {
        char *o = reinterpret_cast<char *>(chunk);
        size_t oLeft = sizeof chunk;
        size_t r = iconv(cd.get(), &in, &inLeft, &o, &oLeft);
        out.append(chunk, size_t(o - reinterpret_cast<char *>(chunk)) / sizeof(char16_t));
        if (r != size_t(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ (undefined byte) or EINVAL (text ends inside a character).
        out.push_back(char16_t(kReplacement));
        if (errno == EINVAL) break;
        in++;
        inLeft--;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr); // reset a shift state
    }
}

void toUtf16(std::u16string &out, const char *text, size_t len, Codec codec, int codePage) {
    auto s = reinterpret_cast<const unsigned char *>(text);
    switch (codec) {
    case Codec::Utf8:
        utf8ToUtf16(out, text, len);
        break;
    case Codec::Cp1252:
        for (size_t i = 0; i < len; i++)
            out.push_back(s[i] >= 0x80 && s[i] < 0xA0 ? kCp1252High[s[i] - 0x80] : s[i]);
        break;
    case Codec::Latin1:
        for (size_t i = 0; i < len; i++)
            out.push_back(s[i]);
        break;
    case Codec::Iconv:
        iconvToUtf16(out, text, len, codePage);
        break;
    case Codec::Unknown:
        break;
    }
}

int cp1252Byte(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return int(cp);
    for (int i = 0; i < 32; i++)
        if (kCp1252High[i] == cp) return 0x80 + i;
    return '?';
}

// UTF-16 to a code page into out[0..size), stopping before a character that would not fit.
// Characters the code page lacks become '?'. Returns the bytes written, -1 for an unknown code page.
int fromUtf16(char *out, int size, const char16_t *wide, size_t len, int codePage) {
    Codec codec = codecFor(codePage);
    if (codec == Codec::Unknown) return -1;
    if (codec == Codec::Utf8) return utf16ToUtf8(out, size, wide, len);
    int pos = 0;
    if (codec != Codec::Iconv) {
        for (size_t i = 0; i < len && pos < size - 1;) {
            char32_t cp;
            i += size_t(decodeUtf16(wide + i, len - i, cp));
            out[pos++] = char(codec == Codec::Cp1252 ? cp1252Byte(cp) : cp <= 0xFF ? int(cp) : '?');
        }
        out[pos] = 0;
        return pos;
    }
    char name[32];
    iconvName(codePage, name, sizeof name);
    Iconv cd(name, kUtf16Native);
    if (!cd.ok()) return -1;
    // Character by character, so that a character the code page lacks becomes '?' and a
    // multi-byte character that does not fit is left out whole.
    for (size_t i = 0; i < len;) {
        char32_t cp;
        size_t units = size_t(decodeUtf16(wide + i, len - i, cp));
        char16_t one[2];
        size_t n = 0;
        if (cp >= 0x10000) {
            one[n++] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
            one[n++] = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            one[n++] = char16_t(cp);
        }
        i += units;
        char bytes[16];
        char *in = reinterpret_cast<char *>(one);
        size_t inLeft = n * sizeof(char16_t);
        char *o = bytes;
        size_t oLeft = sizeof bytes;
        size_t r = iconv(cd.get(), &in, &inLeft, &o, &oLeft);
        if (r != size_t(-1)) r = iconv(cd.get(), nullptr, nullptr, &o, &oLeft); // close a shift sequence
        size_t got = size_t(o - bytes);
        if (r == size_t(-1)) {
            iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
            bytes[0] = '?';
            got = 1;
        }
        if (pos + int(got) > size - 1) break;
        memcpy(out + pos, bytes, got);
        pos += int(got);
    }
    out[pos] = 0;
    return pos;
}

} // namespace

// The UTF-8 text as UTF-16; invalid sequences become U+FFFD. Returns the units written.
int SYS_toWide(std::u16string &out, const char *utf8) {
    out.clear();
    if (utf8 == nullptr) return 0;
    utf8ToUtf16(out, utf8, strlen(utf8));
    return int(out.size());
}

// The text of a code page as UTF-16. A code page this system does not know is replaced, in the
// caller's variable too, by the system code page, so later calls do not try it again.
int SYS_toWideCP(std::u16string &out, const char *text, int *codePage) {
    out.clear();
    int cp = codePage != nullptr ? *codePage : SYS_CP_ACP;
    Codec codec = codecFor(cp);
    if (codec == Codec::Unknown) {
        LOG_printInt(1, "Error: Invalid parameter for code page code: %d\n", cp);
        cp = SYS_CP_ACP;
        codec = Codec::Cp1252;
        if (codePage != nullptr) *codePage = cp;
    }
    if (text == nullptr) return 0;
    toUtf16(out, text, strlen(text), codec, cp);
    return int(out.size());
}

int SYS_convertCodePage(char *out, const char *text, int size, int *codePage) {
    if (out == nullptr || size < 1) return 0;
    std::u16string wide;
    SYS_toWideCP(wide, text, codePage);
    return SYS_toNarrow(out, wide, size);
}

// The wide text as UTF-8 in out (size bytes), cut before a character that does not fit.
int SYS_toNarrow(char *out, const std::u16string &wide, int size) {
    if (out == nullptr || size < 1) return 0;
    return utf16ToUtf8(out, size, wide.data(), wide.size());
}

// The wide text as UTF-8 in a malloc'ed buffer that is allocated (at least 32 bytes) or grown
// to fit; the caller frees it. Returns the length, or -1 when memory runs out (the buffer and
// its capacity are then unchanged).
int SYS_toNarrowAlloc(char **buffer, int *capacity, const std::u16string &wide) {
    if (buffer == nullptr || capacity == nullptr) return -1;
    int need = utf16ToUtf8(nullptr, 0, wide.data(), wide.size()) + 1;
    if (*buffer == nullptr || *capacity < need) {
        int cap = need < 32 ? 32 : need;
        char *grown = static_cast<char *>(realloc(*buffer, size_t(cap)));
        if (grown == nullptr) return -1;
        *buffer = grown;
        *capacity = cap;
    }
    return utf16ToUtf8(*buffer, *capacity, wide.data(), wide.size());
}

int SYS_toAnsi(char *out, const std::u16string &wide, int size) {
    if (out == nullptr || size < 1) return 0;
    return fromUtf16(out, size, wide.data(), wide.size(), SYS_CP_ACP);
}

// The text of a code page into a UTF-16 buffer of wideSize units, cut before a character that
// does not fit and terminated. Returns out, or null for null pointers or an unknown code page.
char16_t *SYS_fromCodePage(char16_t *out, const char *text, int wideSize, int codePage) {
    if (out == nullptr || text == nullptr || wideSize < 1) return nullptr;
    out[0] = 0;
    Codec codec = codecFor(codePage);
    if (codec == Codec::Unknown) return nullptr;
    std::u16string wide;
    toUtf16(wide, text, strlen(text), codec, codePage);
    size_t n = wide.size() < size_t(wideSize - 1) ? wide.size() : size_t(wideSize - 1);
    if (n > 0 && n < wide.size() && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) n--; // keep pairs whole
    memcpy(out, wide.data(), n * sizeof(char16_t));
    out[n] = 0;
    return out;
}

// The NUL-terminated wide text into a code page in out (size bytes). Returns out, or null for
// null pointers or an unknown code page.
char *SYS_toCodePage(char *out, const char16_t *wide, int size, int codePage) {
    if (out == nullptr || wide == nullptr || size < 1) return nullptr;
    out[0] = 0;
    size_t len = std::char_traits<char16_t>::length(wide);
    return fromUtf16(out, size, wide, len, codePage) < 0 ? nullptr : out;
}

void SYS_logErrorText(const char *text) {
    std::string line = text ? text : "";
    if (line.size() >= 2 && line[line.size() - 2] == '\r') line.erase(line.size() - 2, 1);
    LOG_printStr(0, "Error: %s\n", line.c_str());
}
