// Value sources and destinations: typed operands turned into value texts and written.
//
// Page records never hold values; they hold typed operands: a kind and a text that names
// where a value lives (a process value, a container, a file, a page) or is the value
// itself. This module is the one place that reads an operand's value and writes a value
// to an operand. Values always travel as text.
// Declared elsewhere too: SRC_ also in engine/colour_texts.h, foundation/strings.h; URL_ also in
// comm/http_target.h, engine/engine.h, engine/urls.h, engine/view_addresses.h,
// foundation/strings.h; VAL_ also in values/input_validation.h, values/value_kinds.h.
#pragma once

#include <cstdint>

struct FC_Font;

// Kinds of an operand (the names are those SRC_kindName prints).
enum SRC_Kind : uint8_t {
    SRC_KIND_UNDEFINED = 0,
    SRC_KIND_PPO = 1,      // process-value name
    SRC_KIND_LANG = 2,     // language text or text with placeholders
    SRC_KIND_STRING = 3,   // literal
    SRC_KIND_FILE = 4,     // file name
    SRC_KIND_CO = 5,       // container name (placeholders allowed)
    SRC_KIND_TEQINDEX = 6, // view jump
    SRC_KIND_URL = 7,      // URL jump; the text names the target window
    SRC_KIND_SYMBOL = 8,
    SRC_KIND_PWPPO = 9,  // process value of a password entry
    SRC_KIND_PWCO = 10,  // container of a password entry
    SRC_KIND_COLOR = 11, // the operand holds the colour itself
    SRC_KIND_FONT = 12,  // the operand holds the font descriptor
    SRC_KIND_UNKNOWN = 13,
    SRC_KIND_CGI = 14,     // CGI command name
    SRC_KIND_LITERAL = 15, // literal
};

// Kinds by what they name: a process value, a container (each plain or a password entry's),
// and a password entry's value, which is shown and logged hidden.
constexpr bool SRC_isProcessValueKind(int kind) {
    return kind == SRC_KIND_PPO || kind == SRC_KIND_PWPPO;
}
constexpr bool SRC_isContainerKind(int kind) {
    return kind == SRC_KIND_CO || kind == SRC_KIND_PWCO;
}
constexpr bool SRC_isPasswordKind(int kind) {
    return kind == SRC_KIND_PWPPO || kind == SRC_KIND_PWCO;
}

// The typed operand of action records, repaint records and conditions.
struct SRC_Operand {
    uint8_t flags; // header flags as read (0x40: an extension block followed)
    uint8_t kind;  // SRC_Kind
    union {
        const char *text; // name or literal (a heap-1 copy of the page's text)
        uint32_t colour;  // kind 11: the colour itself (0x00BBGGRR)
        FC_Font *font;    // kind 12: the font descriptor
    };
};

constexpr int SRC_VALUE_SIZE = 256;

// ---- Reading ---------------------------------------------------------------------------------------
const char *SRC_getValue(const char *text, int32_t kind);        // live value text, or null (callers copy)
int SRC_readValue(char *buffer, const char *text, int32_t kind); // buffer of 256; 1 read, 0 not
const char *SRC_getValueOrEmpty(const char *text, int32_t kind);
// Read log of a redraw: 1 starts a new log of every source read and its answer, 0 ends it.
void SRC_logReads(int on);
int SRC_readsUnchanged(); // 1 when every logged source answers as logged (reads them again)
void SRC_logClockRead();  // the redraw drew from the clock: its log cannot show that nothing changed
int32_t SRC_getInt(const SRC_Operand *op);             // atoi of the value; 0 (logged) when none
int SRC_getDouble(const SRC_Operand *op, double *out); // fields converted ("%lf")
int32_t SRC_capacity(const char *text, int32_t kind);  // 256, the container's capacity, or 0
int SRC_sameOperand(const SRC_Operand *a, const SRC_Operand *b);

// ---- Writing ----------------------------------------------------------------------------------------
int32_t DST_setValue(const char *value, const char *name, int32_t kind); // 1 or a count; 0 nothing written
int32_t SRC_loadFile(const char *name, int32_t kind, const char *file);  // bytes read into the destination

// ---- Files -------------------------------------------------------------------------------------------
int32_t FILE_readText(char *buffer, int32_t size, const char *path, int32_t *opened); // bytes, UTF-8
const char *URL_makeAbsolute(const char *text);

// ---- Formats of operands (VAL_: the rest of the value conversions are in values/value_kinds.h) ----
// A container destination (kinds 5, 10) takes the format of a process-value source's symbol
// (kinds 1, 9) or loses its format (other sources). 0 when nothing was set.
int VAL_copyFormatToContainer(const SRC_Operand *source, const SRC_Operand *destination, int flags);
const char *VAL_linkedValueOfSource(const SRC_Operand *ref); // symbol's or container's linked value
const char *VAL_formatOfSource(const SRC_Operand *ref);      // symbol's type name or container's format
