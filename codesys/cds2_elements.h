// CODESYS V2 element conversion: the element types, the static properties and event
// expressions of one element, its "INTERN" commands, and the page objects written for it when
// it ends (shapes, lines, polygons, pies, buttons, bitmaps, text fields, with their actions).
// The element is the work buffers' record (codesys/cds2.h) plus the state below.
#pragma once

#include "codesys/cds2.h"
#include "codesys/cds2_expressions.h"
#include "codesys/teq_writer.h"

#include <cstdint>

struct CDS2_Frame;
struct CDS2_SubHandler;

enum CDS2_ElementKind : uint8_t {
    CDS2_KIND_SIMPLE,    // rectangle, round rectangle, ellipse, line, gradients
    CDS2_KIND_POLYGON,   // polygon, polyline, bezier
    CDS2_KIND_PIE,
    CDS2_KIND_BUTTON,
    CDS2_KIND_BITMAP,
    CDS2_KIND_GROUP,
    CDS2_KIND_REFERENCE,
    CDS2_KIND_COMPLEX,   // converted by its sub-handler
};

// One row of the element-type table: what the first attribute of an "element" tag selects.
struct CDS2_ElementType {
    const char *name;
    CDS2_ElementKind kind;
    uint8_t shape;                           // shape code set when the element starts (0 none)
    const CDS2_SubHandler *(*conversion)();  // complex elements: the conversion pass's sub-handler
    const CDS2_SubHandler *(*preparse)();    // and the pre-parse's, or null
    unsigned dialogs;                        // CDS2_Dialog bits the element needs
};
const CDS2_ElementType *CDS2_elementType(const char *name); // null for an unknown type

// Expression lists of an element that the emit record does not hold.
enum CDS2_ElementList {
    CDS2_L_FONT_NAME,
    CDS2_L_FONT_HEIGHT,
    CDS2_L_FONT_FLAGS,
    CDS2_L_TEXT_FLAGS,
    CDS2_L_TEXT_DISPLAY,
    CDS2_L_LOWER_BOUND,
    CDS2_L_UPPER_BOUND,
    CDS2_L_SPARE,  // any other expression property: one constant acts as the static property
    CDS2_L_ASSIGN, // the operands of an assignment
    CDS2_L_COUNT
};

constexpr int CDS2_TEXT_SIZE = 2048;

// The element being read, besides its record.
struct CDS2_Element {
    const CDS2_ElementType *type;       // null for an unknown type
    CDS2_TokenList lists[CDS2_L_COUNT];
    TEQ_ElementAction *actions;         // heap 3, grows
    int32_t actionCount, actionCapacity;
    TEQ_Point *points;                  // heap 3, grows; a bezier's curve replaces them
    int32_t pointCount, pointCapacity;
    int32_t polyCount;                  // points of a bezier
    int32_t textId;                     // -1 none
    int32_t tapFalse;                   // the next tap variable writes false on press
    int32_t dynamicTextMode;            // 0 plain, 1 constant, 2 container
    int32_t hiddenInput;                // "hidden-input": a password input
    int32_t hasTextFormat;
    char textFormat[CDS2_TEXT_SIZE];    // the "text-format" text, applied at the element's end
    char assignTo[CDS_WORK_NAME];       // the destination of the current assignment
    CDS2_Frame *frame;                  // the frame a group or reference opened
};

CDS2_Element *CDS2_element();                        // the element being read
// The element being read as the log names it ("element 12 (simple)"); per-thread buffer.
const char *CDS2_elementOwner();
void CDS2_resetElement(const CDS2_ElementType *type); // a new element starts
int CDS2_addAction(const TEQ_ElementAction &action);  // 1, or -2 when heap 3 is full
int CDS2_addPoint(int x, int y);                      // 1, or -2

// A property tag's text inside an element (not an expression); 1 when the tag is known.
int CDS2_staticProperty(const char *tag, const char *text);
// A tag text of an event expression ("expr-zoom", "expr-toggle-var", "expr-tap-var",
// "expr-link", "expr-fill-color" of buttons and bitmaps, the left value of "expr-assign").
void CDS2_eventText(const char *property, const char *tag, const char *text);
int CDS2_isEventProperty(const char *property); // 1 for the properties above (by the element's shape)
void CDS2_execute(const char *text);            // an "execute" command

// The element's texts, formats and text-display expression applied to its record.
void CDS2_finishTexts();
// One finished plain element written as page objects (with its event objects before them).
void CDS2_convertElement();
// The writer's operand names on converted pages: process values keyed like the symbol table,
// and one missing there written as a text (logged "Variable not found").
int CDS2_operandName(char *text, int size, int *kind);
