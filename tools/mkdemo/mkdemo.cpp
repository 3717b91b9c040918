// mkdemo: writes the demo project's TEQ pages and its picture with the engine's page writer.
//
//   mkdemo OUTDIR      writes Main.teq, Details.teq, Alarms.teq, Controls.teq and pump.svg
//
// Main and Details show the first painters: colour ramps, rectangles whose colours follow
// process values, text fields that show values formatted and with units, wrapped and
// scrolling texts, bevels and drop shadows, and event objects that open the other page when
// the value "ShowDetails" changes. Alarms shows the controller's alarm list and a trend of a
// value the controller changes; Controls a gauge, a bar graph, a picture, a field that opens
// the keypad and a drop-down list.
#include "codesys/teq_writer.h"
#include "engine/repaint_types.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Operand kinds and comparison operators the pages use (repaint types: engine/repaint_types.h).
enum Kind { PPO = 1, STRING = 3, FILE_NAME = 4, CONTAINER = 5, VIEW = 6, COLOUR = 11 };
enum Op { EQUAL = 1, NOT_EQUAL = 3, GREATER = 4, LESS = 6, IS_NUMBER = 14 };
// Action types and events the pages use.
enum ActionType { WRITE = 2, OPEN_INPUT = 3, WRITE_INDEX = 6, LIST_ITEMS = 8 };
enum Event { PRESS = 0, RELEASE = 1, REDRAW = 2, CHOSEN = 3 };

// A repaint or action condition: none, or a comparison of a value (a process value unless
// `kind` says otherwise) with a constant, or the opposite of that comparison.
struct Cond {
    int op = 0;
    std::string name;
    std::string value = {};
    int kind = PPO;
    bool negated = false;
};

struct Rp {
    int type;
    int kind = STRING;
    std::string value = {};
    Cond cond = {};
};

struct Act {
    int event;
    int dstKind;
    std::string dst;
    int srcKind;
    std::string src;
    Cond cond = {};
    int type = WRITE;
    std::vector<std::string> items = {}; // a list's texts
};

void rgb(uint8_t out[3], uint32_t v) {
    out[0] = static_cast<uint8_t>(v >> 16), out[1] = static_cast<uint8_t>(v >> 8), out[2] = static_cast<uint8_t>(v);
}

void condition(const Cond &c) {
    if (c.op == 0) {
        CODESYSTEQWRITER_putActionHeader(4);
    } else if (c.negated) {
        CODESYSTEQWRITER_putActionHeader(3); // not (branch A)
        CODESYSTEQWRITER_putComparisonLeaf(c.op, c.kind, c.name.c_str(), STRING, c.value.c_str());
    } else {
        CODESYSTEQWRITER_putCondition(c.op, c.name.c_str(), c.kind, c.value.c_str(), STRING, 0, 0);
    }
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

void lists(const std::vector<Rp> &rps, const std::vector<Act> &acts) {
    CODESYSTEQWRITER_putVarint(5); // lists header
    CODESYSTEQWRITER_putVarint(0);
    CODESYSTEQWRITER_putVarint(static_cast<int64_t>(acts.size()));
    for (const Act &a : acts) {
        CODESYSTEQWRITER_putActionStart(a.type, a.dstKind, a.dst.c_str(), a.srcKind, a.src.c_str(), a.event);
        std::vector<int> kinds(a.items.size(), STRING);
        std::vector<const char *> texts;
        for (const std::string &item : a.items) texts.push_back(item.c_str());
        CODESYSTEQWRITER_putExtraOperands(static_cast<int>(texts.size()), kinds.data(), texts.data());
        condition(a.cond);
    }
    CODESYSTEQWRITER_putVarint(static_cast<int64_t>(rps.size()));
    for (const Rp &r : rps) {
        CODESYSTEQWRITER_putRepaint(r.type, r.kind, r.value.c_str());
        condition(r.cond);
    }
    CODESYSTEQWRITER_putVarint(0); // no function-key names
}

// A painter of a class by its name: its header alone, or with lists.
void namedHeader(const char *className, int x, int y, int w, int h) {
    CODESYSTEQWRITER_putByte(23);
    CODESYSTEQWRITER_putVarint(0x01 | 0x08); // a rectangle and the class by name
    CODESYSTEQWRITER_putPoint(x, y);
    CODESYSTEQWRITER_putPoint(w, h);
    CODESYSTEQWRITER_putString16(className);
}

void named(const char *className, int x, int y, int w, int h, const std::vector<Rp> &rps,
           const std::vector<Act> &acts = {}) {
    namedHeader(className, x, y, w, h);
    lists(rps, acts);
}

// One painter of a class by its id, with its repaint records and actions.
void painter(int classId, int x, int y, int w, int h, const std::vector<Rp> &rps, const std::vector<Act> &acts = {}) {
    CODESYSTEQWRITER_putObjectHeader(classId, 0, x, y, w, h, 0);
    lists(rps, acts);
}

// A plain text (class DefaultTextP): the text, then a point that is kept and not drawn.
void plainText(int x, int y, int w, int h, const char *text) {
    namedHeader("DefaultTextP", x, y, w, h);
    CODESYSTEQWRITER_putString16(text);
    for (int i = 0; i < 8; ++i) CODESYSTEQWRITER_putByte(0);
}

// A label: a text field with a constant text, no interior, no frame, text in `colour`; hidden
// while `hideWhen` holds.
void label(int x, int y, int w, int h, const char *text, uint32_t colour, int flags = 4, const Cond &hideWhen = {}) {
    style(0, colour, false, false);
    std::vector<Rp> rps{{RP_VALUE, STRING, text}};
    if (flags & 4) rps.push_back({RP_MIDDLE});
    if (flags & 1) rps.push_back({RP_CENTRE});
    if (flags & 2) rps.push_back({RP_RIGHT});
    if (hideWhen.op) rps.push_back({RP_HIDE, STRING, "", hideWhen});
    painter(5, x, y, w, h, rps);
}

// A value field: a sunken box with the value, its format and unit, right-aligned. A format
// that begins with '%' is a display pattern ("%.1f"), else a format name ("METRIC3").
void valueField(int x, int y, int w, int h, const char *name, const char *format, const char *unit) {
    style(0xFFFFFF, 0x202020, true, true);
    std::vector<Rp> rps{{RP_VALUE, PPO, name}, {RP_MIDDLE}, {RP_RIGHT}, {RP_BEVEL}};
    if (format) rps.push_back({format[0] == '%' ? RP_PATTERN : RP_FORMAT, STRING, format});
    if (unit) rps.push_back({RP_UNIT, STRING, unit});
    painter(5, x, y, w, h, rps);
}

// The event object that opens `page` when ShowDetails compares as given.
void pageSwitch(const char *page, int op) {
    style(0, 0, false, false);
    painter(6, 0, 0, 10, 10, {}, {{2, VIEW, page, STRING, page, {op, "ShowDetails", "1"}}});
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
    painter(11, 0, 0, 800, 56, {{RP_HORIZONTAL}});
    font("Arial", 1, 20);
    label(20, 8, 600, 40, title, 0xFFFFFF);
    font("Arial", 0, 12);
}

// A framed white note with wrapped text and a drop shadow.
void note(int x, int y, int w, int h, uint32_t frame, const char *text, const char *shadow) {
    style(0xFFFFFF, frame, true, true);
    painter(5, x, y, w, h, {{RP_VALUE, STRING, text}, {RP_WORD_WRAP}, {RP_SHADOW, STRING, shadow}});
}

// The horizontal ramp along the bottom of both pages.
void bottomRamp() {
    style(0x2A5298, 0xE8ECF0, true, false);
    namedHeader("IDegradeHP", 0, 440, 800, 40);
}

const Cond kLevelIsNumber{IS_NUMBER, "Level"};
const Cond kLevelIsNoNumber{IS_NUMBER, "Level", "", PPO, true};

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
    // follows it (orange below 30, red below 10, else green). Without a level that reads as a
    // number (none, or a text such as "sensor fault") the fill is hidden and the tank says so:
    // a text would otherwise count as 0, below every limit. Later records win over earlier ones.
    style(0xD0D4D8, 0x404040, true, true, 2);
    painter(1, 460, 80, 120, 220, {});
    style(0x3CB44B, 0x3CB44B, true, false);
    painter(1, 470, 90, 100, 200,
            {{RP_MOVE_TOP, PPO, "Level"},
             {RP_MOVE_TOP, STRING, "100", {GREATER, "Level", "100"}},
             {RP_MOVE_TOP, STRING, "0", {LESS, "Level", "0"}},
             {RP_MOVE_REFERENCE, STRING, "100"},
             {RP_MOVE_FACTOR, STRING, "2"},
             {RP_INTERIOR_COLOUR, COLOUR, "#F58231", {LESS, "Level", "30"}},
             {RP_INTERIOR_COLOUR, COLOUR, "#E6194B", {LESS, "Level", "10"}},
             {RP_HIDE, STRING, "", kLevelIsNoNumber}});
    style(0, 0x606060, false, false);
    painter(5, 470, 170, 100, 40, {{RP_VALUE, STRING, "no value"}, {RP_MIDDLE}, {RP_CENTRE}, {RP_HIDE, STRING, "", kLevelIsNumber}});
    label(460, 304, 120, 20, "Tank", 0x303030, 1 | 4);

    // The alarm lamp: a round rectangle, red with a drop shadow while Alarm is 1.
    style(0xB0B0B0, 0x404040, true, true);
    painter(1, 640, 90, 60, 60,
            {{RP_CORNER, STRING, "50"}, {RP_INTERIOR_COLOUR, COLOUR, "#FF2020", {EQUAL, "Alarm", "1"}}});
    label(620, 156, 100, 20, "Alarm", 0x303030, 1 | 4);

    // The pump: its colour shows the pump's state; a click writes Pump = 1.
    style(0x808080, 0x202020, true, true, 2);
    painter(1, 640, 200, 120, 50, {{RP_INTERIOR_COLOUR, COLOUR, "#2E8B57", {EQUAL, "Pump", "1"}}},
            {{1, PPO, "Pump", STRING, "1"}});
    label(640, 200, 120, 50, "Pump", 0xFFFFFF, 1 | 4);

    // Status line with a message that scrolls when it is longer than its box.
    style(0xFFFFE0, 0x808000, true, true);
    painter(5, 30, 240, 360, 28, {{RP_VALUE, PPO, "Message"}, {RP_MIDDLE}, {RP_SCROLL_SPEED, STRING, "4"}});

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
        painter(1, 30 + i * 90, 90, 70, 120, {{RP_INTERIOR_COLOUR, COLOUR, "#FFB000", {GREATER, name, "0"}}, {RP_CORNER, STRING, "8px"}});
        label(30 + i * 90, 214, 70, 20, name.c_str(), 0x303030, 1 | 4);
    }
    // Values in sunken fields, a vertical ramp with a frame, and a wrapped text.
    label(30, 260, 200, 30, "Burner power", 0x303030);
    valueField(240, 260, 150, 30, "Power", "METRIC4", "W");
    label(30, 300, 200, 30, "Flow temperature", 0x303030);
    valueField(240, 300, 150, 30, "Temperature", kTemperature, "\xC2\xB0" "C");
    style(0xFFFFFF, 0x1E3C72, true, true);
    painter(11, 440, 260, 60, 160, {});
    note(540, 260, 230, 160, 0x808080,
         "This page opens while ShowDetails is 1 and closes again when it changes back: "
         "an event object on each page compares the value on every redraw.",
         "css_kwdropshadow");
    bottomRamp();
    return CODESYSTEQWRITER_closeTeq() == 1;
}

// An event object whose redraw writes each container once: while the container holds another
// text (the page opens, or the operator changed it), the action writes the page's choice.
void setOnce(const std::vector<std::pair<const char *, const char *>> &containers) {
    std::vector<Act> acts;
    for (const auto &[name, value] : containers)
        acts.push_back({REDRAW, CONTAINER, name, STRING, value, {NOT_EQUAL, name, value, CONTAINER}});
    style(0, 0, false, false);
    painter(6, 0, 0, 10, 10, {}, acts);
}

// The alarm list of the controller (list L3, its second-generation program, which sends each
// alarm's message) and a trend of the flow temperature, which the controller changes while the
// page is open.
constexpr const char *kAlarmList = "@MACROALRDEFONAlarmsList.A";
// The list's columns: a "#sp;" row of positions in percent, then the titles; U+00A2 stands for a
// line feed. A row (page version 22) holds the type, its language text, the message, groups 1 to
// 4 each with a text, the texts of groups 5 to 10, the priority with its text, came, went, state
// and count; the columns the page leaves out lie past 100, which hides them (groups 2 to 4 hold
// numbers, which would be drawn over the next column). The comment row in front keeps the state
// colours off (a header that begins with "#sp;" asks for them, and this controller has no colour
// table).
constexpr const char *kAlarmHeader = "#!\xC2\xA2#sp;,0,101,6,39,101,101,101,101,101,101,101,101,101,101,101,101,101,45,101,52,70,88,95"
                                     "\xC2\xA2Type\t\tMessage\tGroup\t\t\t\t\t\t\t\t\t\t\t\t\t\tPrio\t\tCame\tWent"
                                     "\tState\tCount";
constexpr const char *kTrend = "Temperature\t40\t100\t230,25,75"; // value, axis range, curve colour

bool writeAlarms(const std::string &dir) {
    if (!header((dir + "/Alarms.teq").c_str(), 0xE8ECF0)) return false;
    setOnce({{"@MACROALRDEFONVersion.A", "22"},
             {"@MACROALRDEFONAlarmsListNr.A", "L3"},
             {"@MACROALRDEFONAlarmsListHeaderSP.A", kAlarmHeader},
             {"@MACROMaxStoreTime.1", "600"},
             {"@MACRODisplayedTime.1", "15"},
             {"@MACROXAutoUpdate.1", "1"}, // the window follows the clock: the last 15 s
             {"@MACROShowGrid.1", "1"},
             {"@MACROAutoXAxeDescr.1", "1"},
             {"@MACROAutoYAxeDescr.1", "1"},
             {"@MACROActiveTrends.1", kTrend}});
    titleBand("Boiler house 1: alarms and trend");
    label(20, 62, 500, 24, "Current alarms of the controller (list L3)", 0x303030);
    style(0xFFFFFF, 0x404040, true, true);
    named("FileViewerP", 20, 88, 760, 150,
          {{RP_VALUE, CONTAINER, kAlarmList}, {RP_INTERIOR}, {RP_H_GRID}, {RP_SCROLL_BAR}});
    label(20, 246, 600, 24, "Flow temperature of the last 15 s, sampled every cycle (40 to 100 \xC2\xB0" "C)", 0x303030);
    style(0xFFFFFF, 0x404040, true, true);
    named("IGraphicP", 20, 272, 760, 160, {{RP_VALUE, CONTAINER, "@MACROActiveTrends.1"}, {RP_INTERIOR}});
    bottomRamp();
    return CODESYSTEQWRITER_closeTeq() == 1;
}

// A gauge and a bar graph, the pump as a picture, a field whose click opens the numeric keypad
// and a drop-down list that writes the chosen mode.
bool writeControls(const std::string &dir) {
    if (!header((dir + "/Controls.teq").c_str(), 0xE8ECF0)) return false;
    titleBand("Boiler house 1: gauges and controls");

    label(30, 66, 220, 24, "Flow temperature", 0x303030, 1 | 4);
    style(0xFFFFFF, 0x1E3C72, true, true, 2);
    // Three quarters of a circle, clockwise from the lower left; the sector up to the needle
    // turns red above 90 degrees.
    named("CircularGaugeP", 40, 92, 200, 200,
          {{RP_VALUE, PPO, "Temperature"}, {RP_GAUGE}, {RP_INTERIOR}, {RP_OUTLINE}, {RP_SCALE},
           {RP_START_ANGLE, STRING, "225"}, {RP_END_ANGLE, STRING, "315"}, {RP_REVERSED},
           {RP_MINIMUM, STRING, "0"}, {RP_MAXIMUM, STRING, "120"}, {RP_SCALE_STEP, STRING, "10"},
           {RP_OUTLINE_COLOUR, COLOUR, "#1E3C72"}, {RP_LINE_WIDTH, STRING, "3"},
           {RP_BAR_COLOUR, COLOUR, "#F5B041"}, {RP_BAR_COLOUR, COLOUR, "#E6194B", {GREATER, "Temperature", "90"}}});
    label(40, 262, 60, 20, "0", 0x303030, 1 | 4);
    label(180, 262, 60, 20, "120", 0x303030, 1 | 4);
    valueField(65, 300, 150, 30, "Temperature", kTemperature, "\xC2\xB0" "C");

    label(280, 66, 140, 24, "Tank level", 0x303030, 1 | 4);
    style(0xFFFFFF, 0x404040, true, true);
    named("IBarGraphP", 320, 92, 60, 200,
          {{RP_VALUE, PPO, "Level"}, {RP_INTERIOR}, {RP_OUTLINE}, {RP_SCALE}, {RP_MINIMUM, STRING, "0"},
           {RP_MAXIMUM, STRING, "100"}, {RP_LABEL_COUNT, STRING, "6"}, {RP_LOW_LIMIT, STRING, "30"}, {RP_LOW_LINE},
           {RP_BAR_COLOUR, COLOUR, "#2A82C8"}});
    valueField(275, 300, 150, 30, "Level", "%.0f", "%");

    // The pump as a picture on a button; a click switches it on.
    label(470, 66, 140, 24, "Pump", 0x303030, 1 | 4);
    style(0xFFFFFF, 0x404040, true, true);
    painter(3, 480, 92, 120, 120, {{RP_ITEM, FILE_NAME, "pump.svg"}, {RP_PICTURE_FIT, STRING, "1"}},
            {{RELEASE, PPO, "Pump", STRING, "1"}});
    style(0xB0B0B0, 0x404040, true, true);
    painter(1, 480, 220, 120, 24, {{RP_INTERIOR_COLOUR, COLOUR, "#3CB44B", {EQUAL, "Pump", "1"}}});
    label(480, 220, 120, 24, "running", 0xFFFFFF, 1 | 4, {EQUAL, "Pump", "1", PPO, true});
    label(480, 220, 120, 24, "off", 0x303030, 1 | 4, {EQUAL, "Pump", "1"});

    // The set point: a click opens the numeric keypad page, which writes the entry back.
    label(640, 66, 140, 24, "Set point", 0x303030, 1 | 4);
    style(0xFFFFE0, 0x202020, true, true);
    painter(5, 650, 92, 120, 36,
            {{RP_VALUE, PPO, "Setpoint"}, {RP_MIDDLE}, {RP_CENTRE}, {RP_BEVEL}, {RP_UNIT, STRING, "\xC2\xB0" "C"},
             {RP_KEYPAD_PAGE, STRING, "keypad.teq"}, {RP_INPUT_MINIMUM, STRING, "20"},
             {RP_INPUT_MAXIMUM, STRING, "95"}},
            {{RELEASE, STRING, "", STRING, "", {}, OPEN_INPUT}});
    label(640, 132, 140, 20, "click to enter", 0x606060, 1 | 4);

    // The burner mode from a drop-down list: the chosen row's index is written to "Mode".
    label(640, 170, 140, 24, "Burner mode", 0x303030, 1 | 4);
    style(0xFFFFFF, 0x404040, true, true);
    named("DropDownListP", 640, 196, 140, 26, {{RP_VALUE, PPO, "Mode"}, {RP_INTERIOR}},
          {{PRESS, STRING, "", STRING, "", {}, LIST_ITEMS, {"Off", "Manual", "Automatic", "Service"}},
           {CHOSEN, PPO, "Mode", STRING, "", {}, WRITE_INDEX}});

    note(470, 300, 310, 110, 0x606060,
         "The gauge, the bar and the fields follow the controller's values; the pump picture, "
         "the set point and the mode list write back to it.",
         "drop-shadow(4px 4px 6px #00000080)");
    bottomRamp();
    return CODESYSTEQWRITER_closeTeq() == 1;
}

// The pump picture (SVG): a casing with an impeller and the flow's arrow.
constexpr const char kPumpSvg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="120" viewBox="0 0 120 120">
  <defs>
    <radialGradient id="casing" cx="0.4" cy="0.35" r="0.7">
      <stop offset="0" stop-color="#9FD3FF"/>
      <stop offset="1" stop-color="#1E3C72"/>
    </radialGradient>
    <linearGradient id="pipe" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#D0D4D8"/>
      <stop offset="1" stop-color="#707880"/>
    </linearGradient>
  </defs>
  <rect x="0" y="46" width="120" height="28" fill="url(#pipe)"/>
  <rect x="30" y="96" width="60" height="14" rx="3" fill="#404040"/>
  <circle cx="60" cy="60" r="42" fill="url(#casing)" stroke="#102040" stroke-width="4"/>
  <g transform="translate(60 60)">
    <path d="M -6 -30 L 6 -30 L 3 0 L -3 0 Z" fill="#F0F4F8"/>
    <path d="M -6 -30 L 6 -30 L 3 0 L -3 0 Z" fill="#F0F4F8" transform="rotate(120)"/>
    <path d="M -6 -30 L 6 -30 L 3 0 L -3 0 Z" fill="#F0F4F8" transform="rotate(240)"/>
    <circle cx="0" cy="0" r="8" fill="#F58231" stroke="#102040" stroke-width="2"/>
  </g>
  <path d="M 94 20 L 114 32 L 94 44 Z" fill="#3CB44B"/>
</svg>
)svg";

bool writePicture(const std::string &dir) {
    std::ofstream out(dir + "/pump.svg", std::ios::binary);
    out << kPumpSvg;
    return static_cast<bool>(out.flush());
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: mkdemo OUTDIR\n"
                    "Writes the demo project's pages with the engine's page writer into the folder OUTDIR\n"
                    "(which must exist): Main.teq, Details.teq, Alarms.teq, Controls.teq and the picture\n"
                    "pump.svg. The start pages and the values beside them are in examples/demo; scripts/demo\n"
                    "builds and runs the whole demo.\n");
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s OUTDIR\nTry '%s --help'.\n", argv[0], argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    if (!writeMain(dir) || !writeDetails(dir) || !writeAlarms(dir) || !writeControls(dir) || !writePicture(dir)) {
        std::fprintf(stderr, "mkdemo: cannot write the pages into %s\n", dir.c_str());
        return 1;
    }
    std::printf("wrote Main.teq, Details.teq, Alarms.teq, Controls.teq and pump.svg into %s\n", dir.c_str());
    return 0;
}
