// Value operations of actions.
//
// Integers are read as the C library's "%lld" reads them (strtoll: a prefix, 0 when there is
// none, saturated when too large); unsigned values as strtoul with base 0 on a 32-bit long,
// so they wrap and print as 32-bit numbers; floating values as "%lf" (0 when unreadable).
// 64-bit arithmetic wraps instead of trapping: pages are outside input.
#include "engine/value_ops.h"

#include "foundation/datetime.h"
#include "foundation/digests.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "values/value_kinds.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

namespace {

constexpr int kMaxText = VOP_RESULT_SIZE - 1;

int64_t readI64(const char *s) {
    return s ? static_cast<int64_t>(std::strtoll(s, nullptr, 10)) : 0;
}

int32_t readI32(const char *s) {
    return s ? static_cast<int32_t>(std::atoi(s)) : 0;
}

// strtoul with base 0 as a 32-bit unsigned long reads it: a minus sign negates modulo
// 2^32, values beyond 32 bits saturate.
uint32_t readU32(const char *s) {
    if (!s) return 0;
    const char *p = s;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (*p == '+' || *p == '-') return 0; // a second sign: no number
    errno = 0;
    unsigned long long v = std::strtoull(p, nullptr, 0);
    if (errno == ERANGE || v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    uint32_t u = static_cast<uint32_t>(v);
    return negative ? static_cast<uint32_t>(0u - u) : u;
}

// "%lf": 1 with the number when the text begins with one.
bool readDouble(const char *s, double *out) {
    *out = 0;
    return s && std::sscanf(s, "%lf", out) == 1;
}

double numberOr0(const char *s) {
    double d;
    readDouble(s, &d);
    return d;
}

void printDouble(char *out, double v, bool trim = true) {
    std::snprintf(out, VOP_RESULT_SIZE, "%G", v);
    if (trim) FMT_trimExponent(out);
}

void printI64(char *out, int64_t v) {
    std::snprintf(out, VOP_RESULT_SIZE, "%lld", static_cast<long long>(v));
}

int debugLevel() {
    return QP_Settings.debug_level & 0xFF;
}

// Division by zero of "/" and "DIV": always with a high debug level, else with a dump for the
// object's first 20 repaints and one short line at the 20th.
// An operand's value as it may appear in the log: password entries never do.
const char *loggable(const VOP_Call *c, int index, const char *value) {
    if (c->secretMask & (1u << index)) return "***";
    return value ? value : "";
}

void logDivision(const VOP_Call *c, const char *longFormat, const char *shortLine, const char *b) {
    b = loggable(c, 1, b);
    if (debugLevel() >= 3) {
        LOG_printStr(1, longFormat, b ? b : "");
    } else if (c->repaintCount < 20) {
        LOG_printStr(1, longFormat, b ? b : "");
        if (c->dump) c->dump(c->dumpData);
    } else if (c->repaintCount == 20) {
        LOG_printStr(1, shortLine, nullptr);
    }
}

// Other operator errors: for the object's first 20 repaints (or always with a high debug
// level); the action is dumped beside them while the debug level is below 3.
bool mayLogError(const VOP_Call *c) {
    return c->repaintCount < 20 || debugLevel() >= 3;
}
void dumpIfQuiet(const VOP_Call *c) {
    if (debugLevel() < 3 && c->dump) c->dump(c->dumpData);
}

// ---- UTF-8 characters ------------------------------------------------------------------------

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

int utf8Length(const char *s) {
    int n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; ++p)
        if (!isContinuation(*p)) ++n;
    return n;
}

// Byte offset of character index (the end of the text when index equals the count); -1 past it.
int utf8Offset(const char *s, int index) {
    if (index < 0) return -1;
    int n = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    int i = 0;
    for (; p[i]; ++i) {
        if (isContinuation(p[i])) continue;
        if (n == index) return i;
        ++n;
    }
    return n == index ? i : -1;
}

// Bytes of the character at byte offset i.
int utf8CharBytes(const char *s, int i) {
    int len = 1;
    while (s[i + len] && isContinuation(static_cast<unsigned char>(s[i + len]))) ++len;
    return len;
}

uint32_t utf8Decode(const char *s, int i, int len) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s + i);
    if (len == 1) return p[0];
    uint32_t cp = p[0] & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (p[k] & 0x3F);
    return cp;
}

// ---- Operators -------------------------------------------------------------------------------

struct Ops {
    const VOP_Call *c;
    const char *a, *b, *cc; // A, B, C (null when missing)
    char *out;
};

// Appends n bytes when they fit within the 255 characters; false when they do not.
bool put(char *out, int *len, const char *bytes, int n) {
    if (*len + n > kMaxText) return false;
    std::memcpy(out + *len, bytes, static_cast<size_t>(n));
    *len += n;
    out[*len] = 0;
    return true;
}

void opSubstring(const Ops &o) {
    int n = utf8Length(o.a);
    int start = o.b ? std::atoi(o.b) : 0;
    if (start < 0) start = 0;
    if (start > n) start = n;
    int end = n;
    if (o.cc) {
        int e = std::atoi(o.cc);
        if (e >= 0 && e <= n) end = e;
    }
    if (end < start) end = start;
    int count = end - start;
    if (count < 1 || count > kMaxText) return;
    int from = utf8Offset(o.a, start), to = utf8Offset(o.a, end);
    int bytes = STR_utf8FitLength(o.a + from, to - from, kMaxText);
    std::memcpy(o.out, o.a + from, static_cast<size_t>(bytes));
    o.out[bytes] = 0;
}

void opReplace(const Ops &o) {
    long limit = -1;
    if (o.c->extraCount >= 4) limit = readI32(o.c->extra[3]);
    std::string_view a(o.a), from(o.b);
    const char *to = o.cc;
    int toLen = static_cast<int>(std::strlen(to));
    int len = 0;
    size_t i = 0;
    long done = 0;
    while (i < a.size()) {
        // An empty search text matches nowhere: it would replace without end.
        if (!from.empty() && (limit < 0 || done < limit) && a.compare(i, from.size(), from) == 0) {
            if (!put(o.out, &len, to, toLen)) return;
            i += from.size();
            ++done;
            continue;
        }
        int n = utf8CharBytes(o.a, static_cast<int>(i));
        if (!put(o.out, &len, o.a + i, n)) return;
        i += static_cast<size_t>(n);
    }
}

// "%%" is one percent sign; "%k%" (k at most 9 digits) or "%" with one digit is extra operand
// k's value (dropped when empty); other placeholders stay as written.
// Appends what fits of n bytes within the 255 characters, never half a character; false when
// the bytes were cut (the result is then full).
bool putCut(char *out, int *len, const char *bytes, int n) {
    if (put(out, len, bytes, n)) return true;
    int fit = STR_utf8FitLength(bytes, n, kMaxText - *len);
    put(out, len, bytes, fit);
    return false;
}

// The result is cut at 255 bytes wherever that falls, inside a substituted value too.
void opPrintf(const Ops &o) {
    const char *t = o.a;
    int len = 0;
    while (*t) {
        if (t[0] == '%' && t[1] == '%') {
            if (!put(o.out, &len, "%", 1)) return;
            t += 2;
            continue;
        }
        if (t[0] == '%' && t[1] >= '0' && t[1] <= '9') {
            int digits = 0;
            while (t[1 + digits] >= '0' && t[1 + digits] <= '9') ++digits;
            int placeLen;
            long k;
            if (digits <= 9 && t[1 + digits] == '%') {
                k = std::strtol(t + 1, nullptr, 10);
                placeLen = digits + 2;
            } else {
                k = t[1] - '0';
                placeLen = 2;
            }
            if (k >= 1 && k < o.c->extraCount) {
                const char *v = o.c->extra[k];
                if (v && *v && !putCut(o.out, &len, v, static_cast<int>(std::strlen(v)))) return;
            } else if (!putCut(o.out, &len, t, placeLen)) {
                return;
            }
            t += placeLen;
            continue;
        }
        if (!put(o.out, &len, t, 1)) return;
        ++t;
    }
}

// C of "UTS2TXT" and "TXT2UTS": "localtime" and "gmt" switch the time zone for the call, any
// other text is a number of seconds. Returns that number (0 for the two words).
int64_t applyZoneArgument(const char *c) {
    if (!c) return 0;
    if (std::strcmp(c, "localtime") == 0) {
        DT_setTimeZoneFlag(1);
        return 0;
    }
    if (std::strcmp(c, "gmt") == 0) {
        DT_setTimeZoneFlag(0);
        return 0;
    }
    return readI64(c);
}

void opUts2Txt(const Ops &o) {
    int saved = DT_timeZoneFlag();
    int64_t seconds = readI64(o.a) + applyZoneArgument(o.cc);
    int format = o.b && *o.b ? readI32(o.b) : DT_defaultFormat();
    struct tm t;
    if (DT_breakDown(seconds, &t)) DT_format(o.out, VOP_RESULT_SIZE, &t, format);
    if (o.cc) DT_setTimeZoneFlag(saved);
}

void opTxt2Uts(const Ops &o) {
    int saved = DT_timeZoneFlag();
    int64_t shift = applyZoneArgument(o.cc);
    int format = o.b && *o.b ? readI32(o.b) : DT_defaultFormat();
    struct tm t {};
    t.tm_mday = 1;
    if (DT_parse(&t, o.a, format)) {
        // Local time: the C library knows whether daylight saving applies on that day (taking
        // it as always on would give winter times an hour early).
        t.tm_isdst = DT_timeZoneFlag() ? -1 : 0;
        printI64(o.out, DT_mktime(&t) - shift);
    }
    if (o.cc) DT_setTimeZoneFlag(saved);
}

void opBase64Hex(const Ops &o) {
    size_t n = std::strlen(o.a);
    std::vector<unsigned char> bytes(n / 2 + 1);
    int count = n % 2 == 0 ? STR_hexToBytes(bytes.data(), o.a) : -1;
    if (count < 0) {
        if (mayLogError(o.c)) LOG_error(0, "OP(BASE64HENC): Invalid input !", nullptr);
        return;
    }
    B64_encode(o.out, kMaxText, bytes.data(), static_cast<size_t>(count));
    o.out[kMaxText] = 0;
}

void opSha256(const Ops &o, bool base64) {
    uint8_t digest[32];
    SHA256_digest(o.a, std::strlen(o.a), digest);
    int take = 32;
    if (o.b && o.b[0] >= '0' && o.b[0] <= '9' && (base64 || !o.c->bIsDestination)) {
        int want = std::atoi(o.b);
        if (want < 32) take = want;
    }
    if (base64) {
        B64_encode(o.out, kMaxText, digest, static_cast<size_t>(take));
        o.out[kMaxText] = 0;
        return;
    }
    STR_bytesToHex(o.out, digest, take, 1);
}

void opCase(const Ops &o, bool upper) {
    STR_copy(o.out, o.a, VOP_RESULT_SIZE);
    if (upper) STR_toUpper(o.out);
    else STR_toLower(o.out);
}

using MathFn = double (*)(double);
struct MathOp {
    const char *name;
    MathFn fn;
};
const MathOp kMath[] = {
    {"SIN", [](double x) { return std::sin(x); }},   {"COS", [](double x) { return std::cos(x); }},
    {"TAN", [](double x) { return std::tan(x); }},   {"ASIN", [](double x) { return std::asin(x); }},
    {"ACOS", [](double x) { return std::acos(x); }}, {"TANH", [](double x) { return std::tanh(x); }},
    {"COSH", [](double x) { return std::cosh(x); }}, {"SINH", [](double x) { return std::sinh(x); }},
    {"SQRT", [](double x) { return std::sqrt(x); }}, {"EXP", [](double x) { return std::exp(x); }},
    {"LOG", [](double x) { return std::log(x); }},   {"LOG10", [](double x) { return std::log10(x); }},
};

// The single-character operators on numbers. Returns false for an unknown operator.
bool singleCharOp(const Ops &o, char op) {
    double a = numberOr0(o.a), b = numberOr0(o.b);
    switch (op) {
    case '+': printDouble(o.out, a + b); return true;
    case '-': printDouble(o.out, a - b); return true;
    case '*': printDouble(o.out, a * b); return true;
    case '/':
        if (b == 0) {
            logDivision(o.c, "OP: division by 0, with argument \"%s\"\n", "OP: division by 0, ...\n", o.b);
            return true;
        }
        printDouble(o.out, a / b);
        return true;
    case '%': {
        int64_t x = readI64(o.a), y = readI64(o.b);
        if (y == 0) {
            if (mayLogError(o.c)) {
                LOG_printStr(1, "OP: Wrong argument \"%s\" in modulo!\n", loggable(o.c, 1, o.b));
                dumpIfQuiet(o.c);
            }
            return true;
        }
        printI64(o.out, y == -1 ? 0 : x % y); // INT64_MIN % -1 would trap
        return true;
    }
    default: return false;
    }
}

// Operators that need B. Returns 1 handled, 0 not one of them, -1 one of them without B.
int operatorWithB(const Ops &o, const char *op) {
    struct Named {
        const char *name;
        int kind;
    };
    enum { ADD, SUB, MULT, DIV, AND, NAND, OR, XOR, NOR, XNOR, LSL, LSR, ASR, GETINDEXOF, STREPLACE,
           UTS2TXT_CONV, TXT2UTS_CONV, POW };
    static const Named kNamed[] = {
        {"ADD", ADD},         {"SUB", SUB},         {"MULT", MULT},         {"DIV", DIV},
        {"AND", AND},         {"NAND", NAND},       {"OR", OR},             {"XOR", XOR},
        {"NOR", NOR},         {"XNOR", XNOR},       {"LSL", LSL},           {"ASL", LSL},
        {"LSR", LSR},         {"ASR", ASR},         {"GETINDEXOF", GETINDEXOF}, {"STREPLACE", STREPLACE},
        {"CONVERT_UTS2TXT", UTS2TXT_CONV}, {"CONVERT_TXT2UTS", TXT2UTS_CONV}, {"POW", POW},
    };
    int kind = -1;
    for (const Named &n : kNamed)
        if (std::strcmp(op, n.name) == 0) kind = n.kind;
    if (kind < 0) return 0;
    if (!o.b) return -1;
    if (kind == STREPLACE && !o.cc) return -1;

    int64_t x = readI64(o.a), y = readI64(o.b);
    uint64_t ux = static_cast<uint64_t>(x), uy = static_cast<uint64_t>(y);
    uint32_t u = readU32(o.a), v = readU32(o.b);
    char *out = o.out;
    switch (kind) {
    case ADD: printI64(out, static_cast<int64_t>(ux + uy)); break;
    case SUB: printI64(out, static_cast<int64_t>(ux - uy)); break;
    case MULT: printI64(out, static_cast<int64_t>(ux * uy)); break;
    case DIV:
        if (y == 0) {
            logDivision(o.c, "OP(DIV): division by 0, with argument \"%s\"\n", "OP(DIV): division by 0, ...\n",
                        o.b);
            break;
        }
        // INT64_MIN / -1 does not fit: it wraps to INT64_MIN like the other 64-bit operators.
        printI64(out, y == -1 ? static_cast<int64_t>(0 - ux) : x / y);
        break;
    case AND: std::snprintf(out, VOP_RESULT_SIZE, "%u", u & v); break;
    case NAND: std::snprintf(out, VOP_RESULT_SIZE, "%u", ~(u & v)); break;
    case OR: std::snprintf(out, VOP_RESULT_SIZE, "%u", u | v); break;
    case XOR: std::snprintf(out, VOP_RESULT_SIZE, "%u", u ^ v); break;
    case NOR: std::snprintf(out, VOP_RESULT_SIZE, "%u", ~(u | v)); break;
    case XNOR: std::snprintf(out, VOP_RESULT_SIZE, "%u", ~(u ^ v)); break;
    // A 32-bit long prints the shifted word signed.
    case LSL: std::snprintf(out, VOP_RESULT_SIZE, "%d", static_cast<int32_t>(u << (v & 31))); break;
    case LSR: std::snprintf(out, VOP_RESULT_SIZE, "%d", static_cast<int32_t>(u >> (v & 31))); break;
    case ASR: std::snprintf(out, VOP_RESULT_SIZE, "%d", static_cast<int32_t>(u) >> (v & 31)); break;
    case GETINDEXOF: {
        long from = o.cc ? std::atol(o.cc) : 0;
        long len = static_cast<long>(std::strlen(o.a));
        long at = -1;
        if (from >= 0 && from < len) {
            const char *hit = std::strstr(o.a + from, o.b);
            if (hit) at = hit - o.a;
        }
        std::snprintf(out, VOP_RESULT_SIZE, "%ld", at);
        break;
    }
    case STREPLACE: opReplace(o); break;
    case UTS2TXT_CONV: convertUTS2TXT(readI32(o.a), out, VOP_RESULT_SIZE, readI32(o.b)); break;
    case TXT2UTS_CONV: {
        int32_t error = 0;
        int64_t seconds = convertTXT2UTS(o.cc ? o.cc : "", readI32(o.b), readI64(o.a), &error);
        if (error) {
            LOG_error(0,
                      "OP(CONVERT_TXT2UTS): Problem while converting user input string to time stamp! (User "
                      "Input String '%s')\n",
                      loggable(o.c, 2, o.cc));
            STR_copy(out, o.a, VOP_RESULT_SIZE);
        } else {
            printI64(out, seconds);
        }
        break;
    }
    case POW: {
        double p, q;
        if (readDouble(o.a, &p) && readDouble(o.b, &q)) printDouble(out, std::pow(p, q));
        break;
    }
    }
    return 1;
}

// Operators that need only A. Returns false for an unknown name.
bool operatorA(const Ops &o, const char *op) {
    char *out = o.out;
    if (std::strcmp(op, "NOT") == 0) {
        std::snprintf(out, VOP_RESULT_SIZE, "%u", ~readU32(o.a));
    } else if (std::strcmp(op, "!") == 0) {
        STR_copy(out, readI32(o.a) == 0 ? "1" : "0", VOP_RESULT_SIZE);
    } else if (std::strcmp(op, "BSET") == 0) {
        std::snprintf(out, VOP_RESULT_SIZE, "%u", readU32(o.c->dstValue) | readU32(o.a));
    } else if (std::strcmp(op, "BCLR") == 0) {
        std::snprintf(out, VOP_RESULT_SIZE, "%u", readU32(o.c->dstValue) & ~readU32(o.a));
    } else if (std::strcmp(op, "ABS") == 0) {
        const char *p = o.a;
        while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
        if (*p == '+' || *p == '-') ++p;
        STR_copy(out, p, VOP_RESULT_SIZE);
        STR_trim(out);
    } else if (std::strcmp(op, "ABSI") == 0) {
        int64_t v = readI32(o.a);
        printI64(out, v < 0 ? -v : v);
    } else if (std::strcmp(op, "ABSF") == 0) {
        printDouble(out, std::fabs(numberOr0(o.a)), false);
    } else if (std::strcmp(op, "ROUND") == 0) {
        double d;
        // Beyond 64 bits there is no integer to print.
        if (readDouble(o.a, &d) && std::isfinite(d) && std::fabs(d) < 9.2e18) printI64(out, std::llround(d));
    } else if (std::strcmp(op, "STRLEN") == 0) {
        std::snprintf(out, VOP_RESULT_SIZE, "%d", utf8Length(o.a));
    } else if (std::strcmp(op, "GETCHAR2STR") == 0 || std::strcmp(op, "GETCHAR2INT") == 0) {
        int at = utf8Offset(o.a, o.b ? std::atoi(o.b) : 0);
        bool asInt = op[8] == 'I';
        if (at < 0 || !o.a[at]) {
            if (asInt) STR_copy(out, "0", VOP_RESULT_SIZE);
            return true;
        }
        int n = utf8CharBytes(o.a, at);
        if (asInt) {
            std::snprintf(out, VOP_RESULT_SIZE, "%u", utf8Decode(o.a, at, n));
        } else {
            std::memcpy(out, o.a + at, static_cast<size_t>(n));
            out[n] = 0;
        }
    } else if (std::strcmp(op, "WRITEINT2CHAR") == 0) {
        int n = STR_utf8Encode(readU32(o.a), out);
        out[n] = 0;
    } else if (std::strcmp(op, "SUBSTRING") == 0) {
        opSubstring(o);
    } else if (std::strcmp(op, "PRINTF") == 0) {
        opPrintf(o);
    } else if (std::strcmp(op, "UPPER_CASE") == 0 || std::strcmp(op, "LOWER_CASE") == 0) {
        opCase(o, op[0] == 'U');
    } else if (std::strcmp(op, "UTS2TXT") == 0) {
        opUts2Txt(o);
    } else if (std::strcmp(op, "TXT2UTS") == 0) {
        opTxt2Uts(o);
    } else if (std::strcmp(op, "BASE64ENC") == 0) {
        B64_encode(out, kMaxText, o.a, std::strlen(o.a));
        out[kMaxText] = 0;
    } else if (std::strcmp(op, "BASE64HENC") == 0) {
        opBase64Hex(o);
    } else if (std::strcmp(op, "BASE64DEC") == 0) {
        // Recognised, but there is no decoder: the destination gets the empty text.
    } else if (std::strcmp(op, "SHA256") == 0 || std::strcmp(op, "SHA256B64") == 0) {
        opSha256(o, op[6] == 'B');
    } else {
        for (const MathOp &m : kMath) {
            if (std::strcmp(op, m.name) != 0) continue;
            double d;
            if (readDouble(o.a, &d)) printDouble(out, m.fn(d));
            return true;
        }
        return false;
    }
    return true;
}

} // namespace

int VOP_operate(const VOP_Call *call, char *result) {
    if (result) result[0] = 0;
    if (!call || !result || !call->op || call->extraCount < 1 || !call->extra || !call->extra[0]) return 0;
    Ops o{call, call->extra[0], nullptr, nullptr, result};
    if (call->extraCount >= 2) o.b = call->extra[1];
    if (call->extraCount >= 3) o.cc = call->extra[2];

    const char *op = call->op;
    // Two integers make "+", "-" and "*" exact 64-bit operations.
    if (o.b && STR_isInteger(o.a) && STR_isInteger(o.b)) {
        if (std::strcmp(op, "+") == 0) op = "ADD";
        else if (std::strcmp(op, "-") == 0) op = "SUB";
        else if (std::strcmp(op, "*") == 0) op = "MULT";
    }
    if (op[0] && !op[1] && op[0] != '!') {
        if (std::strchr("+-*/%", op[0]) == nullptr) return 0;
        if (!o.b) return 0;
        return singleCharOp(o, op[0]) ? 1 : 0;
    }
    int withB = operatorWithB(o, op);
    if (withB != 0) return withB > 0 ? 1 : 0;
    return operatorA(o, op) ? 1 : 0;
}

void convertUTS2TXT(int64_t seconds, char *buffer, int size, int format) {
    if (!buffer || size < 1) return;
    time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    if (!gmtime_r(&t, &tm)) return;
    int d = tm.tm_mday, m = tm.tm_mon + 1, y = tm.tm_year + 1900, y2 = y % 100;
    size_t n = static_cast<size_t>(size);
    switch (format) {
    case 0: std::snprintf(buffer, n, "%.2d.%.2d.%.2d", d, m, y2); break;
    case 1: std::snprintf(buffer, n, "%.2d.%.2d.%.2d %.2d:%.2d", d, m, y2, tm.tm_hour, tm.tm_min); break;
    case 2:
        std::snprintf(buffer, n, "%.2d.%.2d.%.2d %.2d:%.2d:%.2d", d, m, y2, tm.tm_hour, tm.tm_min, tm.tm_sec);
        break;
    case 3: std::snprintf(buffer, n, "%.2d.%.2d.%.2d", d, m, y); break;
    case 4: std::snprintf(buffer, n, "%.2d.%.2d.%.2d %.2d:%.2d", d, m, y, tm.tm_hour, tm.tm_min); break;
    case 5:
        std::snprintf(buffer, n, "%.2d.%.2d.%.2d %.2d:%.2d:%.2d", d, m, y, tm.tm_hour, tm.tm_min, tm.tm_sec);
        break;
    case 6: std::snprintf(buffer, n, "%.2d:%.2d", tm.tm_hour, tm.tm_min); break;
    default: std::snprintf(buffer, n, "%.2d:%.2d:%.2d", tm.tm_hour, tm.tm_min, tm.tm_sec); break;
    }
}

int64_t convertTXT2UTS(const char *text, int format, int64_t defaultSeconds, int32_t *error) {
    int32_t scratch;
    if (!error) error = &scratch;
    *error = 0;
    time_t t = static_cast<time_t>(defaultSeconds);
    struct tm def;
    if (!gmtime_r(&t, &def)) {
        *error = 1;
        return defaultSeconds;
    }
    int day = def.tm_mday, month = def.tm_mon + 1, year = def.tm_year + 1900;
    int hour = def.tm_hour, minute = def.tm_min, second = def.tm_sec;
    if (!text) text = "";
    int want, got;
    switch (format) {
    case 0: case 3: want = 3; got = std::sscanf(text, "%d.%d.%d", &day, &month, &year); break;
    case 1: case 4: want = 5; got = std::sscanf(text, "%d.%d.%d %d:%d", &day, &month, &year, &hour, &minute); break;
    case 2: case 5:
        want = 6;
        got = std::sscanf(text, "%d.%d.%d %d:%d:%d", &day, &month, &year, &hour, &minute, &second);
        break;
    case 6: want = 2; got = std::sscanf(text, "%d:%d", &hour, &minute); break;
    case 7: want = 3; got = std::sscanf(text, "%d:%d:%d", &hour, &minute, &second); break;
    default:
        LOG_errorInt(0, "convertTXT2UTS invalid format (formatIdx: '%i')!\n", format);
        *error = 1;
        return defaultSeconds;
    }
    if (got != want) {
        *error = 1;
        return defaultSeconds;
    }
    if (format <= 2) year = (def.tm_year + 1900) / 100 * 100 + year % 100;
    if (month < 1 || month > 12) {
        LOG_errorInt(0, "convertTXT2UTS invalid month ('%i')!\n", month);
        *error = 1;
        return defaultSeconds;
    }
    // Years past 2038 never fit; the bounds also keep the sums inside 64 bits.
    if (year > 2100 || day < -100000 || day > 100000) return defaultSeconds;
    int64_t days = 0;
    for (int y = 1970; y < year; ++y) days += DT_isLeapYear(y) ? 366 : 365;
    static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 1; m < month; ++m) days += kMonthDays[m - 1] + (m == 2 && DT_isLeapYear(year) ? 1 : 0);
    days += day - 1;
    int64_t seconds = days * 86400 + static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
    if (seconds < 0 || seconds > INT32_MAX) return defaultSeconds;
    return seconds;
}
