// Placeholders in texts.
#include "values/placeholders.h"

#include "foundation/charsets.h"

#include "foundation/strings.h"
#include "values/containers.h"
#include "values/keypad.h"
#include "values/process_points.h"
#include "values/value_access.h"
#include "values/links.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kMaxText = 255; // every step works on texts cut to this
constexpr int kRingSize = 10;
constexpr int kMaxReplacements = 256; // more than a 255-character text can hold

// Results of one step kind. Each thread has its own rings: the host's thread resolves
// names too (through its value calls), and must not overwrite the engine thread's results.
struct Ring {
    char text[kRingSize][kMaxText + 1];
    int next = 0;
    const char *keep(const std::string &s) {
        char *slot = text[next];
        next = (next + 1) % kRingSize;
        STR_copy(slot, s.c_str(), sizeof text[0]);
        return slot;
    }
};

enum StepKind { kHtml, kCo, kCop, kPpo, kCsv, kStepKinds };
thread_local Ring t_rings[kStepKinds];

typedef void (*Lookup)(const std::string &name, char *out); // out: 256 bytes

bool isOperator(char c) {
    return c == '%' || c == '*' || c == '+' || c == '-' || c == '/';
}

int clampInt(long long v) {
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

// A value as a decimal integer; texts that are no number count as 0.
long long integerOf(const char *text) {
    return clampInt(std::strtoll(text, nullptr, 10));
}

// n op v for a leading operation; v op n for a trailing one.
long long apply(long long n, char op, long long v, bool trailing) {
    long long a = trailing ? v : n;
    long long b = trailing ? n : v;
    switch (op) {
    case '+':
        return clampInt(a + b);
    case '-':
        return clampInt(a - b);
    case '*':
        return clampInt(a * b); // both within int: the product fits in 64 bits
    case '/':
        return b == 0 ? a : clampInt(a / b);
    case '%':
        return b == 0 ? a : a % b;
    default:
        return v;
    }
}

// ---- Look-ups ------------------------------------------------------------------------------------

// Passwords never go into a text: the authentication page's password, the keypad's input while
// it edits a password, and every container a password entry wrote.
bool secretContainer(const std::string &name) {
    if (name == "QP_AUTH.pass") return true;
    if ((name == "_KEYPAD" || name == "_KEYPADORG") && KP_isSecret()) return true;
    return CO_isSecret(name.c_str()) != 0;
}

void lookupContainer(const std::string &name, char *out) {
    if (secretContainer(name)) {
        out[0] = 0;
        return;
    }
    CO_readValue(name.c_str(), out);
}

void lookupProcessValue(const std::string &name, char *out) {
    PPO_dialogHook(name.c_str(), out);
}

// The language text of that name into out (256 bytes).
bool languageText(const char *name, char *out) {
    return LR_getText(name, out, 256) != 0;
}

void lookupHtml(const std::string &name, char *out) {
    const char *resolved = PH_resolve(name.c_str());
    std::string key = resolved ? resolved : name;
    if (languageText(key.c_str(), out)) return;
    if (const char *param = VL_links()->startPageParam(key.c_str())) {
        STR_copy(out, param, 256);
        return;
    }
    STR_copy(out, key.c_str(), 256);
}

void lookupCsv(const std::string &name, char *out) {
    if (!languageText(name.c_str(), out)) STR_copy(out, name.c_str(), 256);
}

// ---- One placeholder ----------------------------------------------------------------------------

// Position of the first marker followed by prefix, or npos.
size_t findOpening(const std::string &text, char marker, const char *prefix) {
    size_t len = std::strlen(prefix);
    for (size_t i = text.find(marker); i != std::string::npos; i = text.find(marker, i + 1)) {
        if (text.compare(i + 1, len, prefix) == 0) return i;
    }
    return std::string::npos;
}

struct Placeholder {
    size_t open;      // the opening marker
    size_t nameStart; // after the prefix
    std::string name;
    size_t after; // first character after the closing marker (text length without one)
};

Placeholder locate(const std::string &text, size_t open, const char *prefix, char marker) {
    Placeholder p;
    p.open = open;
    p.nameStart = open + 1 + std::strlen(prefix);
    const char *start = text.c_str() + p.nameStart;
    const char *close = PH_findClose(start, marker);
    if (close) {
        p.name.assign(start, static_cast<size_t>(close - start));
        p.after = p.nameStart + p.name.size() + 1;
    } else {
        p.name = start;
        p.after = text.size();
    }
    return p;
}

// A number with an operator directly in front of position pos (the operator at pos - 1):
// the operator, the number, and where the number starts. signNeedsNonDigit: a '-' in front
// of the digits is a sign only when no digit stands before it.
struct Leading {
    bool present = false;
    char op = 0;
    long long number = 0;
    size_t start = 0;
};

Leading leadingBefore(const std::string &text, size_t pos, bool signNeedsNonDigit) {
    Leading l;
    if (pos < 2 || !isOperator(text[pos - 1]) || !STR_isDigit(text[pos - 2])) return l;
    size_t start = pos - 2;
    while (start > 0 && STR_isDigit(text[start - 1]))
        start--;
    size_t digitsStart = start;
    bool negative = false;
    if (start > 0 && text[start - 1] == '-' &&
        (!signNeedsNonDigit || start < 2 || !STR_isDigit(text[start - 2]))) {
        negative = true;
        start--;
    }
    long long n =
        clampInt(std::strtoll(text.substr(digitsStart, pos - 1 - digitsStart).c_str(), nullptr, 10));
    l.present = true;
    l.op = text[pos - 1];
    l.number = negative ? -n : n;
    l.start = start;
    return l;
}

std::string cut(std::string s) {
    if (s.size() > kMaxText) s.resize(kMaxText);
    return s;
}

void replacePlain(std::string &text, size_t open, const char *prefix, char marker, Lookup lookup) {
    Placeholder p = locate(text, open, prefix, marker);
    char value[256] = "";
    lookup(p.name, value);
    text = cut(text.substr(0, p.open) + value + text.substr(p.after));
}

void replaceOffset(std::string &text, size_t open, const char *prefix, char marker, Lookup lookup) {
    Placeholder p = locate(text, open, prefix, marker);
    char value[256] = "";
    lookup(p.name, value);
    long long v = integerOf(value);
    Leading l = leadingBefore(text, p.open, false);
    size_t start = p.open;
    if (l.present) {
        v = apply(l.number, l.op, v, false);
        start = l.start;
    }
    char number[32];
    std::snprintf(number, sizeof number, "%d", clampInt(v));
    text = cut(text.substr(0, start) + number + text.substr(p.after));
}

bool isLiteralNumber(const std::string &name) {
    size_t i = name[0] == '+' || name[0] == '-' ? 1 : 0;
    if (i >= name.size()) return false;
    for (; i < name.size(); i++)
        if (!STR_isDigit(name[i])) return false;
    return true;
}

void replaceArithmetic(std::string &text, size_t open, char marker) {
    Placeholder p = locate(text, open, "COP_", marker);
    Leading one = leadingBefore(text, p.open, true);
    Leading two;
    if (one.present) two = leadingBefore(text, one.start, true);

    bool trailing = false;
    char trailingOp = 0;
    long long trailingNumber = 0;
    size_t end = p.after;
    if (p.after < text.size() && isOperator(text[p.after]) && p.after + 1 < text.size() &&
        STR_isDigit(text[p.after + 1])) {
        trailing = true;
        trailingOp = text[p.after];
        size_t digits = p.after + 1;
        end = digits;
        while (end < text.size() && STR_isDigit(text[end]))
            end++;
        trailingNumber = clampInt(std::strtoll(text.substr(digits, end - digits).c_str(), nullptr, 10));
    }

    long long v;
    if (isLiteralNumber(p.name)) {
        v = integerOf(p.name.c_str());
    } else {
        char value[256] = "";
        lookupContainer(p.name, value);
        v = integerOf(value);
    }
    if (trailing) v = apply(trailingNumber, trailingOp, v, true);
    size_t start = p.open;
    if (one.present) {
        v = apply(one.number, one.op, v, false);
        start = one.start;
    }
    if (two.present) {
        v = apply(two.number, two.op, v, false);
        start = two.start;
    }
    char number[32];
    std::snprintf(number, sizeof number, "%d", clampInt(v));
    text = cut(text.substr(0, start) + number + text.substr(end));
}

// ---- Steps -------------------------------------------------------------------------------------

// Every plain placeholder, then every offset placeholder, from the left. A step that finds
// nothing returns its input pointer. A value may hold the placeholder that produced it
// (a container holding "#CO_x#" for x): the replacements of one step are bounded so that
// such a text ends instead of growing its loop forever.
const char *stepPair(const char *input, char marker, const char *plain, const char *offset, Lookup lookup,
                     StepKind kind) {
    if (!input || !std::strchr(input, marker)) return input;
    std::string text = input;
    bool replaced = false;
    for (const char *prefix : {plain, offset}) {
        for (int round = 0; round < kMaxReplacements; round++) {
            size_t open = findOpening(text, marker, prefix);
            if (open == std::string::npos) break;
            if (!replaced) {
                replaced = true;
                text = cut(text);
                open = findOpening(text, marker, prefix); // the cut may have taken it
                if (open == std::string::npos) break;
            }
            if (prefix == plain)
                replacePlain(text, open, prefix, marker, lookup);
            else
                replaceOffset(text, open, prefix, marker, lookup);
        }
    }
    return replaced ? t_rings[kind].keep(text) : input;
}

const char *stepArithmetic(const char *input, char marker) {
    if (!input || !std::strchr(input, marker)) return input;
    std::string text = input;
    if (findOpening(text, marker, "COP_") == std::string::npos) return input;
    text = cut(text);
    for (int round = 0; round < kMaxReplacements; round++) {
        size_t open = findOpening(text, marker, "COP_");
        if (open == std::string::npos) break;
        replaceArithmetic(text, open, marker);
    }
    return t_rings[kCop].keep(text);
}

bool hasMarker(const char *text) {
    return text && std::strpbrk(text, "@#$") != nullptr;
}

} // namespace

const char *PH_findClose(const char *name, char marker) {
    if (!name) return nullptr;
    const char *p = *name ? name + 1 : name;
    for (;;) {
        const char *q = std::strchr(p, marker);
        if (!q) return nullptr;
        if (std::strncmp(q, "@GV.", 4) == 0) { // a global-variable path: part of the name
            p = q + 4;
            continue;
        }
        return q;
    }
}

const char *PH_resolve(const char *text) {
    if (!hasMarker(text)) return text;
    const char *t = text;
    for (char marker : {'#', '@'}) {
        t = stepPair(t, marker, "HTML_", "HTMLOFFSET_", lookupHtml, kHtml);
        t = stepPair(t, marker, "CO_", "COFF_", lookupContainer, kCo);
        t = stepArithmetic(t, marker);
    }
    return stepPair(t, '$', "CSV_", "CSVFF_", lookupCsv, kCsv);
}

const char *PH_resolvePpo(const char *text) {
    if (!hasMarker(text)) return text;
    const char *t = text;
    for (char marker : {'#', '@'})
        t = stepPair(t, marker, "PPO_", "PPOFF_", lookupProcessValue, kPpo);
    return stepPair(t, '$', "CSV_", "CSVFF_", lookupCsv, kCsv);
}

const char *PH_resolveAll(const char *text) {
    if (!hasMarker(text)) return text;
    if (std::strstr(text, "@PPO_") || std::strstr(text, "@PPOFF_") || std::strstr(text, "#PPO_") ||
        std::strstr(text, "#PPOFF_")) {
        if (!PPO_valuesValid()) return nullptr;
        return PH_resolve(PH_resolvePpo(text));
    }
    return PH_resolve(text);
}

int PH_scan(const char *text, const char *prefix, void (*callback)(const char *name, int length)) {
    if (!text || !prefix || !*prefix) return 0;
    size_t prefixLen = std::strlen(prefix);
    int count = 0;
    for (const char *p = std::strstr(text, prefix); p; p = std::strstr(p, prefix)) {
        const char *name = p + prefixLen;
        const char *close = PH_findClose(name, prefix[0]);
        if (callback) callback(name, close ? static_cast<int>(close - name) : 0);
        count++;
        if (!close) break;
        p = close + 1;
    }
    return count;
}
