// Painter lists: the action records, repaint records and function-key names that open
// every painter's own part, and the repaint-record operations painters call.
//
// Every painter record of a page (editor version 100 and later) starts with three lists
// common to all classes. They are read into the object's ACT_List, which directly
// follows the OB_Object common part.
// Declared elsewhere too: ACT_ also in engine/action_exec.h, engine/actions.h, engine/gestures.h;
// MP_ also in engine/painter_factory.h; RP_ also in engine/repaint_types.h; OB_ also in
// engine/action_exec.h, engine/actions.h, engine/conditions.h, engine/focus.h, engine/keys.h,
// engine/objects.h, engine/pointer.h; TEQ_ also in engine/painter_factory.h, engine/teq_reader.h.
#pragma once

#include <cstdint>

#include "engine/conditions.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "engine/repaint_types.h"
#include "engine/teq_reader.h"

// An action: on this event, when the condition holds, do this to that destination.
struct ACT_Record {
    int16_t event;       // OB_Event
    int16_t type;        // action type (2 WRITE, 14 INCREMENT ...)
    uint16_t extraCount; // number of extra operands
    SRC_Operand dst;
    SRC_Operand src;
    SRC_Operand *extra; // extraCount operands, or null
    COND_Record cond;
};

// A repaint record: how the painter's look and place follow a value.
struct RP_Record {
    int16_t type; // RP_Type
    SRC_Operand op;
    COND_Record cond;
    uint32_t options; // bits 0-2 option 8, 3-9 option 9, 10-13 option 10, 14-22 option 11, 23-31 option 12
};

// The header of every painter's own part.
struct ACT_List {
    uint16_t actionCount;
    uint16_t repaintCount;
    uint16_t fkeyCount;
    int16_t runtime; // painter runtime field, 0 after loading
    ACT_Record *actions;
    RP_Record *repaints;
    char **fkeys;                // function-key names
    int16_t x, y, width, height; // the object's rectangle as loaded (updated on message 234)
};

// The start of every painter object: the common part, then the lists.
struct MP_PainterHead {
    OB_Object ob;
    ACT_List list;
};

inline ACT_List *OB_listOf(OB_Object *ob) {
    return ob ? &reinterpret_cast<MP_PainterHead *>(ob)->list : nullptr;
}

// Option fields of RP_Record::options.
inline uint32_t RP_option(const RP_Record *r, int n) {
    switch (n) {
    case 8:
        return r->options & 0x7;
    case 9:
        return (r->options >> 3) & 0x7F;
    case 10:
        return (r->options >> 10) & 0xF;
    case 11:
        return (r->options >> 14) & 0x1FF;
    case 12:
        return (r->options >> 23) & 0x1FF;
    default:
        return 0;
    }
}

// ---- Reading ----------------------------------------------------------------------------------------
int32_t MP_loadMPainter(RES_Handle h, ACT_List *list, OB_Object *ob); // 0, -1 read failure, -2 heap 1 full
int32_t MP_loadMPainterChecked(RES_Handle h, OB_Object *ob, ACT_List *list);
int MP_readFunctionKeyNames(RES_Handle h, char **names, int32_t count); // 1, 0 on a bad header
int TEQ_readOperand(RES_Handle h, SRC_Operand *op);              // 1 or 0
void ACT_normalize(ACT_Record *r);

// ---- Lists built in code ----------------------------------------------------------------------------
int MP_buildLists(ACT_List *list, int32_t actionCount, int16_t actionType, uint8_t dstKind,
                  const char *dstText, uint8_t srcKind, const char *srcText, int32_t repaintCount,
                  int16_t repaintType, uint8_t repaintKind, const char *repaintText);
int ACT_setRecord(ACT_Record *r, int16_t type, uint8_t dstKind, const char *dstText, uint8_t srcKind,
                  const char *srcText);
int RP_setRecord(RP_Record *array, int32_t index, int16_t type, uint8_t kind, const char *text);

// ---- Repaint-record operations ----------------------------------------------------------------------
int RP_isDisabled(const ACT_List *list);
int RP_isBlocked(const RP_Record *records, int32_t count);
int RP_evalVisibility(const OB_Object *header, const RP_Record *records, int32_t count); // 0, 1 or 2 (filled)
int RP_applyPosition(const RP_Record *r, int16_t geometry[4]);                           // 0..4
int RP_applyScaledMove(const RP_Record *records, int32_t top, int32_t bottom, int32_t ref, int32_t factor,
                       int16_t geometry[4]);
void OB_positionFromSources(int32_t *x, int32_t *y, const ACT_List *list, int32_t ix, int32_t iy, int32_t idx,
                            int32_t idy, int16_t offX, int16_t offY);
char *ACT_evalText(const ACT_List *list, int32_t *isConstant);
int OB_showActionText(const ACT_List *list, int32_t x, int32_t y);
void ACT_setContextData(OB_Object *ob, SRC_Operand *op);
