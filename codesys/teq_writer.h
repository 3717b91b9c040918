// TEQ page writer: writes pages of editor version 105 that the page reader loads like pages
// of the engineering tool. Used by the CODESYS V2 converter and by the library's TEQ
// generator exports.
//
// Every element (header, layer, text, group, painter, event object) is first built in
// memory and reaches the output only when all of it could be encoded: a value that the
// page format cannot hold is refused with an error and its element is left out whole,
// so the page stays readable. Counts that precede records (actions, repaints, points)
// are taken from the records actually written.
#pragma once
#include "codesys/cds2_expressions.h"

#include <cstdint>

// ---- Records --------------------------------------------------------------------------

// The page header as given by the caller (54 bytes, no padding); it is also the current
// drawing state against which each object's attributes are compared.
struct TEQ_HeaderRecord {
    int16_t viewWidth, viewHeight; // page size; also the limit for objects
    uint8_t background[3];         // red, green, blue
    uint8_t fill[3];
    uint8_t line[3];
    char fontName[33];  // zero-terminated, at most 32 characters
    uint16_t fontStyle; // 1 bold, 2 italic, 4 underline, 8 strike-out
    uint16_t fontSize;  // points
    uint8_t outline;    // 0 off, else on
    uint8_t interior;   // 0 off, else on
    uint8_t lineWidth;  // pixels
    uint8_t lineStyle;  // drawing-layer line style
};
static_assert(sizeof(TEQ_HeaderRecord) == 54, "the header record is 54 bytes");

// A reference frame of the converter: a group of elements placed, scaled and clipped together.
struct TEQ_Frame {
    const TEQ_Frame *parent; // enclosing frame or null
    int32_t index;           // frame index in container names
    int16_t x, y, width, height;
    int16_t centreX, centreY; // relative to the frame's middle
    int32_t xScale, yScale;   // thousandths (1000 = unscaled)
    uint8_t clips;            // 1: elements are clipped to the frame
    uint8_t hasActions;       // 1: the frame rectangle carries the actions
    uint32_t accessMask;      // two bits per user level 0 to 7
    CDS2_TokenList invisible, disable, xPos, yPos, left, right, top, bottom, scale, angle;
};

// What an element's action does.
enum TEQ_ActionKind : int32_t {
    TEQ_ACTION_WRITE = 1,      // the source into the destination
    TEQ_ACTION_TOGGLE = 2,     // the destination between 0 and 1
    TEQ_ACTION_TAP_ON = 3,     // 1 while pressed, 0 on release
    TEQ_ACTION_TAP_OFF = 4,    // 0 while pressed, 1 on release
    TEQ_ACTION_INCREMENT = 5,  // the destination by the source
    TEQ_ACTION_EXPRESSION = 6, // the tokens' value into the destination
    TEQ_ACTION_SLEEP = 7,      // the engine's pause (milliseconds in the destination)
};

// One entry of an element's action list.
struct TEQ_ElementAction {
    int32_t kind; // TEQ_ActionKind
    char destination[256];
    char source[256];
    int32_t destinationKind, sourceKind;
    int32_t flag;          // toggle buttons: the "on" value is "0"
    int32_t event;         // OB_Event
    CDS2_TokenList tokens; // kind 6
};

// A condition given with an element: operator 0 = none; otherwise a comparison code (1..7)
// or one of the logical characters ';' '<' '=' '>' '?' '@'.
struct TEQ_RecordCondition {
    uint8_t op;
    uint8_t leftKind;
    char left[256];
    uint8_t rightKind;
    char right[256];
};

struct TEQ_Point {
    int16_t x, y;
};

// Special action and repaint writers of complex elements: they write their records with
// the writer calls and return the number written.
using TEQ_SpecialWriter = int (*)(void *arg);

// Indexes of TEQ_EmitRecord::props.
enum TEQ_PropList {
    TEQ_P_OUTLINE_FILL_FLAGS = 0,
    TEQ_P_FRAME_FLAGS,
    TEQ_P_FILL_FLAGS,
    TEQ_P_FRAME_COLOUR,
    TEQ_P_FILL_COLOUR,
    TEQ_P_FRAME_ALARM_COLOUR,
    TEQ_P_FILL_ALARM_COLOUR,
    TEQ_P_TOGGLE_COLOUR,
    TEQ_P_TEXT_COLOUR,
    TEQ_P_LINE_WIDTH,
    TEQ_P_X_POS,
    TEQ_P_Y_POS,
    TEQ_P_WIDTH,
    TEQ_P_HEIGHT,
    TEQ_P_LEFT,
    TEQ_P_RIGHT,
    TEQ_P_TOP,
    TEQ_P_BOTTOM,
    TEQ_P_SCALE,
    TEQ_P_ANGLE,
    TEQ_P_PIE_START,
    TEQ_P_PIE_END,
    TEQ_P_COUNT
};

// Flag word bits of TEQ_EmitRecord::flags.
enum : uint32_t {
    TEQ_F_INTERIOR_MASK = 0x3, // bits 0-1 interior mode (2 counts as off)
    TEQ_F_OUTLINE_MASK = 0xC,  // bits 2-3 outline mode
    TEQ_F_FONT_STYLE = 1u << 4,
    TEQ_F_FONT_COLOUR = 1u << 5,
    TEQ_F_DYNAMIC_FONT = 1u << 6,
    TEQ_F_TRANSPARENT = 1u << 7,
    TEQ_F_INPUT = 1u << 8,
    TEQ_F_NO_DEFAULT_ACTION = 1u << 9,
    TEQ_F_TEXT_INPUT_SHIFT = 10, // bits 10-11: 1 input, 2 hidden
    TEQ_F_TEXT_INPUT_MASK = 3u << 10,
    TEQ_F_INPUT_TYPE_SHIFT = 12, // bits 12-14
    TEQ_F_INPUT_TYPE_MASK = 7u << 12,
    TEQ_F_FRAME_MODE_SHIFT = 15, // bits 15-17: 1 stretch
    TEQ_F_FRAME_MODE_MASK = 7u << 15,
    TEQ_F_ISOTROPIC = 1u << 18,
    TEQ_F_NO_INPUT_ACTION = 1u << 19,
    TEQ_F_TOGGLE = 1u << 20,
    TEQ_F_KEEP_VISIBLE = 1u << 21,
    TEQ_F_TEXT_DISPLAY = 1u << 22,
    TEQ_F_TEXT_FORMAT = 1u << 23,
    TEQ_F_TABLE_CELL = 1u << 24,
    TEQ_F_NOT_CLIPPED = 1u << 25,
    TEQ_F_GRADIENT = 1u << 26,
    TEQ_F_BAR_MARKS = 3u << 27,
};

// The element from which the object emitters write one painter.
struct TEQ_EmitRecord {
    int16_t x, y, width, height;
    int16_t centreX, centreY;          // relative to the element's middle
    CDS2_TokenList props[TEQ_P_COUNT]; // dynamic properties (TEQ_PropList)
    CDS2_TokenList disable, invisible;
    CDS2_TokenList inputMin, inputMax, gain, offset;
    int32_t actionCount;
    const TEQ_ElementAction *actions;
    int32_t pointCount; // polygon and polyline points
    const TEQ_Point *points;
    uint32_t flags;
    int16_t lineWidth;
    uint8_t lineStyle;
    uint8_t fill[3], frameColour[3], font[3], fillAlarm[3], frameAlarm[3], transparent[3];
    char fontName[33];
    uint16_t fontStyle, fontSize;
    uint8_t alignment;   // 1 vertical centre, 2 horizontal centre, 4 right, 8 bottom; 128 = from the alignment containers
    uint8_t extraHeader; // painter flag value of the object header, 0 none
    TEQ_RecordCondition inputCondition, visibilityCondition;
    uint16_t elementIndex;        // %d of toggle source, alignment and font containers
    uint16_t objectIndex;         // %i of position, size, movement and rotation containers
    uint16_t objectIndex2;        // %i of colour, flag, visibility, disable and text containers
    uint8_t classByte;            // painter class; 81 round rectangle, 82 pie
    int32_t textKind1, textKind2; // 0 none, 1 process value, 2 language text, 3 string,
                                  // 4 picture, 5 container, 33 enumeration
    char text1[2048];
    int32_t typeCode; // CODESYS type code, -1 not known
    char format[250];
    int32_t formatKind;
    char valueKind[32];
    char text2[256]; // picture file name or second text
    char keypad[96];
    uint32_t accessMask;
    uint16_t cellIndex;
    int32_t gradientAngle;
    char tooltip[249];
    int32_t specialActionCount;
    TEQ_SpecialWriter specialActions;
    void *specialActionsArg;
    int32_t specialRepaintCount;
    TEQ_SpecialWriter specialRepaints;
    void *specialRepaintsArg;
    const TEQ_Frame *frame; // innermost reference frame or null
};

// The converter's name rules for operands of CODESYS V2 pages: may rewrite the text (bounded
// by size) and its kind (for example a process value missing from the symbol table becomes a
// string). Returns 1 when the operand is to be written.
using TEQ_NameRule = int (*)(char *text, int size, int *kind);

// The settings "export_en" (groups that are not forced are written), "set_width" and
// "set_height" (the cleared header's size) and bit 0x20000 of the OEM trace flags (every
// writer call is traced) are read where they are used.

// ---- Output, options, encoders ---------------------------------------------------------

// Page mode of the pages being written (2: a converted CODESYS V2 page, whose operands follow
// the converter's name rules and whose bodies carry its default actions); 0 by default.
void CODESYSTEQWRITER_setPageMode(int mode);
void CODESYSTEQWRITER_setNameRule(TEQ_NameRule rule); // null: operands are written as given
int CODESYSTEQWRITER_openTeq(const char *path);       // 1 opened, 0 failed ("RA://" needs the RAM disk)
int CODESYSTEQWRITER_closeTeq(void);                  // end marker, close; 1 when every byte was written

int CODESYSTEQWRITER_putByte(int value);             // 0..255, else refused
int CODESYSTEQWRITER_putVarint(int64_t value);       // 0..0x0FFFFFFF, else refused
int CODESYSTEQWRITER_putInt32(uint32_t value);       // four bytes, highest first
int CODESYSTEQWRITER_putPoint(int32_t x, int32_t y); // each -32767..32767, else refused
int CODESYSTEQWRITER_putString16(const char *text);  // at most 65535 bytes
int CODESYSTEQWRITER_putString8(const char *text);   // at most 255 bytes
int CODESYSTEQWRITER_putColour(const uint8_t rgb[3]);

// ---- Header, drawing state, page elements ----------------------------------------------

void CODESYSTEQWRITER_clearHeader(TEQ_HeaderRecord *header);
int CODESYSTEQWRITER_emitTeqHeader(const TEQ_HeaderRecord *header);
void CODESYSTEQWRITER_getViewSize(int16_t *width, int16_t *height);
void CODESYSTEQWRITER_setViewSize(int16_t width, int16_t height);
int CODESYSTEQWRITER_emitLayer(const char *name, int kind); // 0 foreground, 1 background
int CODESYSTEQWRITER_emitText(uint32_t position, uint32_t size, const char *text); // x low, y high 16 bits
int CODESYSTEQWRITER_emitGroupStart(int forced);
int CODESYSTEQWRITER_emitGroupEnd(int forced);
int CODESYSTEQWRITER_emitStyle(const TEQ_EmitRecord *rec);
int CODESYSTEQWRITER_checkInView(TEQ_EmitRecord *rec); // 1 to be written (geometry adjusted)
int CODESYSTEQWRITER_putObjectHeader(int classId, int plcId, int x, int y, int width, int height, int extra);

// ---- Object emitters (1 written, 0 dropped or refused) ---------------------------------

int CODESYSTEQWRITER_emitRectangle(TEQ_EmitRecord *rec);
int CODESYSTEQWRITER_emitTextfield(TEQ_EmitRecord *rec);
int CODESYSTEQWRITER_emitButton(TEQ_EmitRecord *rec);
int CODESYSTEQWRITER_emitOval(TEQ_EmitRecord *rec);
int CODESYSTEQWRITER_emitPolygon(TEQ_EmitRecord *rec);
int CODESYSTEQWRITER_emitPolyline(TEQ_EmitRecord *rec);
int CODESYSTEQWRITER_emitLine(TEQ_EmitRecord *rec);
int CODESYSTEQWRITER_emitIGraphic(TEQ_EmitRecord *rec); // trend graph
int CODESYSTEQWRITER_emitDropdown(TEQ_EmitRecord *rec);
int CODESYSTEQWRITER_emitFileviewer(TEQ_EmitRecord *rec);
int CODESYSTEQWRITER_emitImage(TEQ_EmitRecord *rec);
int CODESYSTEQWRITER_hasValueText(const TEQ_EmitRecord *rec);

// ---- Operands, actions, repaints, conditions -------------------------------------------

int CODESYSTEQWRITER_putOperand(const char *value, int kind); // kind 11: value "#RRGGBB"
int CODESYSTEQWRITER_putColourOperand(const uint8_t rgb[3]);
int CODESYSTEQWRITER_putRepaint(int type, int kind, const char *value);
int CODESYSTEQWRITER_putActionStart(int type, int destinationKind, const char *destination, int sourceKind,
                                    const char *source, int event);
int CODESYSTEQWRITER_putExtraOperands(int n, const int *kinds, const char *const *values);
int CODESYSTEQWRITER_putActionHeader(int nodeType); // number 3 and the node type (4: no condition)
int CODESYSTEQWRITER_putComparisonLeaf(int op, int leftKind, const char *left, int rightKind,
                                       const char *right);
int CODESYSTEQWRITER_putCondition(int op, const char *left, int leftKind, const char *right, int rightKind,
                                  int negateLeft, int negateRight);
int CODESYSTEQWRITER_emitWriteAction(const char *source, int sourceKind, const char *destination,
                                     int destinationKind, int event);
int CODESYSTEQWRITER_emitConditionalWrite(int op, const char *source, int sourceKind, const char *destination,
                                          int destinationKind, const char *left, int leftKind,
                                          const char *right, int rightKind, int event);
int CODESYSTEQWRITER_emitIncrement(const char *source, int sourceKind, const char *destination,
                                   int destinationKind, int event);
int CODESYSTEQWRITER_emitConditionalIncrement(int op, const char *source, int sourceKind,
                                              const char *destination, int destinationKind, const char *left,
                                              int leftKind, const char *right, int rightKind, int event);
int CODESYSTEQWRITER_emitAppend(const char *source, int sourceKind, const char *destination,
                                int destinationKind, int event);
int CODESYSTEQWRITER_emitOperation(const char *opText, const char *destination, int destinationKind,
                                   const char *operand1, int kind1, const char *operand2, int kind2,
                                   int event);
int CODESYSTEQWRITER_emitConditionalOperation(int op, const char *opText, const char *destination,
                                              int destinationKind, const char *operand1, int kind1,
                                              const char *operand2, int kind2, const char *left, int leftKind,
                                              const char *right, int rightKind, int event);
int CODESYSTEQWRITER_emitEmptyAction(int type, int event); // the caller adds the condition
int CODESYSTEQWRITER_emitValueInit(const char *destination, const char *source);

// Event objects: emitEventP opens one; its actions follow; endActions closes it with the
// number of actions actually written (actionCount is what the caller expects).
int CODESYSTEQWRITER_emitEventP(int actionCount, int x, int y, int extra);
int CODESYSTEQWRITER_endActions(void);

struct TEQ_EnumEntry {
    int32_t value;
    const char *text;
};
int CODESYSTEQWRITER_emitEnumEvent(const char *variable, const TEQ_EnumEntry *entries, int count);

// Turns a postfix expression into actions that leave its value in the destination. The
// caller's list is never changed (keepList is accepted for the converter's calls).
int CODESYSTEQWRITER_emitExpression(const CDS2_TokenList *list, const char *destination, int destinationKind,
                                    int event, int keepList);
int CODESYSTEQWRITER_emitRotationBlock(const char *angle, int angleKind, int centreX, int centreY,
                                       const char *resultX, const char *resultY);
int CODESYSTEQWRITER_emitMoveBlock(const TEQ_EmitRecord *rec);
int CODESYSTEQWRITER_emitFrameScaleBlock(const TEQ_Frame *frame, int extra);
int CODESYSTEQWRITER_emitFontBlock(const char *result, const char *name, int nameKind, const char *style,
                                   int styleKind, const char *size, int sizeKind, const char *defaultName,
                                   const TEQ_Frame *frame);
int CODESYSTEQWRITER_emitAlignBlock(int elementIndex, const char *flags, int flagsKind);
int CODESYSTEQWRITER_emitObjectBody(TEQ_EmitRecord *rec);
int CODESYSTEQWRITER_emitAccessCondition(const CDS2_TokenList *list, const char *container, int inverted);
// Copies a name of at most 199 characters into a 200-byte buffer; a longer one is logged and cut.
int CODESYSTEQWRITER_copyName(const char *text, char out[200]);
