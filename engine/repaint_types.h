// Repaint-record types: the one table of the codes that a painter's repaint records carry
// (RP_Record::type). The engine gives a few of them a meaning of its own (visibility, hiding,
// moving, tooltips, keyboard links); the painters give the rest theirs. A code that two painter
// families read differently has one name per meaning, with the same value, side by side below.
// Declared elsewhere too: RP_ also in engine/painter_lists.h.
#pragma once

#include <cstdint>

enum RP_Type : int16_t {
    // The object's text, value or picture: the engine's visibility and constant-text rules.
    RP_ITEM = 1,        // button: its main item (text, or picture with a file operand)
    RP_ARROW_PICTURE = 1, // drop-down list: a picture drawn in place of the arrow button
    RP_VALUE = 5,       // the value shown (text field, gauge, list, file viewer) or edited (keypad)

    // Hiding: the walk stops at the first that holds.
    RP_HIDE = 2,
    RP_HIDE_TOO = 51,           // a second hide code, read exactly as RP_HIDE
    RP_HIDE_AND_DISABLE = 116,

    // Text placement flags (text field, button, drop-down box).
    RP_MIDDLE = 6,     // vertical centre
    RP_CENTRE = 7,     // horizontal centre
    RP_RIGHT = 8,
    RP_BOTTOM = 30,
    RP_MULTI_LINE = 76,
    RP_PLACEMENT = 100, // all placement flags from the value

    // Button pictures and items.
    RP_PICTURE_FIT = 9,
    RP_REFRESH = 28,       // button: picture refresh period; list, file viewer: refresh divisor
    RP_TRANSPARENT = 68,   // transparent colour of the button's pictures
    RP_PRESSED_LOOK = 70,
    RP_PRESSED_ITEM = 77,
    RP_DISABLED_ITEM = 78,
    RP_FURTHER_ITEM = 79,
    RP_PRESSED_INTERIOR = 98,
    RP_PRESSED_OUTLINE = 99,

    // File viewer rows.
    RP_H_GRID = 10,
    RP_V_GRID = 11,
    RP_SCROLL_BAR = 12,      // scroll bar of width 20
    RP_WIDE_SCROLL_BAR = 29, // scroll bar of width 50
    RP_MULTI_SELECT = 48,
    RP_SELECT_REQUEST = 49,
    RP_ROWS_PER_ITEM = 57,
    RP_RAW_TEXT = 69,

    // Bar graph and gauge.
    RP_MINIMUM = 13,
    RP_MAXIMUM = 14,
    RP_LOW_LINE = 17,
    RP_HIGH_LINE = 18,
    RP_LOW_LIMIT = 19,
    RP_HIGH_LIMIT = 20,
    RP_HORIZONTAL = 22, // also the colour ramp's direction
    RP_SCALE_STEP = 24,
    RP_SCALE = 26,
    RP_GAUGE = 33,
    RP_BAR_COLOUR = 58,
    RP_OTHER_SIDE = 73,
    RP_LABEL_COUNT = 74,
    RP_LABEL_WIDTH = 91,

    // Trend graph: 13 and 14 are the value range (RP_MINIMUM, RP_MAXIMUM), then the time range.
    RP_TREND_X_MINIMUM = 15,
    RP_TREND_X_MAXIMUM = 16,
    RP_TREND_X_GRID = 25,
    RP_TREND_Y_GRID = 26, // RP_SCALE to the gauges

    // Direction and angles. 31 reverses a gauge, turns a shape's rotation with the screen and
    // negates a button picture's angle; 34 and 35 are a pie's or a gauge's two angles.
    RP_REVERSED = 31,
    RP_START_ANGLE = 34,
    RP_END_ANGLE = 35,
    RP_ANGLE = 56,
    RP_CENTRE_OFFSET_X = 63, // 63 to 66 in this order: offsets, then absolute centre
    RP_CENTRE_OFFSET_Y = 64,
    RP_CENTRE_X = 65,
    RP_CENTRE_Y = 66,

    // Colours, fonts and frame. 38 and 39 are the outline and interior colour of shapes and text
    // fields, the line and track colour of gauges, the text and background colour of lists and
    // the two ends of a colour ramp.
    RP_OUTLINE_COLOUR = 38,
    RP_INTERIOR_COLOUR = 39,
    RP_OUTLINE = 40,  // on while it holds, off while it does not (gauge, list: framed)
    RP_INTERIOR = 41, // on while it holds, off while it does not (gauge, list: filled); the fill flag
    RP_FONT = 42,
    RP_BEVEL_OLD_KINDS = 43, // bevel or 3D look, for painter kinds below 8 only
    RP_BEVEL = 44,           // bevel, 3D look or sunken frame
    RP_CORNER = 45,
    RP_TEXT_COLOUR = 62,     // text colour; the list's row text colour
    RP_LINE_WIDTH = 84,
    RP_INSIDE_FRAME = 89,
    RP_BEVEL_AFTER = 90,     // drop-down list: the 3D frame after the arrow
    RP_LINE_STYLE = 92,
    RP_GRADIENT = 103,
    RP_ALPHA = 105,
    RP_DISABLED_INTERIOR = 106, // 106 to 109 in this order, while the object's events are blocked
    RP_DISABLED_OUTLINE = 107,
    RP_DISABLED_FONT = 108,
    RP_DISABLED_TEXT = 109,
    RP_SHADOW = 112,

    // 47: a line or polyline's arrow kind, a pie's outline kind (the painters), and a line's
    // keyboard-navigation link (the engine's focus keys).
    RP_ARROW_KIND = 47,
    RP_NAVIGATION_LINK = 47,

    // Texts and values.
    RP_WORD_WRAP = 50,
    RP_PATTERN = 67,
    RP_KEYPAD_PAGE = 72,
    RP_FORMAT = 80, // display format and input type
    RP_INPUT_MINIMUM = 81,
    RP_INPUT_MAXIMUM = 82,
    RP_UNIT = 83,
    RP_FACTOR = 94,
    RP_OFFSET = 95,
    RP_SCROLL_SPEED = 101,
    RP_TOOLTIP = 104, // the tooltip of a secondary tap; the list's action context data

    // Position and size: 52 to 55 in this order, added to x, y, width and height.
    RP_MOVE_X = 52,
    RP_MOVE_Y = 53,
    RP_MOVE_WIDTH = 54,
    RP_MOVE_HEIGHT = 55,
    // Value-driven move: 85 to 88 in this order.
    RP_MOVE_TOP = 85,
    RP_MOVE_BOTTOM = 86,
    RP_MOVE_REFERENCE = 87,
    RP_MOVE_FACTOR = 88,

    // Converted CODESYS pages: a marker record that no painter reads.
    RP_CODESYS_MARK = 75,
};

inline bool RP_isMoveType(int32_t type) { return type >= RP_MOVE_X && type <= RP_MOVE_HEIGHT; }
