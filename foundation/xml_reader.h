// Streaming XML reader: one pass over a byte source, no tree. Element starts, element ends
// and text runs go to callbacks of the caller, which parse the attributes themselves (they
// get the raw text between '<' and '>'). Knows tags, text, CDATA, comments and processing
// instructions, and decodes UTF-8 and UTF-16 by byte-order mark; text without a mark is
// 8-bit and converted to UTF-8 through a code-page table. Used by the station list and the
// CODESYS and agent files. XML_escape and XML_unescape live here too.
//
// A reader is one caller-owned record: XR_init, fill the fields marked "caller", XR_run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct XR_Reader;
typedef void (*XR_Callback)(XR_Reader *reader, const char *text); // results are ignored
typedef int (*XR_Source)(XR_Reader *reader);                      // next byte 0..255, -1 at the end
// Converts an 8-bit text into UTF-8 (out of size bytes, terminated); the length.
typedef int (*XR_Convert)(char *out, const char *text, int size, const int32_t *codePage);

constexpr int XR_TAG_SIZE = 2048;
constexpr int XR_CONVERT_SIZE = 8192; // the reader's own buffer for converted 8-bit texts
constexpr int XR_MAX_DEPTH = 256;     // deeper nesting ends the run with XR_ERROR_DEPTH

constexpr int XR_ERROR_TAG = -9;    // a tag does not fit into the tag buffer
constexpr int XR_ERROR_DEPTH = -10; // elements nested deeper than XR_MAX_DEPTH

struct XR_Reader {
    void *source;              // caller: the byte source's own data (as a rule a stream)
    void *user;                // caller: free
    int32_t scopedWord;        // callbacks: saved when an element's content begins, restored at its end
    int32_t itemCount;         // callbacks: number of items read, as the caller counts them
    int32_t status;            // 0 running, 1 end of input (or undecodable byte), < 0 error
    int32_t encoding;          // -1 unknown, 0 8-bit, 1 UTF-8, 2 UTF-16 LE, 3 UTF-16 BE
    int32_t needsConversion;   // an 8-bit item holds a byte of 128 or more
    const int32_t *codePage;   // caller (may be null: the engine's table): 128 code points for 0x80-0xFF
    int32_t pushedBack;        // -1 when none
    int32_t depth;             // element nesting depth
    uint32_t textCapacity;     // caller: bytes of text
    char tag[XR_TAG_SIZE];     // the last tag read, without the angle brackets
    char *text;                // caller: buffer for text and CDATA content
    void *scopedPointer;       // caller: saved and restored with the element scope
    XR_Callback onStart;       // scoped; may be null
    XR_Callback onEnd;         // scoped; may be null
    XR_Callback onText;        // scoped; may be null
    XR_Source next;            // caller
    int32_t heldByte;          // the second byte read to test for a mark, -1 when none
    char converted[XR_CONVERT_SIZE]; // converted copy of an 8-bit item (never the text buffer)
    XR_Convert convert;        // caller (may be null: the code-page table as above): the conversion
};

void XR_init(XR_Reader *reader); // clears everything; pushed-back character and encoding -1
// Parses until the input ends or an error: 0 at the end of the input, else the negative status.
int XR_run(XR_Reader *reader);

// ---- Escaping: one rule for every writer of XML and HTML text ----------------------------------
// '&', '<' and '>' always become "&amp;", "&lt;" and "&gt;"; the flags add what a writer needs.
constexpr unsigned XML_ESC_QUOTE = 1;       // '"' -> "&quot;" (attribute values)
constexpr unsigned XML_ESC_APOS = 2;        // '\'' -> "&apos;"
constexpr unsigned XML_ESC_APOS_HTML = 4;   // '\'' -> "&#39;" (HTML has no "&apos;")
constexpr unsigned XML_ESC_CONTROLS = 8;    // control bytes but tab, and DEL -> "&#N;" (kept through a reader)
constexpr unsigned XML_ESC_CONTROL_BLANK = 16; // control bytes but tab, LF and CR -> ' ' (XML 1.0 refuses them)
constexpr unsigned XML_ESC_EDGE_BLANKS = 32;   // a blank first or last -> "&#32;" (a loader trims them)
// The flavours of the writers: stored files and agent files (XML_escape), settings files
// (XDOC_, with or without quotes), controller requests (CTL_xmlEscaped), the web server's XML
// replies (WEB_xmlEscape) and HTML pages (WEB_htmlEscape).
constexpr unsigned XML_ESC_FILE = XML_ESC_QUOTE | XML_ESC_APOS | XML_ESC_CONTROLS;
constexpr unsigned XML_ESC_SETTINGS_TEXT = XML_ESC_CONTROLS | XML_ESC_EDGE_BLANKS;
constexpr unsigned XML_ESC_SETTINGS_NAME = XML_ESC_SETTINGS_TEXT | XML_ESC_QUOTE | XML_ESC_APOS;
constexpr unsigned XML_ESC_REQUEST = XML_ESC_QUOTE | XML_ESC_APOS | XML_ESC_CONTROL_BLANK;
constexpr unsigned XML_ESC_REPLY = 0;
constexpr unsigned XML_ESC_HTML = XML_ESC_QUOTE | XML_ESC_APOS_HTML;
// The escaped form of one byte into piece (at most 7 bytes, not terminated); its length.
// first/last: the byte stands at an end of the text (for XML_ESC_EDGE_BLANKS).
int XML_escapeByte(unsigned char c, unsigned flags, bool first, bool last, char piece[8]);
void XML_escapeTo(std::string &out, std::string_view text, unsigned flags); // appends
// Appends text escaped (XML_ESC_FILE) to the terminated string in buffer (size bytes), writing
// while more than 8 bytes remain; always terminated.
void XML_escape(char *buffer, unsigned size, const char *text);
// Decodes the five named entities and numeric references in place (UTF-8 out); *length is
// in/out. Texts shorter than 4 bytes or without '&' are left alone.
void XML_unescape(char *text, unsigned *length);
