// mkbuiltin: a small model of the painters of a TEQ page (operands, conditions, actions,
// repaint records, function-key names) and its output through the TEQ writer.
//
// Every painter is written as one element of the writer: its action, repaint and
// function-key records go into sections of their own, and the count in front of each
// section is the number of records the writer put into it, never a number kept here.
// A value the encoders refuse drops the element, and the page is then reported as failed.
#pragma once

#include "engine/repaint_types.h" // the repaint-record types by name

#include <cstdint>
#include <string>
#include <vector>

namespace bip {

// Operand kinds used by the built-in pages.
constexpr int kNone = 0, kString = 3, kContainer = 5, kViewJump = 6, kPasswordContainer = 10, kColour = 11;

// Events of action records.
constexpr int kMouseDown = 0, kMouseUp = 1, kRepaint = 2, kNoEvent = 3;

// Action types.
constexpr int kOpenInput = 3, kSelectRowText = 7, kWrite = 2, kToggle = 19, kOperation = 21;


// Comparison operators.
constexpr int kEq = 1, kNe = 3, kGe = 5, kLe = 7, kNumber = 14, kBothZero = 15, kAnyNonZero = 16;

struct Operand {
    int kind = kNone;
    std::string text; // kind 11: "#RRGGBB"
};
Operand str(const std::string &text);
Operand co(const std::string &name);
Operand pwdCo(const std::string &name);
Operand view(const std::string &name);
Operand colour(const std::string &rgb);

// A condition: always true, one comparison, or a node over two (NOT: one) sub-conditions.
struct Cond {
    int node = 4; // 4 always, 0 comparison, 1 AND, 2 OR, 3 NOT
    int op = 0;   // comparison operator
    Operand a, b;
    std::vector<Cond> sub;
};
Cond always();
Cond cmp(const Operand &a, int op, const Operand &b);
Cond allOf(const Cond &x, const Cond &y);
Cond anyOf(const Cond &x, const Cond &y);
Cond notOf(const Cond &x);

struct Action {
    int event = kMouseUp;
    int type = kWrite;
    Operand dst, src;
    std::vector<Operand> extra;
    Cond cond;
};
// An action of the given type from src to dst.
Action action(int type, const Operand &src, const Operand &dst, int event = kMouseUp,
              const Cond &cond = always());
// A WRITE of src into dst.
Action write(const Operand &src, const Operand &dst, int event = kMouseUp, const Cond &cond = always());

struct Repaint {
    int type;
    Operand value;
    Cond cond;
};
Repaint rp(int type, const Operand &value = str(""), const Cond &cond = always());

struct Rgb {
    uint8_t r, g, b;
};

// Drawing state of a painter; the writer emits only what differs from the state before it.
struct Style {
    bool interior = false, outline = false;
    Rgb fill{255, 255, 255}, line{0, 0, 0};
    int lineWidth = 1;
    std::string font = "Arial";
    int fontSize = 12, fontStyle = 0; // style 1 bold
    bool text = false;                // the painter draws text: its font is part of the state
};

struct Painter {
    int classId = 0; // 1 XRectangleP, 2 XLineP, 3 IButtonP, 5 TextFieldP, 6 EventP, 9 FileViewerP
    int x = 0, y = 0, width = 0, height = 0;
    Style style;
    std::vector<Action> actions;
    std::vector<Repaint> repaints;
    std::vector<std::string> fkeys;
    int lineStartX = 0, lineStartY = 0; // XLineP: the corner the line starts at
};

struct Page {
    std::string name;
    int width = 0, height = 0;
    Rgb background{255, 255, 255};
    std::string foreground; // foreground layer page, or empty
    std::vector<Painter> painters;
};

// Writes the page to path (a local file or an "RA://" name) through the TEQ writer.
// 1 when every element was written, else 0 with the reason on standard error.
int writePage(const Page &page, const char *path);

} // namespace bip
