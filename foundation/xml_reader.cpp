// Streaming XML reader, XML_escape and XML_unescape.
#include "foundation/xml_reader.h"

#include "foundation/charsets.h"
#include "foundation/log.h"
#include "foundation/strings.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

enum class Token { Text, Cdata, Start, Empty, End, None };

// ---- Characters ---------------------------------------------------------------------------------
// Ends the run as at the end of the input: status 1, and every later read gives -1.
int endInput(XR_Reader *r) {
    if (r->status == 0) r->status = 1;
    return -1;
}

int rawByte(XR_Reader *r) {
    if (r->heldByte >= 0) {
        int held = r->heldByte;
        r->heldByte = -1;
        return held;
    }
    int c = r->next ? r->next(r) : -1;
    return c < 0 || c > 255 ? -1 : c;
}

// The encoding is decided by the first bytes of a run: a byte-order mark is consumed, any
// other first byte is the first character of 8-bit text.
int detectEncoding(XR_Reader *r) {
    int first = rawByte(r);
    if (first < 0) return endInput(r);
    if (first != 0xEF && first != 0xFE && first != 0xFF) {
        r->encoding = 0;
        return first;
    }
    int second = rawByte(r);
    if (first == 0xFF && second == 0xFE) {
        r->encoding = 2;
        return -2;
    }
    if (first == 0xFE && second == 0xFF) {
        r->encoding = 3;
        return -2;
    }
    if (first == 0xEF && second == 0xBB) {
        int third = rawByte(r);
        r->encoding = third == 0xBF ? 1 : 0;
        if (third == 0xBF) return -2;
        return first; // EF BB and a third byte that is no mark: both dropped
    }
    r->encoding = 0;
    r->heldByte = second; // -1 when the input ended: nothing to read again
    return first;
}

int readChar(XR_Reader *r) {
    if (r->pushedBack >= 0) {
        int c = r->pushedBack;
        r->pushedBack = -1;
        return c;
    }
    if (r->status != 0) return -1;
    if (r->encoding < 0) {
        int c = detectEncoding(r);
        if (c != -2) return c; // a character (or the end): -2 means a mark was consumed
    }
    if (r->encoding == 0) {
        int c = rawByte(r);
        return c < 0 ? endInput(r) : c;
    }
    if (r->encoding == 1) {
        int c = rawByte(r);
        if (c < 0) return endInput(r);
        if (c < 0x80) return c;
        int more, value;
        if ((c & 0xE0) == 0xC0) more = 1, value = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) more = 2, value = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) more = 3, value = c & 0x07;
        else return endInput(r); // a continuation byte where a lead is expected, or 11111xxx
        for (int i = 0; i < more; ++i) {
            int b = rawByte(r);
            if (b < 0) return endInput(r);
            value = value << 6 | (b & 0x3F);
        }
        return value;
    }
    int a = rawByte(r);
    if (a < 0) return endInput(r);
    int b = rawByte(r);
    if (b < 0) return endInput(r);
    return r->encoding == 2 ? (b << 8 | a) : (a << 8 | b); // surrogates stay apart
}

void pushBack(XR_Reader *r, int c) {
    if (c >= 0) r->pushedBack = c;
}

// Stores one character at buffer[*used] (capacity bytes in all, one kept for the NUL);
// 0 when it does not fit.
int storeChar(XR_Reader *r, char *buffer, unsigned capacity, unsigned *used, int c) {
    char bytes[4];
    int n;
    if (r->encoding == 0) {
        bytes[0] = static_cast<char>(c);
        n = 1;
        if (c >= 128) r->needsConversion = 1;
    } else {
        n = STR_utf8Encode(static_cast<unsigned>(c) & 0xFFFF, bytes); // above U+FFFF only the low 16 bits
    }
    if (*used + n + 1 > capacity) return 0;
    std::memcpy(buffer + *used, bytes, n);
    *used += n;
    buffer[*used] = 0;
    return 1;
}

// The text a callback gets: an 8-bit item with high bytes converted into the reader's own
// buffer, anything else unchanged.
const char *converted(XR_Reader *r, const char *text) {
    if (!r->needsConversion) return text;
    r->needsConversion = 0;
    if (!*text) return text;
    if (r->convert) r->convert(r->converted, text, XR_CONVERT_SIZE, r->codePage);
    else if (r->codePage) CS_convertByTable(r->converted, text, XR_CONVERT_SIZE, r->codePage);
    else CS_toUtf8(r->converted, text, XR_CONVERT_SIZE);
    r->converted[XR_CONVERT_SIZE - 1] = 0;
    return r->converted;
}

bool isBlank(int c) { return c >= 0 && c < 256 && std::isspace(c); }

// Skips up to and including the next '>'.
void skipPast(XR_Reader *r, int stop) {
    int c;
    while ((c = readChar(r)) >= 0 && c != stop) {
    }
}

// Skips up to and including "-->"; after a mismatch matching starts again with the next
// character, as the readers of these files always have.
void skipComment(XR_Reader *r) {
    static const char kEnd[] = "-->";
    int matched = 0, c;
    while (matched < 3 && (c = readChar(r)) >= 0) matched = c == kEnd[matched] ? matched + 1 : 0;
}

// Reads a tag's characters up to and including '>' into the tag buffer (the '>' becomes the
// NUL); the first character may be given. Returns the stored length, -1 on an error.
int readTag(XR_Reader *r, int first) {
    unsigned used = 0;
    r->tag[0] = 0;
    int c = first >= 0 ? first : readChar(r);
    while (c >= 0 && c != '>') {
        if (!storeChar(r, r->tag, XR_TAG_SIZE, &used, c)) {
            r->status = XR_ERROR_TAG;
            return -1;
        }
        c = readChar(r);
    }
    return static_cast<int>(used);
}

Token readToken(XR_Reader *r) {
    for (;;) {
        int c;
        do c = readChar(r);
        while (isBlank(c));
        if (c < 0) return Token::None;
        if (c != '<') {
            pushBack(r, c);
            return Token::Text;
        }
        c = readChar(r);
        if (c == '?') {
            skipPast(r, '>');
            continue;
        }
        if (c == '!') {
            static const char kCdata[] = "[CDATA[";
            int i = 0;
            while (i < 7 && (c = readChar(r)) == kCdata[i]) ++i;
            if (i == 7) return Token::Cdata;
            skipComment(r); // comments and document-type declarations
            continue;
        }
        if (c == '/') {
            if (readTag(r, -1) < 0) return Token::None;
            return Token::End;
        }
        if (c < 0) return Token::None;
        int length = readTag(r, c);
        if (length < 0) return Token::None;
        return length > 0 && r->tag[length - 1] == '/' ? Token::Empty : Token::Start;
    }
}

// Text up to the next '<' (pushed back); what does not fit is read and dropped.
void readText(XR_Reader *r) {
    unsigned used = 0, capacity = r->textCapacity;
    bool full = false;
    r->text[0] = 0;
    int c;
    while ((c = readChar(r)) >= 0 && c != '<')
        if (!full && !storeChar(r, r->text, capacity, &used, c)) full = true;
    if (full) LOG_error(0, "Content is too long in XML file for tag name\n '%s'", r->tag);
    pushBack(r, c);
    XML_unescape(r->text, &used);
}

// CDATA content up to "]]>". The end is found on the characters read, not on what was
// stored, so a section longer than the buffer still ends at its own "]]>".
void readCdata(XR_Reader *r) {
    unsigned used = 0, capacity = r->textCapacity;
    int last[3] = {-1, -1, -1};
    bool full = false;
    r->text[0] = 0;
    int c;
    while ((c = readChar(r)) >= 0) {
        if (!full && !storeChar(r, r->text, capacity, &used, c)) full = true;
        last[0] = last[1], last[1] = last[2], last[2] = c;
        if (last[0] == ']' && last[1] == ']' && last[2] == '>') break;
    }
    if (full) LOG_error(0, "Content is too long in XML file for tag name\n '%s'", r->tag);
    else if (c >= 0 && used >= 3) r->text[used -= 3] = 0; // cut "]]>"
    while ((c = readChar(r)) >= 0 && c != '<') {
    }
    pushBack(r, c);
    XML_unescape(r->text, &used);
}

void parseItem(XR_Reader *r) {
    Token token = readToken(r);
    switch (token) {
    case Token::None:
        return;
    case Token::Text:
    case Token::Cdata:
        if (!r->text || r->textCapacity == 0) { // no buffer: the content is skipped
            int c;
            while ((c = readChar(r)) >= 0 && c != '<') {
            }
            pushBack(r, c);
            r->needsConversion = 0;
            return;
        }
        if (token == Token::Text) readText(r);
        else readCdata(r);
        if (r->onText) r->onText(r, converted(r, r->text));
        r->needsConversion = 0;
        return;
    case Token::Start: {
        if (r->depth >= XR_MAX_DEPTH) {
            r->status = XR_ERROR_DEPTH;
            return;
        }
        const int depth = ++r->depth;
        const int32_t word = r->scopedWord;
        void *pointer = r->scopedPointer;
        XR_Callback start = r->onStart, end = r->onEnd, text = r->onText;
        r->needsConversion = 0;
        if (r->onStart) r->onStart(r, r->tag);
        while (r->status == 0 && r->depth >= depth) parseItem(r);
        r->scopedWord = word;
        r->scopedPointer = pointer;
        r->onStart = start, r->onEnd = end, r->onText = text;
        return;
    }
    case Token::End:
        if (r->onEnd) r->onEnd(r, r->tag);
        r->needsConversion = 0;
        --r->depth;
        return;
    case Token::Empty:
        ++r->depth;
        if (r->onStart) r->onStart(r, converted(r, r->tag));
        r->needsConversion = 0;
        if (r->onEnd) r->onEnd(r, r->tag);
        --r->depth;
        return;
    }
}

} // namespace

void XR_init(XR_Reader *reader) {
    if (!reader) return;
    std::memset(reader, 0, sizeof *reader);
    reader->pushedBack = -1;
    reader->heldByte = -1;
    reader->encoding = -1;
}

int XR_run(XR_Reader *reader) {
    if (!reader) return 0;
    reader->status = 0;
    while (reader->status == 0) parseItem(reader);
    return reader->status > 0 ? 0 : reader->status;
}

int XML_escapeByte(unsigned char c, unsigned flags, bool first, bool last, char piece[8]) {
    const char *named = nullptr;
    switch (c) {
    case '&': named = "&amp;"; break;
    case '<': named = "&lt;"; break;
    case '>': named = "&gt;"; break;
    case '"': named = flags & XML_ESC_QUOTE ? "&quot;" : nullptr; break;
    case '\'': named = flags & XML_ESC_APOS ? "&apos;" : flags & XML_ESC_APOS_HTML ? "&#39;" : nullptr; break;
    case ' ': named = flags & XML_ESC_EDGE_BLANKS && (first || last) ? "&#32;" : nullptr; break;
    default: break;
    }
    if (named) {
        const size_t n = std::strlen(named);
        std::memcpy(piece, named, n);
        return static_cast<int>(n);
    }
    const bool control = (c < 32 && c != '\t') || c == 127;
    if (control && (flags & XML_ESC_CONTROLS))
        return std::snprintf(piece, 8, "&#%hu;", static_cast<unsigned short>(c));
    if (c < 32 && c != '\t' && c != '\n' && c != '\r' && (flags & XML_ESC_CONTROL_BLANK)) c = ' ';
    piece[0] = static_cast<char>(c);
    return 1;
}

void XML_escapeTo(std::string &out, std::string_view text, unsigned flags) {
    char piece[8];
    for (size_t i = 0; i < text.size(); i++)
        out.append(piece, static_cast<size_t>(XML_escapeByte(static_cast<unsigned char>(text[i]), flags, i == 0,
                                                             i + 1 == text.size(), piece)));
}

void XML_escape(char *buffer, unsigned size, const char *text) {
    if (!buffer || size == 0) return;
    size_t at = strnlen(buffer, size);
    if (at >= size) at = size - 1;
    char *end = buffer + size;
    char *w = buffer + at;
    // No piece is longer than 7 bytes: each fits with its terminator while more than 8 remain.
    for (const unsigned char *s = reinterpret_cast<const unsigned char *>(text ? text : ""); *s && end - w > 8; ++s)
        w += XML_escapeByte(*s, XML_ESC_FILE, false, false, w);
    *w = 0;
}

void XML_unescape(char *text, unsigned *length) {
    if (!text || !length || *length < 4 || !std::memchr(text, '&', *length)) return;
    *length = unsigned(STR_decodeReferences(text, int(*length), STR_REF_XML_NAMES | STR_REF_BMP));
}
