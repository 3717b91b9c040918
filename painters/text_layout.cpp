// Text layout of the text field: word wrapping and scrolling.
#include "painters/text_field.h"

#include "graphics/fonts.h"

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool breaksAfter(char c) { return c == '-' || c == '+' || c == '*' || c == '/' || c == '\\'; }

// Byte length of the first n characters of s.
size_t bytesOf(std::string_view s, int n) {
    size_t i = 0;
    while (i < s.size() && n > 0) {
        ++i;
        while (i < s.size() && isContinuation(static_cast<unsigned char>(s[i]))) ++i;
        --n;
    }
    return i;
}

// The next hard line of text from *pos: it ends at "\n", "\r\n", "\r" or backslash 'n'.
// *pos moves past the line end; *hadEnd tells whether one was there.
std::string_view hardLine(std::string_view text, size_t *pos, bool *hadEnd) {
    const size_t start = *pos;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        size_t endLen = 0;
        if (c == '\n') endLen = 1;
        else if (c == '\r') endLen = i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
        else if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'n') endLen = 2;
        if (endLen) {
            *pos = i + endLen;
            *hadEnd = true;
            return text.substr(start, i - start);
        }
    }
    *pos = text.size();
    *hadEnd = false;
    return text.substr(start);
}

// Where the first line of seg ends (bytes) and where the next one starts, for width.
void breakLine(std::string_view seg, int width, size_t *lineEnd, size_t *next) {
    const std::string copy(seg);
    int count = 0;
    GW_measureText(copy.c_str(), width, &count);
    const size_t fit = bytesOf(seg, count);
    if (fit >= seg.size()) {
        *lineEnd = *next = seg.size();
        return;
    }
    size_t best = 0, bestNext = 0;
    for (size_t i = 1; i <= fit; ++i) {
        if (isBlank(seg[i])) {
            if (isBlank(seg[i - 1])) continue; // a run of blanks breaks at its first
            best = i;
            bestNext = i;
            while (bestNext < seg.size() && isBlank(seg[bestNext])) ++bestNext;
        } else if (i < fit && breaksAfter(seg[i])) {
            best = bestNext = i + 1;
        }
    }
    if (best == 0) {
        // No break point: cut the word before the character that does not fit (at least one
        // character per line, so that a very narrow box still makes progress).
        best = bestNext = fit ? fit : bytesOf(seg, 1);
    }
    *lineEnd = best;
    *next = bestNext;
}

} // namespace

int TF_wrapText(char *out, int size, const char *text, int width) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    if (!text) return 0;
    std::string result;
    int lines = 0;
    const std::string_view all(text);
    size_t pos = 0;
    bool hadEnd = true;
    while (hadEnd) {
        std::string_view seg = hardLine(all, &pos, &hadEnd);
        do {
            size_t lineEnd, next;
            breakLine(seg, width, &lineEnd, &next);
            if (lines++) result += '\n';
            result.append(seg.substr(0, lineEnd));
            seg.remove_prefix(next);
        } while (!seg.empty());
        if (hadEnd && pos >= all.size()) { // a line end at the very end leaves an empty last line
            result += '\n';
            ++lines;
            break;
        }
    }
    // Bounded copy that never ends inside a UTF-8 sequence.
    size_t n = std::min(result.size(), static_cast<size_t>(size - 1));
    while (n > 0 && n < result.size() && isContinuation(static_cast<unsigned char>(result[n]))) --n;
    std::memcpy(out, result.data(), n);
    out[n] = 0;
    return lines;
}

std::unique_ptr<char[]> TF_newWrappedText(const char *text, int width) {
    if (!text || width < GW_textWidth("@%", 0x7FFFFFFF)) return nullptr;
    // Every break either replaces a character or adds one '\n' after at least one character
    // of the text, so twice the text's length always holds the result.
    const size_t size = 2 * std::strlen(text) + 2;
    std::unique_ptr<char[]> block(new char[size]);
    TF_wrapText(block.get(), static_cast<int>(size), text, width);
    return block;
}

int TF_scrollOffset(uint64_t *startMs, uint64_t nowMs, int length, int fit, int speed) {
    if (!startMs || speed <= 0) return 0;
    if (*startMs == 0 || nowMs < *startMs) {
        *startMs = nowMs;
        return 0;
    }
    const uint64_t elapsed = nowMs - *startMs;
    if (elapsed < 2000) return 0;
    const int64_t k = static_cast<int64_t>((elapsed - 2000) * static_cast<uint64_t>(speed) / 1000);
    if (length - k >= fit - 1) return static_cast<int>(k);
    const int held = length - fit + 1;
    // Once the end has stood for about two seconds, the next draw starts over.
    if (k - held >= 2 * static_cast<int64_t>(speed)) *startMs = 0;
    return held < 0 ? 0 : held;
}

int TF_utf8Length(const char *text) {
    int n = 0;
    if (text)
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
            if (!isContinuation(*p)) ++n;
    return n;
}

const char *TF_utf8Advance(const char *text, int n) {
    if (!text) return text;
    return text + bytesOf(text, n);
}

uint64_t TF_nowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}
