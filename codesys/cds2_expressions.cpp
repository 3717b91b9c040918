// Operator table, operand counts and value kinds of CODESYS V2 expressions.
#include "codesys/cds2_expressions.h"

#include "foundation/log.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct OpEntry {
    const char *text;
    int code;
};

// Tested in this order with a prefix match: the two-character comparisons come before
// their one-character prefixes, and "XOR" before "XNOR" cannot clash.
constexpr OpEntry kComparisons[] = {
    {"=", CDS2_OP_EQ},  {"<>", CDS2_OP_NE}, {">=", CDS2_OP_GE}, {"&gt;=", CDS2_OP_GE},
    {"<=", CDS2_OP_LE}, {"<", CDS2_OP_LT},  {">", CDS2_OP_GT},  {"&gt;", CDS2_OP_GT},
};
constexpr OpEntry kNames[] = {
    {"AND", CDS2_OP_AND},   {"OR", CDS2_OP_OR},     {"XOR", CDS2_OP_XOR},     {"XNOR", CDS2_OP_XNOR},
    {"NAND", CDS2_OP_NAND}, {"NOR", CDS2_OP_NOR},   {"NOT", CDS2_OP_NOT},     {"MAX", CDS2_OP_MAX},
    {"MIN", CDS2_OP_MIN},   {"SEL", CDS2_OP_SEL},   {"LIMIT", CDS2_OP_LIMIT}, {"MUX", CDS2_OP_MUX},
    {"+", CDS2_OP_ARITH},   {"-", CDS2_OP_ARITH},   {"/", CDS2_OP_ARITH},     {"*", CDS2_OP_ARITH},
    {"%", CDS2_OP_ARITH},   {"SIN", CDS2_OP_FUNC},  {"COS", CDS2_OP_FUNC},    {"TAN", CDS2_OP_FUNC},
    {"ASIN", CDS2_OP_FUNC}, {"ACOS", CDS2_OP_FUNC}, {"ATAN", CDS2_OP_FUNC},
};

bool startsWith(const char *text, const char *prefix, bool noCase) {
    for (; *prefix; ++prefix, ++text) {
        if (*text == 0) return false;
        unsigned char a = (unsigned char)*text, b = (unsigned char)*prefix;
        if (noCase ? std::toupper(a) != std::toupper(b) : a != b) return false;
    }
    return true;
}

// Value kinds and symbol-table ranges (lower limit, upper limit) of the CODESYS type codes;
// codes not listed have neither. STRING (8) has its own range.
struct TypeKind {
    int code;
    const char *kind;
    const char *range;
};
constexpr TypeKind kTypeKinds[] = {
    {0, "int", "0;1;"},
    {1, "int", "-32768;32767;"},
    {2, "int", "0;255;"},
    {3, "int", "0;65535;"},
    {4, "long", "-2147483648;2147483647;"},
    {5, "long", "0;4294967295;"},
    {6, "float", " ; ;"},
    {7, "long", "0;4294967295;"},
    {8, "string", nullptr},
    {14, "int", "-128;127;"},
    {15, "int", "0;255;"},
    {16, "int", "0;65535;"},
    {17, "long", "0;4294967295;"},
    {18, "long", "0;4294967295;"},
    {19, "long", "0;4294967295;"},
    {20, "long", "0;4294967295;"},
};
constexpr int kTypeString = 8;

} // namespace

int CDS2_operatorCode(const char *text) {
    if (text == nullptr) return CDS2_OP_UNKNOWN;
    for (const OpEntry &e : kComparisons)
        if (startsWith(text, e.text, false)) return e.code;
    for (const OpEntry &e : kNames)
        if (startsWith(text, e.text, true)) return e.code;
    LOG_printStr(0, "Unknown op [%s]\n", text);
    return CDS2_OP_UNKNOWN;
}

int CDS2_operatorCount(const char *text) {
    const char *open = text ? std::strchr(text, '(') : nullptr;
    if (open == nullptr) return 2;
    char *end = nullptr;
    long n = std::strtol(open + 1, &end, 10);
    if (end == open + 1 || *end != ')' || n < 0 || n > 1000) return 2;
    return (int)n;
}

int CDS_mapEventKind(int tokenKind) {
    switch (tokenKind) {
    case CDS2_TOK_CONST:
    case CDS2_TOK_NEG_CONST:
        return 3;
    case CDS2_TOK_VAR:
    case CDS2_TOK_NEG_VAR:
        return 1;
    case CDS2_TOK_CONTAINER:
    case CDS2_TOK_NEG_CONTAINER:
        return 5;
    case CDS2_TOK_LANG:
        return 2;
    default:
        return tokenKind;
    }
}

int CDS2_isNegated(int tokenKind) {
    return tokenKind >= CDS2_TOK_NEG_CONST && tokenKind <= CDS2_TOK_NEG_CONTAINER;
}

int CDS2_actionCount(const CDS2_TokenList *list) {
    if (list == nullptr || list->count <= 0 || list->tokens == nullptr) return 0;
    if (list->count == 2 &&
        (list->tokens[0].kind == CDS2_TOK_NEG_CONST || list->tokens[0].kind == CDS2_TOK_NEG_VAR))
        return 2;
    int total = 0;
    for (int i = 0; i < list->count; ++i) {
        const CDS2_Token &t = list->tokens[i];
        if (t.kind != CDS2_TOK_OP) continue;
        int code = CDS2_operatorCode(t.text);
        int n = CDS2_operatorCount(t.text);
        switch (code) {
        case CDS2_OP_EQ:
        case CDS2_OP_NE:
        case CDS2_OP_GT:
        case CDS2_OP_GE:
        case CDS2_OP_LT:
        case CDS2_OP_LE:
        case CDS2_OP_SEL:
            total += 2;
            break;
        case CDS2_OP_ARITH:
            // The writer chains n operands pairwise: one operation per pair.
            total += n > 2 ? n - 1 : 1;
            break;
        case CDS2_OP_FUNC:
            total += 1;
            break;
        case CDS2_OP_NOT:
        case CDS2_OP_MAX:
        case CDS2_OP_MIN:
        case CDS2_OP_AND:
        case CDS2_OP_OR:
        case CDS2_OP_XOR:
        case CDS2_OP_XNOR:
        case CDS2_OP_NAND:
        case CDS2_OP_NOR:
            total += n > 1 ? 2 * n - 2 : 2;
            break;
        case CDS2_OP_LIMIT:
            total += 3;
            break;
        case CDS2_OP_MUX:
            total += n - 1 > 0 ? n - 1 : 0;
            break;
        default:
            break;
        }
    }
    return total;
}

void CDS2_typeRange(char *out, int typeCode, int size, int outSize) {
    if (out == nullptr || outSize <= 0) return;
    if (typeCode == kTypeString) {
        std::snprintf(out, (size_t)outSize, "0;%d;String; ", size - 1);
        return;
    }
    for (const TypeKind &t : kTypeKinds) {
        if (t.code == typeCode) {
            std::snprintf(out, (size_t)outSize, "%s%s; ", t.range, t.kind);
            return;
        }
    }
    std::snprintf(out, (size_t)outSize, " ; ; ; ");
}

void CDS2_valueKind(char *out, int size, int typeCode) {
    if (out == nullptr || size <= 0) return;
    const char *kind = "";
    for (const TypeKind &t : kTypeKinds)
        if (t.code == typeCode) kind = t.kind;
    std::snprintf(out, (size_t)size, "%s", kind);
}
