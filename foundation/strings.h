// Strings and number text: the bounded text functions every module uses.
//
// Values travel as text in fixed-size buffers. A size passed with a buffer
// includes the terminating zero; bounded functions never write past it and cut
// the text. Characters are bytes; case rules are those of the C locale (only
// A-Z and a-z change case). Nothing here allocates.
// Declared elsewhere too: FMT_ also in foundation/datetime.h, values/value_kinds.h; SRC_ also in
// engine/colour_texts.h, engine/operands.h; URL_ also in comm/http_target.h, engine/engine.h,
// engine/operands.h, engine/urls.h, engine/view_addresses.h.
#pragma once

#include <cstdint>
#include <string>

// ---- Copying and editing (in place on the caller's buffer) -------------------------------
char *STR_copy(char *dst, const char *src, int size); // bounded copy, always terminated; returns dst
// Bounded copy cut at a UTF-8 character boundary; bytes copied.
int STR_copyUtf8(char *dst, const char *src, int size);
// Longest prefix of src[0..len) of at most room bytes ending on a character boundary.
int STR_utf8FitLength(const char *src, int len, int room);
// Index of the first byte of the character that ends at pos (pos itself when it is 0), and
// the index just after the character that starts at pos (pos at the end): caret steps that
// never split a UTF-8 sequence.
int STR_utf8PrevStart(const char *s, int pos);
int STR_utf8NextEnd(const char *s, int pos);
int STR_isUtf8(const char *s, int len); // 1 when s[0..len) is well-formed UTF-8 (no stray or cut sequence)
char *STR_append(char *dst, const char *src, int size); // dst, or null when cut (or bad arguments)
char *STR_prependChar(char c, char *s);                 // inserts c in front; caller's buffer must have room
char *STR_prepend(const char *prefix, char *s); // inserts prefix in front; caller's buffer must have room
int STR_replaceChar(char *s, char oldChar, char newChar); // count replaced
// 1, or 0 when absent / would not fit.
int STR_replace(char *buf, const char *oldText, const char *newText, int size);
int STR_replaceExt(char *name, const char *ext); // 'x.bmp' + '.png' -> 'x.png'
char *STR_trim(char *s);                         // white space off both ends; returns s
char *STR_squeezeBlanks(char *s);                // from the first blank on, drops blanks and white space
char *STR_toLower(char *s);                      // C-locale case change in place; returns s
char *STR_toUpper(char *s);
// Clears a secret (a password, a key) in a way the compiler keeps even when the buffer is
// never read again: a plain memset before it goes out of scope may be dropped.
void STR_wipe(void *secret, size_t size);

// ---- Comparing (null-safe: a null argument never matches unless stated) ------------------
int STR_equal(const char *a, const char *b);         // 1 when both non-null and equal
int STR_equalNoCase(const char *a, const char *b);   // the same ignoring case
int STR_equalN(const char *a, const char *b, int n); // first n characters equal
int STR_equalNNoCase(const char *a, const char *b, int n);
int STR_startsWith(const char *prefix, const char *s); // 1 when s is not null and begins with prefix
int STR_startsWithNoCase(const char *prefix, const char *s);
int STR_charEqual(char a, char b);
int STR_charEqualNoCase(char a, char b);
const char *STR_endsWithBy(const char *s, const char *suffix, int (*eq)(char, char));
// The suffix inside s, or null (empty gives null).
const char *STR_endsWith(const char *s, const char *suffix);
const char *STR_endsWithNoCase(const char *s, const char *suffix);
const char *STR_findNoCase(const char *s, const char *text); // first place of text ignoring case, or null
int STR_indexAfter(const char *s, const char *text);         // index just after text in s, or -1
int STR_less(const char *a, const char *b);                  // signed-byte order; null sorts first
int STR_greater(const char *a, const char *b);

// Writable forms for callers that edit the text found.
inline char *STR_endsWith(char *s, const char *suffix) {
    return const_cast<char *>(STR_endsWith(const_cast<const char *>(s), suffix));
}
inline char *STR_endsWithNoCase(char *s, const char *suffix) {
    return const_cast<char *>(STR_endsWithNoCase(const_cast<const char *>(s), suffix));
}
inline char *STR_findNoCase(char *s, const char *text) {
    return const_cast<char *>(STR_findNoCase(const_cast<const char *>(s), text));
}

// ---- Character classes ------------------------------------------------------------------
// Those of the C locale whatever the host's locale: a byte above 127 is never a digit or a
// space. White space is isspace's: blank, \t, \n, \v, \f and \r.
constexpr bool STR_isDigit(int c) { return c >= '0' && c <= '9'; }
constexpr bool STR_isHexDigit(int c) { return STR_isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
constexpr bool STR_isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// ---- Number text -----------------------------------------------------------------------
int STR_isDigits(const char *s);           // non-empty, only 0-9
int STR_isInteger(const char *s);          // optional sign, then digits
int STR_parseInt(const char *s, int *out); // strict "%d"; 1, or 0 with out untouched
// A version "major.minor" as controllers and servers send it: white space, digits, '.' and digits
// (no sign); what follows is not read. 1 with both parts, 0 (parts untouched) when the text does
// not read so or a part exceeds STR_VERSION_PART_MAX, so that major × 256 + minor always fits. With
// minorOptional a bare "major" reads as minor 0.
constexpr int STR_VERSION_PART_MAX = 65535;
int STR_parseVersion(const char *text, int *major, int *minor, int minorOptional);
// Strict syntax; errno 22 bad text, 34 range.
double STR_strtod(const char *s, const char **end, int setErrno);
int STR_toDouble(double *out, const char *s); // 0, 22 (bad text) or 34 (out of range)
int STR_scanDouble(const char *s, double *out); // sscanf "%lf": 1 read into out, 0 not; numbers kept by text
int STR_hexDigitValue(int c);                 // 0-15 for a hex digit (either case), else 0
// Byte count, -1 for odd length or bad pair; null bytes only counts.
int STR_hexToBytes(unsigned char *bytes, const char *hex);
// Hex pairs, upper case unless lowerCase, terminated; text needs 2*count+1.
char *STR_bytesToHex(char *text, const unsigned char *bytes, int count, int lowerCase = 0);
// Bytes converted; zeroes digits/2 first.
int STR_hexPairsToBytes(unsigned char *bytes, const char *hex, int digits);

// ---- Display formats -------------------------------------------------------------------
// Page objects show values with printf-style display formats that come from pages. The
// format text is never handed to printf: it is parsed here and a format is built from the
// parsed flags, width, precision and length, with an argument of the matching type.
constexpr int FMT_REDUCED_SIZE = 8; // room for a reduced format such as "%I64d"
constexpr int FMT_MAX_FIELD = 255;  // larger widths and precisions are cut to this

// Conversion character of the first conversion, or 0 ("n" and "p" never count).
int FMT_findConversion(const char *format, int allowT);
// The '%' of the first usable conversion; reduced gets "%", its length modifier and the
// conversion normalised ("f", "d", "i", "c" or "s"), specLen its length as written.
const char *FMT_parseConversion(const char *format, char *reduced, int *specLen);
// The format with its first conversion applied to the value text, bounded by size; 1 when a
// conversion was applied. Output and value may overlap.
int FMT_applyFormat(char *out, int size, const char *format, const char *value);

// ---- References ------------------------------------------------------------------------
// The one UTF-8 encoder: bytes written (1-4; 0 above U+10FFFF), not terminated. bmpOnly is the
// rule of texts kept in 16-bit characters (code-page tables, settings files, controllers' XML,
// the web server): code point 0 and anything above U+FFFF become '?'.
int STR_utf8Encode(uint32_t codePoint, char *out, int bmpOnly = 0);
uint32_t STR_findEntity(const char *name, int *nameLen); // code point of the name at text (up to ';'), or 0
// One reference at '&' (HTML names): UTF-8 bytes written, 0 if none.
int STR_decodeEntity(const char *amp, char *out, int *refLen);
int STR_decodeEntities(char *text);  // in place; new length

// The one decoder of character references ("&name;", "&#65;", "&#x41;"), with what each reader
// needs. Without STR_REF_BMP or STR_REF_XML_STRICT a reference to 0 or a surrogate gives U+FFFD.
constexpr unsigned STR_REF_XML_NAMES = 1;     // the five of XML: amp lt gt quot apos
constexpr unsigned STR_REF_HTML_NAMES = 2;    // the 253 HTML names of entities.cpp
constexpr unsigned STR_REF_BMP = 4;           // 0 and code points above U+FFFF become '?'
constexpr unsigned STR_REF_XML_STRICT = 8;    // XML's own rule: "&#x" only, a reference to 0 is none
constexpr unsigned STR_REF_DROP_UNENDED = 16; // "&#" and digits not closed by ';' are dropped
// The reference at amp (end: the text's end, or null for its terminating zero): the characters it
// spans, its UTF-8 (0 to 4 bytes) in out and *outLen; 0 when there is none (the '&' is text).
int STR_decodeReference(const char *amp, const char *end, unsigned flags, char out[4], int *outLen);
// Every reference of text[0..length) decoded in place (never longer), terminated; the new length.
int STR_decodeReferences(char *text, int length, unsigned flags);
int URL_hexValue(int c);             // hex digit value; other characters give their low 4 bits
char *URL_decodePercent(char *text); // in place, URL_PCT_LAX; returns text

// ---- Percent escapes: one encoder and one decoder for every caller ----------------------------
// Encoding: the bytes of a caller's set and those the flags name become '%' and two hex digits.
constexpr unsigned URL_PCT_SPACE_PLUS = 1; // a blank becomes '+' (form values)
constexpr unsigned URL_PCT_SPACE = 2;      // a blank is escaped
constexpr unsigned URL_PCT_CONTROLS = 4;   // bytes below 0x20 and DEL
constexpr unsigned URL_PCT_NON_ASCII = 8;  // bytes from 0x80 (with URL_PCT_CONTROLS: all outside 32..126)
constexpr unsigned URL_PCT_UPPER = 16;     // upper-case hex digits (else lower case, as controllers get them)
constexpr unsigned URL_PCT_UNRESERVED = 32; // every byte but A-Z a-z 0-9 - . _ ~ (RFC 3986 query values)
void URL_percentEncodeTo(std::string &out, const char *text, const char *set, unsigned flags); // appends
// Decoding in place: "%" and two hex digits become their byte; an escaped NUL is dropped. With
// URL_PCT_LAX (the engine's links) any two characters count (a non-hex digit gives its low 4 bits)
// and an escape giving 0 stays as written; with URL_PCT_SPACE_PLUS a '+' becomes a blank. The new
// length, or -1 when an escaped NUL was met or the text now holds a control byte (the web server
// refuses such a name).
constexpr unsigned URL_PCT_LAX = 64;
int URL_percentDecode(char *text, unsigned flags);

// ---- Log helpers -----------------------------------------------------------------------
const char *SRC_kindName(int kind); // name of a value-source kind; other numbers as "%d" (per-thread buffer)
