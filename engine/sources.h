// Value sources and destinations: typed operands of page records and the one
// place that turns an operand into a value text.
#pragma once
#include <cstdint>

struct FC_Font;

// Kinds of operands (SRC_Kind) the engine relies on by number.
enum : uint8_t {
    SRC_KIND_PPO = 1,
    SRC_KIND_STRING = 3,
    SRC_KIND_CO = 5,
    SRC_KIND_COLOR = 11,
    SRC_KIND_FONT = 12,
    SRC_KIND_LITERAL = 15,
};

// The typed operand of action records, repaint records and conditions.
struct SRC_Operand {
    uint8_t flags; // header flags as read from the page
    uint8_t kind;  // SRC_Kind
    union {
        const char *text; // name or literal
        uint32_t colour;  // kind 11: the colour itself (0x00BBGGRR)
        FC_Font *font;    // kind 12: the font descriptor
    };
};

const char *SRC_getValue(const char *text, int kind); // the value text of an operand, or null
