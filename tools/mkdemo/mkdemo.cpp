// mkdemo: writes the demo project's TEQ pages with the engine's page writer.
//
//   mkdemo OUTDIR      writes OUTDIR/Main.teq and OUTDIR/Details.teq
//
// The pages show what the first painters do: colour ramps, rectangles whose
// colours follow process values, text fields that show values formatted and
// with units, wrapped and scrolling texts, bevels and drop shadows, and event
// objects that open the other page when the value "ShowDetails" changes.
#include "codesys/teq_writer.h"
#include "engine/repaint_types.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Operand kinds and comparison operators the pages use (repaint types: engine/repaint_types.h).
enum Kind { PPO = 1, STRING = 3, VIEW = 6, COLOUR = 11 };
enum Op { EQUAL = 1, NOT_EQUAL = 3, GREATER = 4, LESS = 6 };

// A repaint or action condition: none, or a comparison of a value with a constant.
struct Cond {
    int op = 0;
    std::string name; // process value compared
    std::string value = {};
};

struct Rp {
    int type;
    int kind = STRING;
    std::string value = {};
    Cond cond = {};
};

struct Act {
    int event; // 1 pointer up, 2 repaint
    int dstKind;
    std::string dst;
    int srcKind;
    std::string src;
    Cond cond = {};
};

void rgb(uint8_t out[3], uint32_t v) {
    out[0] = static_cast<uint8_t>(v >> 16), out[1] = static_cast<uint8_t>(v >> 8), out[2] = static_cast<uint8_t>(v);
}

void condition(const Cond &c) {
    if (c.op == 0) CODESYSTEQWRITER_putActionHeader(4);
    else CODESYSTEQWRITER_putCondition(c.op, c.name.c_str(), PPO, c.value.c_str(), STRING, 0, 0);
}

// The drawing state the next painters take: interior and outline colour and switches, line width.
void style(uint32_t interior, uint32_t outline, bool interiorOn, bool outlineOn, int lineWidth = 1) {
    uint8_t c[3];
    CODESYSTEQWRITER_putByte(interiorOn ? 5 : 4);
    CODESYSTEQWRITER_putByte(outlineOn ? 2 : 1);
    CODESYSTEQWRITER_putByte(6);
    rgb(c, interior);
    CODESYSTEQWRITER_putColour(c);
    CODESYSTEQWRITER_putByte(3);
    rgb(c, outline);
    CODESYSTEQWRITER_putColour(c);
    CODESYSTEQWRITER_putByte(31);
    CODESYSTEQWRITER_putByte(lineWidth);
}

void font(const char *name, int style, int size) {
    CODESYSTEQWRITER_putByte(32);
    CODESYSTEQWRITER_putVarint(style | 0x10);
    CODESYSTEQWRITER_putVarint(size);
    CODESYSTEQWRITER_putString16(name);
}

// One painter with its lists: class by id (0: by name), repaint records and actions.
void painter(int classId, const char *className, int x, int y, int w, int h, const std::vector<Rp> &rps,
             const std::vector<Act> &acts = {}) {
    if (classId > 0) {
        CODESYSTEQWRITER_putObjectHeader(classId, 0, x, y, w, h, 0);
    } else {
        CODESYSTEQWRITER_putByte(23);
        CODESYSTEQWRITER_putVarint(0x01 | 0x08); // a rectangle and the class by name
        CODESYSTEQWRITER_putPoint(x, y);
        CODESYSTEQWRITER_putPoint(w, h);
        CODESYSTEQWRITER_putString16(className);
    }
    if (classId == 0) return; // the named classes of these pages carry no lists
    CODESYSTEQWRITER_putVarint(5); // lists header
    CODESYSTEQWRITER_putVarint(0);
    CODESYSTEQWRITER_putVarint(static_cast<int64_t>(acts.size()));
    for (const Act &a : acts) {
        CODESYSTEQWRITER_putActionStart(2, a.dstKind, a.dst.c_str(), a.srcKind, a.src.c_str(), a.event);
        CODESYSTEQWRITER_putExtraOperands(0, nullptr, nullptr);
        condition(a.cond);
    }
    CODESYSTEQWRITER_putVarint(static_cast<int64_t>(rps.size()));
    for (const Rp &r : rps) {
        CODESYSTEQWRITER_putRepaint(r.type, r.kind, r.value.c_str());
        condition(r.cond);
    }
    CODESYSTEQWRITER_putVarint(0); // no function-key names
}

// A plain text (class DefaultTextP): the text, then a point that is kept and not drawn.
void plainText(int x, int y, int w, int h, const char *text) {
    painter(0, "DefaultTextP", x, y, w, h, {});
    CODESYSTEQWRITER_putString16(text);
    for (int i = 0; i < 8; ++i) CODESYSTEQWRITER_putByte(0);
}

// A label: a text field with a constant text, no interior, no frame, text in `colour`.
void label(int x, int y, int w, int h, const char *text, uint32_t colour, int flags = 4) {
    style(0, colour, false, false);
    std::vector<Rp> rps{{RP_VALUE, STRING, text}};
    if (flags & 4) rps.push_back({RP_MIDDLE});
    if (flags & 1) rps.push_back({RP_CENTRE});
    if (flags & 2) rps.push_back({RP_RIGHT});
    painter(5, nullptr, x, y, w, h, rps);
}

// A value field: a sunken box with the value, its format and unit, right-aligned. A format
// that begins with '%' is a display pattern ("%.1f"), else a format name ("METRIC3").
void valueField(int x, int y, int w, int h, const char *name, const char *format, const char *unit) {
    style(0xFFFFFF, 0x202020, true, true);
    std::vector<Rp> rps{{RP_VALUE, PPO, name}, {RP_MIDDLE}, {RP_RIGHT}, {RP_BEVEL}};
    if (format) rps.push_back({format[0] == '%' ? RP_PATTERN : RP_FORMAT, STRING, format});
    if (unit) rps.push_back({RP_UNIT, STRING, unit});
    painter(5, nullptr, x, y, w, h, rps);
}

// The event object that opens `page` when ShowDetails compares as given.
void pageSwitch(const char *page, int op) {
    style(0, 0, false, false);
    painter(6, nullptr, 0, 0, 10, 10, {}, {{2, VIEW, page, STRING, page, {op, "ShowDetails", "1"}}});
}

bool header(const char *path, uint32_t background) {
    if (!CODESYSTEQWRITER_openTeq(path)) return false;
    TEQ_HeaderRecord h;
    CODESYSTEQWRITER_clearHeader(&h);
    h.viewWidth = 800;
    h.viewHeight = 480;
    rgb(h.background, background);
    rgb(h.fill, 0xFFFFFF);
    rgb(h.line, 0x000000);
    std::snprintf(h.fontName, sizeof h.fontName, "Arial");
    h.fontSize = 12;
    h.interior = h.outline = 1;
    h.lineWidth = 1;
    return CODESYSTEQWRITER_emitTeqHeader(&h) == 1;
}

// A title band: a horizontal colour ramp with the page's title on it.
void titleBand(const char *title) {
    style(0x1E3C72, 0x2A82C8, true, false);
    painter(11, nullptr, 0, 0, 800, 56, {{RP_HORIZONTAL}});
    font("Arial", 1, 20);
    label(20, 8, 600, 40, title, 0xFFFFFF);
    font("Arial", 0, 12);
}

// A framed white note with wrapped text and a drop shadow.
void note(int x, int y, int w, int h, uint32_t frame, const char *text, const char *shadow) {
    style(0xFFFFFF, frame, true, true);
    painter(5, nullptr, x, y, w, h, {{RP_VALUE, STRING, text}, {RP_WORD_WRAP}, {RP_SHADOW, STRING, shadow}});
}

// The horizontal ramp along the bottom of both pages.
void bottomRamp() {
    style(0x2A5298, 0xE8ECF0, true, false);
    painter(0, "IDegradeHP", 0, 440, 800, 40, {});
}

// One temperature format on both pages.
constexpr const char *kTemperature = "%.1f";

bool writeMain(const std::string &dir) {
    if (!header((dir + "/Main.teq").c_str(), 0xE8ECF0)) return false;
    pageSwitch("Details.teq", EQUAL);
    titleBand("Boiler house 1");
    label(640, 8, 150, 40, "Quillpane demo", 0xC8DCF0, 4 | 2);

    // Three values with their labels.
    const char *names[] = {"Temperature", "Pressure", "Level"};
    const char *labels[] = {"Flow temperature", "Pressure", "Tank level"};
    const char *formats[] = {kTemperature, "METRIC3", "%.0f"};
    const char *units[] = {"\xC2\xB0" "C", "Pa", "%"};
    for (int i = 0; i < 3; ++i) {
        label(30, 90 + i * 44, 200, 30, labels[i], 0x303030);
        valueField(240, 90 + i * 44, 150, 30, names[i], formats[i], units[i]);
    }

    // The tank: its fill is as high as the level (200 pixels at 100 %: the top moves down by
    // (100 - Level) x 2), kept inside the tank for levels above 100 or below 0, and its colour
    // follows it (orange below 30, red below 10, else green). Without a level the fill is
    // hidden and the tank says so. Later records win over earlier ones.
    style(0xD0D4D8, 0x404040, true, true, 2);
    painter(1, nullptr, 460, 80, 120, 220, {});
    style(0x3CB44B, 0x3CB44B, true, false);
    painter(1, nullptr, 470, 90, 100, 200,
            {{RP_MOVE_TOP, PPO, "Level"},
             {RP_MOVE_TOP, STRING, "100", {GREATER, "Level", "100"}},
             {RP_MOVE_TOP, STRING, "0", {LESS, "Level", "0"}},
             {RP_MOVE_REFERENCE, STRING, "100"},
             {RP_MOVE_FACTOR, STRING, "2"},
             {RP_INTERIOR_COLOUR, COLOUR, "#F58231", {LESS, "Level", "30"}},
             {RP_INTERIOR_COLOUR, COLOUR, "#E6194B", {LESS, "Level", "10"}},
             {RP_HIDE, STRING, "", {EQUAL, "Level", ""}}});
    style(0, 0x606060, false, false);
    painter(5, nullptr, 470, 170, 100, 40, {{RP_VALUE, STRING, "no value"}, {RP_MIDDLE}, {RP_CENTRE}, {RP_HIDE, STRING, "", {NOT_EQUAL, "Level", ""}}});
    label(460, 304, 120, 20, "Tank", 0x303030, 1 | 4);

    // The alarm lamp: a round rectangle, red with a drop shadow while Alarm is 1.
    style(0xB0B0B0, 0x404040, true, true);
    painter(1, nullptr, 640, 90, 60, 60,
            {{RP_CORNER, STRING, "50"}, {RP_INTERIOR_COLOUR, COLOUR, "#FF2020", {EQUAL, "Alarm", "1"}}});
    label(620, 156, 100, 20, "Alarm", 0x303030, 1 | 4);

    // The pump: its colour shows the pump's state; a click writes Pump = 1.
    style(0x808080, 0x202020, true, true, 2);
    painter(1, nullptr, 640, 200, 120, 50, {{RP_INTERIOR_COLOUR, COLOUR, "#2E8B57", {EQUAL, "Pump", "1"}}},
            {{1, PPO, "Pump", STRING, "1"}});
    label(640, 200, 120, 50, "Pump", 0xFFFFFF, 1 | 4);

    // Status line with a message that scrolls when it is longer than its box.
    style(0xFFFFE0, 0x808000, true, true);
    painter(5, nullptr, 30, 240, 360, 28, {{RP_VALUE, PPO, "Message"}, {RP_MIDDLE}, {RP_SCROLL_SPEED, STRING, "4"}});

    // A shadowed note and a bottom ramp.
    note(30, 300, 360, 90, 0x606060,
         "Values come from the controller that serves these pages (scripts/demo runs a "
         "simulated one), or from the host's data server when the pages are opened from a "
         "folder. ShowDetails=1 opens the second page.",
         "drop-shadow(4px 4px 6px #00000080)");
    bottomRamp();
    style(0, 0xFFFFFF, false, false);
    plainText(20, 444, 600, 30, "Quillpane: page painters on a page written by tools/mkdemo");
    return CODESYSTEQWRITER_closeTeq() == 1;
}

bool writeDetails(const std::string &dir) {
    if (!header((dir + "/Details.teq").c_str(), 0xF4F4F4)) return false;
    pageSwitch("Main.teq", NOT_EQUAL);
    titleBand("Boiler house 1: details");

    // Eight burner stages: each bar turns from grey to amber when its value is above 0.
    for (int i = 0; i < 8; ++i) {
        const std::string name = "Stage" + std::to_string(i + 1);
        style(0xC0C0C0, 0x404040, true, true);
        painter(1, nullptr, 30 + i * 90, 90, 70, 120, {{RP_INTERIOR_COLOUR, COLOUR, "#FFB000", {GREATER, name, "0"}}, {RP_CORNER, STRING, "8px"}});
        label(30 + i * 90, 214, 70, 20, name.c_str(), 0x303030, 1 | 4);
    }
    // Values in sunken fields, a vertical ramp with a frame, and a wrapped text.
    label(30, 260, 200, 30, "Burner power", 0x303030);
    valueField(240, 260, 150, 30, "Power", "METRIC4", "W");
    label(30, 300, 200, 30, "Flow temperature", 0x303030);
    valueField(240, 300, 150, 30, "Temperature", kTemperature, "\xC2\xB0" "C");
    style(0xFFFFFF, 0x1E3C72, true, true);
    painter(11, nullptr, 440, 260, 60, 160, {});
    note(540, 260, 230, 160, 0x808080,
         "This page opens while ShowDetails is 1 and closes again when it changes back: "
         "an event object on each page compares the value on every redraw.",
         "css_kwdropshadow");
    bottomRamp();
    return CODESYSTEQWRITER_closeTeq() == 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    if (!writeMain(dir) || !writeDetails(dir)) {
        std::fprintf(stderr, "mkdemo: cannot write the pages into %s\n", dir.c_str());
        return 1;
    }
    std::printf("wrote %s/Main.teq and %s/Details.teq\n", dir.c_str(), dir.c_str());
    return 0;
}
