// Draw commands: drawing written into an object's action list, run after the object itself is
// drawn. A command is an action record of type 52 (CALL_DRAW_FUNCTION) with event REPAINT
// whose destination is "Draw_" and a command name (Rect, Line, Polygon or Polygone, Ellipse,
// Arc, Pie, Text) and whose extra operands are its arguments; loop records (53 to 54) repeat
// a block with a counter container, and other REPAINT records in between run as actions.
//
// Coordinates are relative to the object's rectangle: a text holding "px" is a whole number
// of pixels, any other number a percent of the object's width - 1 (x, widths, x radii) or
// height - 1 (y, heights). Rotation tails: angle in degrees, centre x, centre y (default the
// command's own centre) and direction (1 clockwise on screen, else counter-clockwise).
#pragma once

#include <cstdint>

struct OB_Object;
struct ACT_List;
struct ACT_Record;
struct SRC_Operand;
struct SHP_Rotation;

// The loops of one object's draw run their bodies at most this many times together (nested
// loops included), and a loop stops as soon as a pass leaves its counter where it was or
// moves it back: a page cannot hang the engine with a loop that never ends.
constexpr int DRW_LOOP_MAX_PASSES = 10000;

// Runs the object's draw commands; position and size packed as two signed 16-bit values each
// (x or width in the low half); alpha is the object's, multiplied into every command's.
void DRW_callDraw(OB_Object *ob, ACT_List *list, int32_t position, int32_t size, uint8_t alpha);
// Walks count records from `records`: the number it consumed (it stops at a loop end).
// running 0 only counts the records of a block that is skipped; loop is the record of the loop
// whose body is walked, or null.
int32_t DRW_runCommands(OB_Object *ob, ACT_List *list, ACT_Record *records, int32_t count, int running,
                        ACT_Record *loop, int32_t position, int32_t size, uint8_t alpha);
// One command (the name after "Draw_"); nothing for an unknown name or too few arguments.
void DRW_execute(const char *name, ACT_Record *record, int32_t position, int32_t size, uint8_t alpha);
const char *DRW_argText(const SRC_Operand *op); // the operand's value text, or ""
// The rotation tail of `count` operands into *rotation, its default centre (cx, cy) used when
// the tail gives none. 1 when the tail asks for a rotation (whole degrees modulo 360 not 0).
int DRW_readRotation(int32_t count, const SRC_Operand *operands, SHP_Rotation *rotation, int32_t position,
                     int32_t size, int32_t cx, int32_t cy);
int16_t DRW_middle(int32_t count, const int16_t *values); // (largest + smallest) / 2
