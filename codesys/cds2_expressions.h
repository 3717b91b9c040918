// CODESYS V2 expression tokens and operators: the part the TEQ writer needs to turn a
// postfix token list into action records (operator codes, operand counts, source kinds,
// action counts, value kinds of type codes).
// Declared elsewhere too: CDS_ also in codesys/cds2.h, codesys/cds2_client.h.
#pragma once
#include <cstdint>

// Token kinds of a CODESYS V2 expression list (postfix order).
enum CDS2_TokenKind : int32_t {
    CDS2_TOK_CONST = 100,         // constant text
    CDS2_TOK_VAR = 101,           // process value
    CDS2_TOK_OP = 102,            // operator text, optionally "NAME(n)"
    CDS2_TOK_CONTAINER = 103,     // container name
    CDS2_TOK_NEG_CONST = 104,     // negated constant
    CDS2_TOK_NEG_VAR = 105,       // negated process value
    CDS2_TOK_NEG_CONTAINER = 106, // negated container
    CDS2_TOK_LANG = 107,          // language text
};

struct CDS2_Token {
    int32_t kind;     // CDS2_TokenKind
    const char *text; // owned by the list's maker; never null in a valid list
};

// One expression: tokens in postfix order. The writer only reads it.
struct CDS2_TokenList {
    int32_t count;            // number of tokens; 0 = no expression
    const CDS2_Token *tokens; // count entries
};

// Operator codes shared by the converter and the writer.
enum CDS2_OpCode : int {
    CDS2_OP_UNKNOWN = 0,
    CDS2_OP_EQ = 1,
    CDS2_OP_NE = 3,
    CDS2_OP_GT = 4,
    CDS2_OP_GE = 5,
    CDS2_OP_LT = 6,
    CDS2_OP_LE = 7,
    CDS2_OP_ARITH = 51,
    CDS2_OP_FUNC = 52,
    CDS2_OP_NOT = 53,
    CDS2_OP_MAX = 54,
    CDS2_OP_MIN = 55,
    CDS2_OP_SEL = 56,
    CDS2_OP_LIMIT = 57,
    CDS2_OP_MUX = 58,
    CDS2_OP_AND = 59,
    CDS2_OP_OR = 60,
    CDS2_OP_XOR = 61,
    CDS2_OP_XNOR = 62,
    CDS2_OP_NAND = 63,
    CDS2_OP_NOR = 64,
};

int CDS2_operatorCode(const char *text);          // code of an operator text (prefix match), 0 unknown
int CDS2_operatorCount(const char *text);         // the "(n)" operand count of an operator text, 2 without
int CDS_mapEventKind(int tokenKind);              // token kind -> operand kind; other values pass through
int CDS2_isNegated(int tokenKind);                // 1 for kinds 104..106
int CDS2_actionCount(const CDS2_TokenList *list); // actions the writer needs for the expression
// Value kind text ("int", "long", "float", "string" or "") of a CODESYS type code; out holds >= 8 bytes.
void CDS2_valueKind(char *out, int size, int typeCode);
// Symbol-table attributes of a variable of a type code and declared size: lower limit, upper
// limit and value kind ("0;1;int; " for BOOL, "0;79;String; " for a STRING of 80, " ; ; ; " for
// others) into out (outSize bytes).
void CDS2_typeRange(char *out, int typeCode, int size, int outSize);
