// Character references (HTML and XML) and URL percent escapes, decoded in place.
#include "foundation/strings.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// One row of a reference table. The HTML table and the short XML table share this type, so a
// lookup in either gives a code point that goes to the same UTF-8 encoder.
struct NamedEntity {
    const char *name; // without the closing ';'
    // Never 0 in either table, which lets the lookups use 0 for "no such name".
    uint32_t codePoint;
};

// The character entity references of HTML 4.01 plus "apos", sorted by name in ASCII order
// (upper-case names first). "lang" and "rang" map to the CJK angle brackets U+3008/U+3009.
constexpr NamedEntity kEntities[] = {
    {"AElig", 0x00C6},    {"Aacute", 0x00C1},  {"Acirc", 0x00C2},   {"Agrave", 0x00C0},  {"Alpha", 0x0391},
    {"Aring", 0x00C5},    {"Atilde", 0x00C3},  {"Auml", 0x00C4},    {"Beta", 0x0392},    {"Ccedil", 0x00C7},
    {"Chi", 0x03A7},      {"Dagger", 0x2021},  {"Delta", 0x0394},   {"ETH", 0x00D0},     {"Eacute", 0x00C9},
    {"Ecirc", 0x00CA},    {"Egrave", 0x00C8},  {"Epsilon", 0x0395}, {"Eta", 0x0397},     {"Euml", 0x00CB},
    {"Gamma", 0x0393},    {"Iacute", 0x00CD},  {"Icirc", 0x00CE},   {"Igrave", 0x00CC},  {"Iota", 0x0399},
    {"Iuml", 0x00CF},     {"Kappa", 0x039A},   {"Lambda", 0x039B},  {"Mu", 0x039C},      {"Ntilde", 0x00D1},
    {"Nu", 0x039D},       {"OElig", 0x0152},   {"Oacute", 0x00D3},  {"Ocirc", 0x00D4},   {"Ograve", 0x00D2},
    {"Omega", 0x03A9},    {"Omicron", 0x039F}, {"Oslash", 0x00D8},  {"Otilde", 0x00D5},  {"Ouml", 0x00D6},
    {"Phi", 0x03A6},      {"Pi", 0x03A0},      {"Prime", 0x2033},   {"Psi", 0x03A8},     {"Rho", 0x03A1},
    {"Scaron", 0x0160},   {"Sigma", 0x03A3},   {"THORN", 0x00DE},   {"Tau", 0x03A4},     {"Theta", 0x0398},
    {"Uacute", 0x00DA},   {"Ucirc", 0x00DB},   {"Ugrave", 0x00D9},  {"Upsilon", 0x03A5}, {"Uuml", 0x00DC},
    {"Xi", 0x039E},       {"Yacute", 0x00DD},  {"Yuml", 0x0178},    {"Zeta", 0x0396},    {"aacute", 0x00E1},
    {"acirc", 0x00E2},    {"acute", 0x00B4},   {"aelig", 0x00E6},   {"agrave", 0x00E0},  {"alefsym", 0x2135},
    {"alpha", 0x03B1},    {"amp", 0x0026},     {"and", 0x2227},     {"ang", 0x2220},     {"apos", 0x0027},
    {"aring", 0x00E5},    {"asymp", 0x2248},   {"atilde", 0x00E3},  {"auml", 0x00E4},    {"bdquo", 0x201E},
    {"beta", 0x03B2},     {"brvbar", 0x00A6},  {"bull", 0x2022},    {"cap", 0x2229},     {"ccedil", 0x00E7},
    {"cedil", 0x00B8},    {"cent", 0x00A2},    {"chi", 0x03C7},     {"circ", 0x02C6},    {"clubs", 0x2663},
    {"cong", 0x2245},     {"copy", 0x00A9},    {"crarr", 0x21B5},   {"cup", 0x222A},     {"curren", 0x00A4},
    {"dArr", 0x21D3},     {"dagger", 0x2020},  {"darr", 0x2193},    {"deg", 0x00B0},     {"delta", 0x03B4},
    {"diams", 0x2666},    {"divide", 0x00F7},  {"eacute", 0x00E9},  {"ecirc", 0x00EA},   {"egrave", 0x00E8},
    {"empty", 0x2205},    {"emsp", 0x2003},    {"ensp", 0x2002},    {"epsilon", 0x03B5}, {"equiv", 0x2261},
    {"eta", 0x03B7},      {"eth", 0x00F0},     {"euml", 0x00EB},    {"euro", 0x20AC},    {"exist", 0x2203},
    {"fnof", 0x0192},     {"forall", 0x2200},  {"frac12", 0x00BD},  {"frac14", 0x00BC},  {"frac34", 0x00BE},
    {"frasl", 0x2044},    {"gamma", 0x03B3},   {"ge", 0x2265},      {"gt", 0x003E},      {"hArr", 0x21D4},
    {"harr", 0x2194},     {"hearts", 0x2665},  {"hellip", 0x2026},  {"iacute", 0x00ED},  {"icirc", 0x00EE},
    {"iexcl", 0x00A1},    {"igrave", 0x00EC},  {"image", 0x2111},   {"infin", 0x221E},   {"int", 0x222B},
    {"iota", 0x03B9},     {"iquest", 0x00BF},  {"isin", 0x2208},    {"iuml", 0x00EF},    {"kappa", 0x03BA},
    {"lArr", 0x21D0},     {"lambda", 0x03BB},  {"lang", 0x3008},    {"laquo", 0x00AB},   {"larr", 0x2190},
    {"lceil", 0x2308},    {"ldquo", 0x201C},   {"le", 0x2264},      {"lfloor", 0x230A},  {"lowast", 0x2217},
    {"loz", 0x25CA},      {"lrm", 0x200E},     {"lsaquo", 0x2039},  {"lsquo", 0x2018},   {"lt", 0x003C},
    {"macr", 0x00AF},     {"mdash", 0x2014},   {"micro", 0x00B5},   {"middot", 0x00B7},  {"minus", 0x2212},
    {"mu", 0x03BC},       {"nabla", 0x2207},   {"nbsp", 0x00A0},    {"ndash", 0x2013},   {"ne", 0x2260},
    {"ni", 0x220B},       {"not", 0x00AC},     {"notin", 0x2209},   {"nsub", 0x2284},    {"ntilde", 0x00F1},
    {"nu", 0x03BD},       {"oacute", 0x00F3},  {"ocirc", 0x00F4},   {"oelig", 0x0153},   {"ograve", 0x00F2},
    {"oline", 0x203E},    {"omega", 0x03C9},   {"omicron", 0x03BF}, {"oplus", 0x2295},   {"or", 0x2228},
    {"ordf", 0x00AA},     {"ordm", 0x00BA},    {"oslash", 0x00F8},  {"otilde", 0x00F5},  {"otimes", 0x2297},
    {"ouml", 0x00F6},     {"para", 0x00B6},    {"part", 0x2202},    {"permil", 0x2030},  {"perp", 0x22A5},
    {"phi", 0x03C6},      {"pi", 0x03C0},      {"piv", 0x03D6},     {"plusmn", 0x00B1},  {"pound", 0x00A3},
    {"prime", 0x2032},    {"prod", 0x220F},    {"prop", 0x221D},    {"psi", 0x03C8},     {"quot", 0x0022},
    {"rArr", 0x21D2},     {"radic", 0x221A},   {"rang", 0x3009},    {"raquo", 0x00BB},   {"rarr", 0x2192},
    {"rceil", 0x2309},    {"rdquo", 0x201D},   {"real", 0x211C},    {"reg", 0x00AE},     {"rfloor", 0x230B},
    {"rho", 0x03C1},      {"rlm", 0x200F},     {"rsaquo", 0x203A},  {"rsquo", 0x2019},   {"sbquo", 0x201A},
    {"scaron", 0x0161},   {"sdot", 0x22C5},    {"sect", 0x00A7},    {"shy", 0x00AD},     {"sigma", 0x03C3},
    {"sigmaf", 0x03C2},   {"sim", 0x223C},     {"spades", 0x2660},  {"sub", 0x2282},     {"sube", 0x2286},
    {"sum", 0x2211},      {"sup", 0x2283},     {"sup1", 0x00B9},    {"sup2", 0x00B2},    {"sup3", 0x00B3},
    {"supe", 0x2287},     {"szlig", 0x00DF},   {"tau", 0x03C4},     {"there4", 0x2234},  {"theta", 0x03B8},
    {"thetasym", 0x03D1}, {"thinsp", 0x2009},  {"thorn", 0x00FE},   {"tilde", 0x02DC},   {"times", 0x00D7},
    {"trade", 0x2122},    {"uArr", 0x21D1},    {"uacute", 0x00FA},  {"uarr", 0x2191},    {"ucirc", 0x00FB},
    {"ugrave", 0x00F9},   {"uml", 0x00A8},     {"upsih", 0x03D2},   {"upsilon", 0x03C5}, {"uuml", 0x00FC},
    {"weierp", 0x2118},   {"xi", 0x03BE},      {"yacute", 0x00FD},  {"yen", 0x00A5},     {"yuml", 0x00FF},
    {"zeta", 0x03B6},     {"zwj", 0x200D},     {"zwnj", 0x200C},
};

// Repeats the size steps of STR_utf8Encode in a form the compile-time table check can use; the two
// must agree. U+20AC, for example, counts as 3 bytes.
constexpr int utf8Length(uint32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Checked by the compiler, so a badly placed or too short entry stops the build instead of
// breaking lookups or in-place decoding at run time.
constexpr bool entitiesSortedAndShort() {
    for (size_t i = 0; i < std::size(kEntities); i++) {
        std::string_view name(kEntities[i].name);
        // Strictly ascending order is what the binary search needs, and it also rules out a name
        // listed twice. The comparison is case-sensitive: "Dagger" and "dagger" are separate
        // entries.
        if (i > 0 && !(std::string_view(kEntities[i - 1].name) < name)) return false;
        // Decoding in place relies on "&name;" never being shorter than its UTF-8.
        if (int(name.size()) + 2 < utf8Length(kEntities[i].codePoint)) return false;
    }
    return true;
}
// Adding or removing an entry means changing this number too, so a row lost by accident does not
// go unnoticed.
static_assert(std::size(kEntities) == 253);
// Scanned from the front, so its order is free. It is outside the compile-time check, but each
// name yields a single byte and so fits in place of its reference.
constexpr NamedEntity kXmlEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
// The longest name of the table: a ';' further on ends no name.
constexpr long kMaxEntityName = [] {
    // Works out to 8, from "thetasym"; a longer name added to the table raises the limit by
    // itself.
    size_t n = 0;
    for (const NamedEntity &e : kEntities) n = std::max(n, std::string_view(e.name).size());
    return long(n);
}();
static_assert(entitiesSortedAndShort());

} // namespace

// Writes 1 to 4 bytes without a terminating zero and returns their number. With bmpOnly, 0 and
// values above 0xFFFF turn into '?'; without it, values above 0x10FFFF write nothing and return 0.
// Surrogates are encoded like other three-byte values, so a caller that must not emit them has to
// replace them first.
int STR_utf8Encode(uint32_t cp, char *out, int bmpOnly) {
    if (out == nullptr) return 0;
    if (bmpOnly && (cp == 0 || cp > 0xFFFF)) {
        out[0] = '?';
        return 1;
    }
    if (cp > 0x10FFFF) return 0;
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    // Example: U+20AC gives 0xE0|0x2, 0x80|0x02 and 0x80|0x2C, that is E2 82 AC.
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// Looks up the name at text (the characters after '&', ending at the first ';'). Returns its
// code point and sets nameLen to the name's length with its ';', or returns 0.
static uint32_t htmlCodePoint(std::string_view name) {
    auto it = std::lower_bound(
        std::begin(kEntities), std::end(kEntities), name,
        [](const NamedEntity &e, std::string_view n) { return std::string_view(e.name) < n; });
    // The search yields the first entry not less than the name, which may be a different one or
    // the end of the table, so equality has to be tested as well.
    return it != std::end(kEntities) && std::string_view(it->name) == name ? it->codePoint : 0;
}

// Expects zero-terminated text that starts after the '&'. For "amp;x" it returns 0x26 and sets
// nameLen to 4. On failure nameLen keeps its old value.
uint32_t STR_findEntity(const char *text, int *nameLen) {
    if (text == nullptr) return 0;
    const char *semi = strchr(text, ';');
    if (semi == nullptr) return 0;
    const uint32_t cp = htmlCodePoint(std::string_view(text, size_t(semi - text)));
    if (cp != 0 && nameLen != nullptr) *nameLen = int(semi - text) + 1;
    return cp;
}

// Returns the number of source characters used, with the bytes produced in outLen; 0 means that
// there is no reference here and the caller should keep the '&' as text. The two counts are
// separate because a reference can be consumed without producing a byte. A null end leaves the
// terminating zero as the only bound.
int STR_decodeReference(const char *amp, const char *end, unsigned flags, char out[4], int *outLen) {
    if (amp == nullptr || out == nullptr || outLen == nullptr) return 0;
    *outLen = 0;
    // The bound is tested before the character is read, so nothing at or beyond end is touched.
    auto more = [end](const char *p) { return (end == nullptr || p < end) && *p != 0; };
    if (!more(amp) || *amp != '&' || !more(amp + 1)) return 0;
    const char *p = amp + 1;
    if (*p != '#') {
        // The length limit keeps a lone '&' from scanning the rest of a long text. After 8
        // characters the scan stops, and the next one must be the ';'.
        const char *semi = p;
        while (more(semi) && *semi != ';' && semi - p < kMaxEntityName) semi++;
        if (!more(semi) || *semi != ';') return 0;
        const std::string_view name(p, size_t(semi - p));
        uint32_t cp = 0;
        // HTML names win when both flags are set. With neither, cp stays 0 and named references
        // remain as text, while numeric ones are still decoded.
        if (flags & STR_REF_HTML_NAMES) {
            cp = htmlCodePoint(name);
        } else if (flags & STR_REF_XML_NAMES) {
            for (const NamedEntity &e : kXmlEntities)
                if (name == e.name) cp = e.codePoint;
        }
        if (cp == 0) return 0;
        *outLen = STR_utf8Encode(cp, out);
        return int(semi + 1 - amp);
    }
    p++;
    // XML knows only the lower-case 'x'. In strict mode "&#X41;" is therefore read as decimal,
    // finds no digit and is refused below.
    const bool hex = more(p) && (*p == 'x' || (*p == 'X' && !(flags & STR_REF_XML_STRICT)));
    if (hex) p++;
    const char *digits = p;
    // Once cp exceeds 0x10FFFF further digits are skipped but not added. It peaks at 0x10FFFFF, so
    // a long run of digits cannot wrap round to a valid code point.
    uint32_t cp = 0;
    for (; more(p) && (hex ? STR_isHexDigit(*p) : STR_isDigit(*p)); p++)
        if (cp <= 0x10FFFF) cp = cp * (hex ? 16 : 10) + uint32_t(STR_hexDigitValue(*p)); // saturates
    // "&#;" and "&#x;" have no digits and stay as text.
    if (p == digits) return 0;
    // With the drop flag, the unended reference is consumed while outLen is still 0, so "&#65 x"
    // becomes " x". Without it the characters stay as they are.
    if (!more(p) || *p != ';') return flags & STR_REF_DROP_UNENDED ? int(p - amp) : 0;
    // The encoder puts '?' for 0 and for values above 0xFFFF, so in this mode a number that ends
    // in ';' is not refused: "&#128512;" gives '?'.
    if (flags & STR_REF_BMP) {
        *outLen = STR_utf8Encode(cp, out, 1);
    } else {
        // Refused numbers stay as text. Outside strict mode 0 is replaced below instead, and the
        // three bytes of U+FFFD still fit within the four characters of "&#0;".
        if (cp > 0x10FFFF || (cp == 0 && (flags & STR_REF_XML_STRICT))) return 0;
        // 0 and surrogates have no UTF-8 of their own: no NUL or invalid sequence enters the text.
        if (!(flags & STR_REF_XML_STRICT) && (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))) cp = 0xFFFD;
        *outLen = STR_utf8Encode(cp, out);
    }
    return int(p + 1 - amp);
}

// Reads at r and writes at w in the same buffer. This works because a reference is at least as
// long as its UTF-8, so w never overtakes r. Output is not scanned again: "&amp;lt;" becomes
// "&lt;", not "<". The closing zero may land at text[length], so the buffer needs length + 1
// bytes.
int STR_decodeReferences(char *text, int length, unsigned flags) {
    if (text == nullptr || length < 0) return 0;
    const char *end = text + length;
    char *w = text;
    for (const char *r = text; r < end;) {
        // Decoded bytes go through this small buffer, so the reference is read completely before
        // its place is overwritten.
        char utf8[4];
        int n = 0;
        int used = *r == '&' ? STR_decodeReference(r, end, flags, utf8, &n) : 0;
        // Tests the characters used, not the bytes produced: a dropped reference has n == 0 and
        // must still be skipped.
        if (used > 0) {
            std::memcpy(w, utf8, size_t(n));
            w += n;
            r += used;
        } else {
            *w++ = *r++;
        }
    }
    *w = 0;
    return int(w - text);
}

// Decodes the reference that starts at the '&' amp into out (at least 4 bytes). Returns the
// UTF-8 bytes written and sets refLen to the reference's length through its ';'; 0 when the
// text there is no reference.
int STR_decodeEntity(const char *amp, char *out, int *refLen) {
    int n = 0;
    // The drop flag is not passed, so a nonzero used comes with at least one byte in out. When
    // nothing is recognised, refLen is left alone.
    int used = STR_decodeReference(amp, nullptr, STR_REF_HTML_NAMES, out, &n);
    if (used == 0) return 0;
    if (refLen != nullptr) *refLen = used;
    return n;
}

// Replaces every recognised reference by its UTF-8, in place (never longer than the
// reference). Returns the new length.
int STR_decodeEntities(char *text) {
    return text == nullptr ? 0 : STR_decodeReferences(text, int(strlen(text)), STR_REF_HTML_NAMES);
}

// For a character that is no hex digit the low four bits serve as its value, so 'G' (0x47) gives
// 7. Lax decoding depends on this.
int URL_hexValue(int c) {
    if ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')) return STR_hexDigitValue(c);
    return c & 0x0F;
}

// Discards the result, so the caller does not learn of control characters or "%00"; the same
// pointer comes back, null included.
char *URL_decodePercent(char *text) {
    URL_percentDecode(text, URL_PCT_LAX);
    return text;
}

// Decodes in place, three characters shrinking to one. Returns the new length, or -1 when a zero
// escape was met or the result holds a control character; the text is decoded and terminated even
// then.
int URL_percentDecode(char *text, unsigned flags) {
    if (text == nullptr) return 0;
    const bool lax = flags & URL_PCT_LAX;
    bool bad = false;
    char *w = text;
    for (const char *r = text; *r;) {
        // r[1] is tested before r[2], so a "%" or "%4" at the end of the text is copied unchanged
        // without reading past the zero. Lax mode takes any two characters: "%G1" becomes 7*16+1 =
        // 0x71, 'q'.
        if (r[0] == '%' && (lax ? r[1] != 0 && r[2] != 0 : STR_isHexDigit(r[1]) && STR_isHexDigit(r[2]))) {
            const int v = URL_hexValue(static_cast<unsigned char>(r[1])) * 16 +
                          URL_hexValue(static_cast<unsigned char>(r[2]));
            if (v == 0) {
                // A NUL would end the text early.
                bad = true;
                // Lax mode keeps the three characters as they stand; otherwise the escape vanishes
                // from the text. The areas may overlap, hence memmove.
                if (lax) {
                    memmove(w, r, 3);
                    w += 3;
                }
            } else {
                *w++ = char(v);
            }
            r += 3;
            continue;
        }
        *w++ = *r == '+' && (flags & URL_PCT_SPACE_PLUS) ? ' ' : *r;
        r++;
    }
    *w = 0;
    // Runs over the finished text, so control characters that were there unescaped count as well
    // as decoded ones such as "%0A".
    for (const char *p = text; p < w; p++)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) bad = true;
    return bad ? -1 : int(w - text);
}

// Appends to out without clearing it; a null text adds nothing. With URL_PCT_UNRESERVED, set and
// the other class flags have no effect. Without it, a '%' is escaped only if set contains it, so
// existing escapes can pass through.
void URL_percentEncodeTo(std::string &out, const char *text, const char *set, unsigned flags) {
    const char *hex = flags & URL_PCT_UPPER ? "0123456789ABCDEF" : "0123456789abcdef";
    // Unsigned bytes keep the range tests right for 0x80 and above, and keep c >> 4 within the 16
    // hex digits.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : ""); *p; p++) {
        const unsigned char c = *p;
        bool escape;
        // Comes before the escape rules, so a space turns into '+' even when they would have made
        // it "%20".
        if (c == ' ' && (flags & URL_PCT_SPACE_PLUS)) {
            out += '+';
            continue;
        }
        if (flags & URL_PCT_UNRESERVED)
            escape = !(STR_isDigit(char(c)) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-' || c == '.' ||
                       c == '_' || c == '~');
        else
            escape = (c == ' ' && (flags & URL_PCT_SPACE)) || ((c < 0x20 || c == 0x7F) && (flags & URL_PCT_CONTROLS)) ||
                     (c >= 0x80 && (flags & URL_PCT_NON_ASCII)) || (set && strchr(set, c));
        // Works byte by byte, so a UTF-8 character becomes several escapes: C3 A9 gives "%C3%A9"
        // with upper-case digits.
        if (escape) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
}
