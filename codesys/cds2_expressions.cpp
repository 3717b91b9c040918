// CODESYS V2 expressions: operator table, operand and action counts, value kinds, token lists,
// the tag texts of value expressions, infix placeholder values and the enumerations of a page.
#include "codesys/cds2_expressions.h"

#include "codesys/cds2.h"
#include "codesys/cds2_numbers.h"
#include "codesys/teq_writer.h"
#include "comm/opc_xml.h"
#include "foundation/engine_lock.h"
#include "foundation/heaps.h"
#include "foundation/lists.h"
#include "foundation/log.h"
#include "foundation/strings.h"
#include "values/symbols.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns the parts of a visualisation expression into a postfix token list, in which operands stand
// before their operator, and answers questions about such lists. CDS2_valueText sorts each tag
// text into a variable, constant, operator or placeholder, and the helpers resolve names through
// the symbol table and the page's enumerations before CDS2_addToken stores them. Enumerations must
// therefore be registered before the expressions that use their texts. Lists, texts and
// enumerations live in heap 3. A failed allocation marks its list as broken, and CDS2_isComplete
// then rejects it.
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
// Matched by prefix without regard to case, so "and(3)" finds AND. The arithmetic signs share one
// code, as do the functions; which one is meant stays in the token's text.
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
        // Unsigned, because toupper is undefined for negative char values such as bytes above
        // 0x7F.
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
    // Two fields, each closed by ';', so the kind can be appended directly.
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
// This type's upper limit depends on its size, so CDS2_typeRange handles it before the table and
// never prints its null range.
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

// The operand count written in parentheses: "AND(3)" gives 3. Without parentheses, or with a count
// that cannot be read or is outside 0 to 1000, it is 2.
int CDS2_operatorCount(const char *text) {
    const char *open = text ? std::strchr(text, '(') : nullptr;
    if (open == nullptr) return 2;
    const char *close = std::strchr(open + 1, ')');
    char count[16];
    if (!close || close - open > int(sizeof count)) return 2;
    // The size includes the terminator: in "AND(12)" the brackets are 3 apart, which copies the
    // two digits.
    STR_copy(count, open + 1, int(close - open));
    int64_t n = 0;
    return CDS2_readInteger(count, 0, 1000, &n) == CDS2_NUM_OK ? int(n) : 2;
}

// Negated kinds map to the same code as their plain ones, so the negation has to be asked for
// separately with CDS2_isNegated. Kinds not listed pass through unchanged.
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
    // Relies on the negated kinds standing side by side in the enumeration, from constant to
    // container.
    return tokenKind >= CDS2_TOK_NEG_CONST && tokenKind <= CDS2_TOK_NEG_CONTAINER;
}

// Adds up the actions of each operator; operands cost nothing. For "a b > c AND" the comparison
// gives 2 and the AND 2, so the result is 4.
int CDS2_actionCount(const CDS2_TokenList *list) {
    if (list == nullptr || list->count <= 0 || list->tokens == nullptr) return 0;
    // A negated constant or variable followed by one more token counts as 2, whatever that token
    // is.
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
            // Two per pair of operands: AND(3) gives 4. The minimum is 2, which also covers NOT.
            total += n > 1 ? 2 * n - 2 : 2;
            break;
        case CDS2_OP_LIMIT:
            total += 3;
            break;
        case CDS2_OP_MUX:
            // One less than the operand count, MUX(4) giving 3; counts of 0 and 1 add nothing.
            total += n - 1 > 0 ? n - 1 : 0;
            break;
        default:
            break;
        }
    }
    return total;
}

// Writes four fields: lower limit, upper limit, kind and a blank. Type 1 gives "-32768;32767;int;
// " and a string of size 81 gives "0;80;String; ". An unlisted code gives four blank fields.
void CDS2_typeRange(char *out, int typeCode, int size, int outSize) {
    if (out == nullptr || outSize <= 0) return;
    if (typeCode == kTypeString) {
        std::snprintf(out, (size_t)outSize, "0;%lld;String; ", (long long)size - 1); // any size of a page's text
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

// An unlisted code leaves an empty text.
void CDS2_valueKind(char *out, int size, int typeCode) {
    if (out == nullptr || size <= 0) return;
    const char *kind = "";
    for (const TypeKind &t : kTypeKinds)
        if (t.code == typeCode) kind = t.kind;
    std::snprintf(out, (size_t)size, "%s", kind);
}

// ---- Token lists ------------------------------------------------------------------------------

namespace {

// Lists grow in heap 3, which never frees: an array holds max(4, the next power of two) tokens
// and is copied into one of twice the size when it is full.
bool full(int32_t count) {
    // The capacity is not stored but derived from the count: new space is needed at 0, 4, 8, 16
    // and so on, while 1 and 2 still fit the first array of four. An array built elsewhere with
    // another capacity must not be handed to CDS2_addToken, which would write past its end.
    return count == 0 || (count >= 4 && (count & (count - 1)) == 0);
}

char *heap3Copy(const char *text) {
    const size_t n = std::strlen(text);
    char *copy = static_cast<char *>(MU_allocHeap3(n + 1));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

// Operand count of an operator token as the writer takes them.
int operandsOf(const char *text) {
    // Must agree with how operands are laid out in the list, since CDS2_isComplete judges by it.
    // Functions and NOT take one operand even though CDS2_operatorCount reports 2 for a text
    // without parentheses.
    const int code = CDS2_operatorCode(text);
    const int n = CDS2_operatorCount(text);
    switch (code) {
    case CDS2_OP_UNKNOWN:
        return -1;
    case CDS2_OP_FUNC:
    case CDS2_OP_NOT:
        return 1;
    case CDS2_OP_SEL:
    case CDS2_OP_LIMIT:
        return 3;
    case CDS2_OP_MUX:
        return n;
    default:
        // Relies on the six comparison codes being contiguous from EQ to LE.
        if (code >= CDS2_OP_EQ && code <= CDS2_OP_LE) return 2;
        return n > 1 ? n : 2;
    }
}

bool isValueKind(int kind) {
    // Negated kinds are left out, so a second NOT after a variable is added as an operator instead
    // of being folded in again.
    return kind == CDS2_TOK_CONST || kind == CDS2_TOK_VAR || kind == CDS2_TOK_CONTAINER;
}

} // namespace

// Returns 1, or -2 when the list is null or heap 3 is full. The text is copied, so the caller may
// reuse its buffer.
int CDS2_addToken(int kind, const char *text, CDS2_TokenList *list) {
    if (!list) return -2;
    if (!text) text = "";
    // The operator table has no MOD; the remainder is known there as "%".
    if (kind == CDS2_TOK_OP && STR_startsWithNoCase("MOD", text)) text = "%";
    if (full(list->count)) {
        const int32_t capacity = list->count < 4 ? 4 : list->count * 2;
        auto *grown = static_cast<CDS2_Token *>(MU_allocHeap3(sizeof(CDS2_Token) * size_t(capacity)));
        if (!grown) {
            // Marks the list as cut short, or the tokens already in it could pass for a whole
            // expression.
            list->broken = 1;
            return -2;
        }
        // Only the records move; the texts stay where they are and are shared with the abandoned
        // array.
        if (list->count > 0) std::memcpy(grown, list->tokens, sizeof(CDS2_Token) * size_t(list->count));
        list->tokens = grown;
    }
    char *copy = heap3Copy(text);
    if (!copy) {
        list->broken = 1;
        return -2;
    }
    // The list shows its tokens as const, but the array was allocated here and may be written. The
    // count rises only after both allocations succeeded.
    const_cast<CDS2_Token *>(list->tokens)[list->count++] = {kind, copy};
    return 1;
}

// Tokens and texts are duplicated, so folding a NOT into one list does not change the other. The
// two lists must differ, because the target is emptied first. A broken source makes a broken copy.
int CDS2_copyList(CDS2_TokenList *to, const CDS2_TokenList *from) {
    if (!to || !from) return -2;
    *to = CDS2_TokenList{0, nullptr, from->broken};
    for (int i = 0; i < from->count && from->tokens; i++)
        if (CDS2_addToken(from->tokens[i].kind, from->tokens[i].text, to) != 1) return -2;
    return 1;
}

int CDS2_isComplete(const CDS2_TokenList *list) {
    if (!list || list->broken || list->count <= 0 || !list->tokens) return 0;
    // The depth is the number of values on the evaluation stack. "a b > c AND" runs through 1, 2,
    // 1, 2, 1 and is complete; "a AND" fails because AND needs two values and finds one.
    int depth = 0;
    for (int i = 0; i < list->count; i++) {
        const CDS2_Token &t = list->tokens[i];
        if (t.kind != CDS2_TOK_OP) {
            depth++;
            continue;
        }
        const int n = operandsOf(t.text);
        // An unknown operator reports -1 and is caught here too, as is a MUX without operands.
        if (n < 1 || n > depth) return 0;
        depth -= n - 1;
    }
    // More than one value left means an operator is still missing.
    return depth == 1;
}

// ---- Tag texts of a value expression ----------------------------------------------------------

namespace {

// A variable name as the converter keys it: lower case, no leading '.', no blanks.
void variableName(char *out, int size, const char *text) {
    STR_squeezeBlanks(CDS_variableName(out, size, text));
}

// The CODESYS type code in a symbol's address: the second number of "complex,size,type,", else
// the fourth of "a,b,size,type".
int typeCodeOf(const char *address) {
    int part[4];
    // Skips the 8 characters of "complex,": for "complex,80,8," the numbers are 80 and 8, and the
    // type is 8. An address that cannot be read gives -1.
    if (STR_startsWith("complex,", address)) return CDS2_readIntegers(address + 8, 2, INT32_MIN, INT32_MAX, part) ? part[1] : -1;
    return CDS2_readIntegers(address, 4, INT32_MIN, INT32_MAX, part) ? part[3] : -1;
}

// The element a table row's name shows in the first row ("arr[1+@COFF_...@]" gives "arr[1]"): the
// row's offset placeholders dropped. Other names stay as they are.
std::string rowElement(const char *name) {
    std::string s = name;
    for (size_t at = s.find("+@CO"); at != std::string::npos; at = s.find("+@CO", at)) {
        // Starts behind "+@", or the opening '@' would be taken for the closing one. In
        // "a[1+@COFF_x@]" the part from index 3 to the second '@' goes, leaving "a[1]". The search
        // then resumes at the same index, as the rest has moved up.
        const size_t close = s.find('@', at + 2);
        if (close == std::string::npos) break;
        s.erase(at, close + 1 - at);
    }
    return s;
}

// Decides what a name stands for, in this order: on an OPC XML target every name is a variable;
// then come the two login names, the symbol table and run-time names, and the enumeration texts. A
// name found nowhere stays as a constant with its own text.
void variableToken(const char *text, CDS2_TokenList *list, CDS2_ValueContext *context, bool negated) {
    char name[CDS_WORK_NAME];
    variableName(name, sizeof name, text);
    const int var = negated ? CDS2_TOK_NEG_VAR : CDS2_TOK_VAR;
    if (isOpcXmlTarget()) {
        if (context && context->textDisplay) context->typeCode = 1;
        CDS2_addToken(var, name, list);
        return;
    }
    if (STR_equal(name, "currentpassword") || STR_equal(name, "currentusername")) {
        // Lets the element's input field hide what is typed.
        if (context && STR_equal(name, "currentpassword")) context->hiddenInput = 1;
        CDS2_addToken(negated ? CDS2_TOK_NEG_CONTAINER : CDS2_TOK_CONTAINER, name, list);
        return;
    }
    char address[256] = "";
    {
        // The entry belongs to the shared symbol table, so its address is copied out while the
        // lock is held.
        ENG_Guard lock;
        if (const TcrEntry *e = TCR_findBySymbol(rowElement(name).c_str()))
            STR_copy(address, TCR_address(e), sizeof address);
    }
    // A table row's element is known only as its row scrolls; its type is that of every element.
    if (address[0] || CDS_isRunTimeName(name)) {
        if (context && context->textDisplay) context->typeCode = typeCodeOf(address);
        CDS2_addToken(var, name, list);
        return;
    }
    // An enumeration text is replaced by its number: with "1:on" registered, "on" becomes the
    // constant 1.
    const int value = CDS2_findEnumValue(name);
    if (value >= 0) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", value);
        CDS2_addToken(negated ? CDS2_TOK_NEG_CONST : CDS2_TOK_CONST, number, list);
        return;
    }
    CDS2_addToken(negated ? CDS2_TOK_NEG_CONST : CDS2_TOK_CONST, name, list);
}

void constantToken(const char *text, CDS2_TokenList *list) {
    if (STR_equalNoCase(text, "false")) text = "0";
    else if (STR_equalNoCase(text, "true")) text = "1";
    CDS2_addToken(CDS2_TOK_CONST, text, list);
}

void operatorToken(const char *text, CDS2_TokenList *list) {
    // In postfix order the operand comes first, so a NOT right behind a plain value is folded into
    // that token, and the count stays the same. Behind an operator, as in "a b AND NOT", it
    // negates a result and must remain an operator of its own.
    if (STR_startsWithNoCase("NOT", text) && list->count > 0 && list->tokens) {
        auto &last = const_cast<CDS2_Token *>(list->tokens)[list->count - 1];
        if (isValueKind(last.kind)) {
            last.kind = last.kind == CDS2_TOK_CONST ? CDS2_TOK_NEG_CONST
                        : last.kind == CDS2_TOK_VAR ? CDS2_TOK_NEG_VAR
                                                    : CDS2_TOK_NEG_CONTAINER;
            return;
        }
    }
    // Any spelling of NOT is stored as plain "NOT"; other operators keep their text with the
    // operand count in it.
    CDS2_addToken(CDS2_TOK_OP, STR_startsWithNoCase("NOT", text) ? "NOT" : text, list);
}

// The tests run from the most specific to the general: digits, quoted text, format text, an infix
// expression, a "not." prefix, and at last a plain variable.
void placeholderToken(const char *text, CDS2_TokenList *list, CDS2_ValueContext *context) {
    if (STR_isDigits(text)) {
        CDS2_addToken(CDS2_TOK_CONST, text, list);
        return;
    }
    if (text[0] == '\'') {
        char quoted[CDS_WORK_NAME];
        STR_copy(quoted, text, sizeof quoted);
        if (context && context->textDisplay) {
            // The ranges overlap, hence memmove. The old length is exactly the rest plus its
            // terminator: 'Open' with quotes has 6 characters, and 6 bytes move.
            std::memmove(quoted, quoted + 1, std::strlen(quoted));
            if (char *end = std::strchr(quoted, '\'')) *end = 0;
        }
        CDS2_addToken(CDS2_TOK_CONST, quoted, list);
        return;
    }
    // Comes before the blank test, or a format text with blanks in it would be split into an
    // expression.
    if (context && context->textFormat) {
        CDS2_addToken(CDS2_TOK_CONST, text, list);
        return;
    }
    if (std::strchr(text, ' ') && CDS2_parseInfix(text, list)) return;
    if (STR_startsWithNoCase("not.", text)) {
        // The name may turn out to be a variable, a container or a constant; a separate NOT behind
        // it works for each of them.
        variableToken(text + 4, list, context, false);
        CDS2_addToken(CDS2_TOK_OP, "NOT", list);
        return;
    }
    // A "$rowconst$" name is a table cell's variable: the row constant is put in by the writer's
    // name rule when the table is written.
    variableToken(text, list, context, false);
}

bool isInfixOperator(const char *word) {
    static constexpr const char *kOperators[] = {"<>", "<", ">", ">=", "<=", "=", "AND", "NOR", "XOR", "XNOR", "OR", "NAND"};
    // Whole words are compared here, so the order of the table does not matter.
    for (const char *op : kOperators)
        if (STR_equalNoCase(word, op)) return true;
    return false;
}

} // namespace

void CDS2_valueText(const char *tag, const char *text, CDS2_TokenList *list, CDS2_ValueContext *context) {
    if (!tag || !text || !list) return;
    char value[CDS_WORK_NAME];
    // Works on a copy because trimming changes the text in place. Tags other than the four below
    // are ignored.
    STR_copy(value, text, sizeof value);
    STR_trim(value);
    if (STR_equal(tag, "var")) variableToken(value, list, context, false);
    else if (STR_equal(tag, "const")) constantToken(value, list);
    else if (STR_equal(tag, "op")) operatorToken(value, list);
    else if (STR_equal(tag, "placeholder")) placeholderToken(value, list, context);
}

// Reads strictly from left to right without precedence: "a > 3 AND b" becomes "a 3 > b AND", and
// "a OR b AND c" becomes "a b OR c AND". Returns 1 for text with a blank in it; whether the tokens
// form a whole expression is left to CDS2_isComplete.
int CDS2_parseInfix(const char *text, CDS2_TokenList *list) {
    if (!text || !list || !std::strchr(text, ' ')) return 0;
    char words[CDS_WORK_NAME];
    STR_copy(words, text, sizeof words);
    bool negateNext = false;
    char pending[8] = "";
    for (char *save = nullptr, *w = strtok_r(words, " ", &save); w; w = strtok_r(nullptr, " ", &save)) {
        if (STR_equalNoCase(w, "not")) {
            negateNext = true;
            continue;
        }
        if (isInfixOperator(w)) {
            // Held back until its right operand has been added, which turns infix into postfix
            // order.
            STR_copy(pending, w, sizeof pending);
            STR_toUpper(pending);
            continue;
        }
        if (STR_isDigits(w)) {
            CDS2_addToken(CDS2_TOK_CONST, w, list);
        } else {
            const bool negated = STR_startsWithNoCase("not.", w);
            char name[CDS_WORK_NAME];
            variableName(name, sizeof name, negated ? w + 4 : w);
            CDS2_addToken(negated ? CDS2_TOK_NEG_VAR : CDS2_TOK_VAR, name, list);
        }
        // The NOT goes before the waiting operator so that it negates only this operand: "a AND
        // not b" gives "a b NOT AND".
        if (negateNext) CDS2_addToken(CDS2_TOK_OP, "NOT", list);
        negateNext = false;
        if (pending[0]) CDS2_addToken(CDS2_TOK_OP, pending, list);
        pending[0] = 0;
    }
    return 1;
}

// ---- Enumerations -----------------------------------------------------------------------------

namespace {

struct Enumeration {
    char *variable;
    // The entry texts point into one copied string in heap 3, so they last as long as the
    // enumeration.
    TEQ_EnumEntry *entries;
    int count;
};
SLIST_List g_enums; // Enumeration, in heap 3

} // namespace

void CDS2_resetEnumerations() {
    // Only forgets the list; the memory stays taken in heap 3.
    SLIST_init(&g_enums);
}

void CDS2_addEnumeration(const char *variable, const char *addressText) {
    if (!variable || !addressText) return;
    const char *p = addressText;
    // The pairs start behind the fourth comma: "a,b,c,d,0:Off,1:On" leaves "0:Off,1:On". An
    // address with nothing there is no enumeration.
    for (int commas = 0; *p && commas < 4; p++)
        if (*p == ',') commas++;
    if (!*p) return;
    // Pairs "value:text" separated by ','.
    int pairs = 1;
    // An upper limit for the allocation; e->count later holds the pairs that could be read.
    for (const char *q = p; *q; q++)
        if (*q == ',') pairs++;
    auto *e = static_cast<Enumeration *>(MU_allocHeap3(sizeof(Enumeration)));
    auto *node = static_cast<SLIST_Node *>(MU_allocHeap3(sizeof(SLIST_Node)));
    auto *entries = static_cast<TEQ_EnumEntry *>(MU_allocHeap3(sizeof(TEQ_EnumEntry) * size_t(pairs)));
    char *list = heap3Copy(p);
    char *name = heap3Copy(variable);
    if (!e || !node || !entries || !list || !name) return;
    e->variable = name;
    e->entries = entries;
    e->count = 0;
    for (char *save = nullptr, *pair = strtok_r(list, ",", &save); pair; pair = strtok_r(nullptr, ",", &save)) {
        char *colon = std::strchr(pair, ':');
        // A piece without a colon or with an unreadable number is skipped, and the other pairs are
        // kept.
        if (!colon) continue;
        *colon = 0;
        int64_t value = 0;
        if (CDS2_readInteger(pair, INT32_MIN, INT32_MAX, &value) != CDS2_NUM_OK) continue;
        STR_trim(colon + 1);
        entries[e->count++] = {int32_t(value), colon + 1};
    }
    // Without one usable pair the enumeration is not registered, so no empty event is written for
    // it.
    if (e->count > 0) SLIST_append(&g_enums, e, node);
}

// Searches all enumerations of the page, ignoring case, and takes the first match: if two of them
// contain the same text, the one nearer the head of the list decides. Returns -1 when nothing
// matches.
int CDS2_findEnumValue(const char *text) {
    if (!text) return -1;
    for (const SLIST_Node *n = g_enums.head; n; n = n->next) {
        const auto *e = static_cast<const Enumeration *>(n->data);
        for (int i = 0; i < e->count; i++)
            if (STR_equalNoCase(e->entries[i].text, text)) return e->entries[i].value;
    }
    return -1;
}

void CDS2_emitEnumerations() {
    for (const SLIST_Node *n = g_enums.head; n; n = n->next) {
        const auto *e = static_cast<const Enumeration *>(n->data);
        // One event for each enumeration, with its pairs in the order of the address text.
        CODESYSTEQWRITER_emitEnumEvent(e->variable, e->entries, e->count);
    }
}
