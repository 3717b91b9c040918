// The look of a boxed text, shared by text fields and buttons.
#include "painters/text_look.h"

#include "comm/target.h"
#include "engine/colour_texts.h"
#include "engine/objects.h"
#include "engine/painter_lists.h"
#include "graphics/gdi.h"
#include "graphics/primitives.h"
#include "painters/painter_common.h"
#include "painters/painter_frame.h"

#include <algorithm>

// Gathers the look of a boxed text from the object's defaults and its repaint records, then turns
// it into values for drawing. PT_initTextLook fills a PT_TextLook, PT_textLookRecord changes it
// record by record, PT_applyDisabledLook overrides parts of it and PT_finishTextLook settles text
// colour and alpha. The disabled step belongs before the finish, which takes its result and scales
// the alphas it set. PT_interiorInset and PT_drawTextOutline then read the look and share one
// CODESYS frame test, so interior and frame agree.
char *PT_loadTextBuffer(OB_Object *ob) {
    int32_t constant = 0;
    char *text = ACT_evalText(OB_listOf(ob), &constant);
    if (!text) {
        // The id is copied first because ob is not to be read after its removal; a null result
        // tells the caller that the object is gone.
        const int16_t id = ob->id;
        OB_removeObj(id);
        OB_releaseHeapIfLast(id);
        return nullptr;
    }
    if (constant) ob->drawFlags |= 0x08;
    else ob->drawFlags &= ~0x08;
    return text;
}

void PT_initTextLook(PT_TextLook *k, const OB_Object *ob) {
    *k = PT_TextLook{};
    k->font = ob->font;
    k->interior = ob->interiorColour;
    k->outline = ob->outlineColour;
    k->interiorOn = ob->drawFlags & OB_DRAW_INTERIOR;
    k->outlineOn = ob->drawFlags & OB_DRAW_OUTLINE;
    k->width = ob->lineWidth;
    k->style = ob->lineStyle;
}

// Returns 1 when the record was used up here, 0 when it is left to the caller. Records that are
// needed later are kept as their index i, so the last one that holds wins.
int PT_textLookRecord(PT_TextLook *k, const OB_Object *ob, bool oldKind, int32_t i, RP_Record *rp, bool holds,
                      int16_t geo[4], bool *changed) {
    // Outline, interior and bevel follow their conditions both ways.
    if (rp->type == RP_OUTLINE) k->outlineOn = holds;
    if (rp->type == RP_INTERIOR) k->interiorOn = holds;
    if (rp->type == RP_BEVEL && !holds && oldKind) k->bevel = false;
    if (rp->type == RP_OUTLINE || rp->type == RP_INTERIOR) return 1;
    if (!holds) return rp->type == RP_BEVEL ? 1 : 0;
    const SRC_Operand *op = &rp->op;
    int32_t v;
    switch (rp->type) {
    case RP_MIDDLE: k->flags |= 4; break;
    case RP_CENTRE: k->flags |= 1; break;
    case RP_RIGHT: k->flags |= 2; break;
    case RP_BOTTOM: k->flags |= 8; break;
    case RP_MULTI_LINE: k->flags |= 0x20; break;
    case RP_PLACEMENT:
        // Replaces all flags gathered so far, while the single records add bits: centre then
        // bottom gives 1 | 8 = 9, and a placement of 4 after them leaves 4.
        if (PT_readInt(op, &v) && v >= 0) k->flags = v;
        break;
    case RP_OUTLINE_COLOUR: SRC_getColor(op, &k->outline, &k->outlineAlpha); break;
    case RP_INTERIOR_COLOUR: SRC_getColor(op, &k->interior, &k->interiorAlpha); break;
    case RP_FONT: {
        const FC_Font *f = SRC_getFont(op);
        // An unresolved font falls back to the object's own, not to that of an earlier record.
        k->font = f ? f : ob->font;
        break;
    }
    case RP_BEVEL: k->bevel = true; break;
    case RP_CORNER: k->corner = i; break;
    case RP_WORD_WRAP: k->wrap = true; break;
    case RP_MOVE_X: case RP_MOVE_Y: case RP_MOVE_WIDTH: case RP_MOVE_HEIGHT:
        if (RP_applyPosition(rp, geo)) *changed = true;
        break;
    case RP_TEXT_COLOUR:
        if (SRC_getColor(op, &k->textColour, &k->textAlpha)) k->textColourSet = true;
        break;
    case RP_PATTERN: k->pattern = i; break;
    case RP_FORMAT: k->format = i; break;
    case RP_UNIT: k->unit = i; break;
    case RP_LINE_WIDTH:
        if (PT_readInt(op, &v)) k->width = v < 1 && CodesysPageMode != 0 ? 1 : v;
        k->widthRecord = true;
        break;
    case RP_INSIDE_FRAME: k->insideFrame = true; break;
    case RP_LINE_STYLE:
        if (PT_readInt(op, &v)) k->style = v;
        break;
    case RP_FACTOR: k->factor = i; break;
    case RP_OFFSET: k->offset = i; break;
    case RP_TOOLTIP: k->tooltip = i; break;
    case RP_ALPHA: PT_readAlpha(op, &k->objectAlpha); break;
    case RP_DISABLED_INTERIOR: case RP_DISABLED_OUTLINE: case RP_DISABLED_FONT: case RP_DISABLED_TEXT:
        // Relies on the four disabled record types being consecutive, in the order interior,
        // outline, font, text.
        k->dis[rp->type - RP_DISABLED_INTERIOR] = i;
        break;
    case RP_SHADOW: k->shadow = i; break;
    default: return 0;
    }
    return 1;
}

int PT_applyDisabledLook(OB_Object *ob, ACT_List *list, PT_TextLook *k, bool alsoDisabled) {
    const bool anyRecord = k->dis[0] >= 0 || k->dis[1] >= 0 || k->dis[2] >= 0 || k->dis[3] >= 0 || alsoDisabled;
    if (!anyRecord || !PT_isEventBlocked(ob, list)) return 0;
    ob->state |= OB_STATE_DISABLED;
    if (k->dis[0] >= 0) SRC_getColor(&list->repaints[k->dis[0]].op, &k->interior, &k->interiorAlpha);
    if (k->dis[1] >= 0) SRC_getColor(&list->repaints[k->dis[1]].op, &k->outline, &k->outlineAlpha);
    if (k->dis[2] >= 0)
        if (const FC_Font *f = SRC_getFont(&list->repaints[k->dis[2]].op)) k->font = f;
    return 1;
}

int PT_finishTextLook(ACT_List *list, PT_TextLook *k, int disabled) {
    if (disabled && k->dis[3] >= 0) {
        SRC_getColor(&list->repaints[k->dis[3]].op, &k->textColour, &k->textAlpha);
    } else if (!k->textColourSet) {
        // Without a colour of its own the text follows the outline, including a disabled outline
        // colour, even when no outline is drawn.
        k->textColour = k->outline;
        k->textAlpha = k->outlineAlpha;
    }
    if (k->objectAlpha == 0) return 0;
    if (k->objectAlpha < 255) {
        DR_mulAlpha(&k->interiorAlpha, k->objectAlpha);
        DR_mulAlpha(&k->outlineAlpha, k->objectAlpha);
        DR_mulAlpha(&k->textAlpha, k->objectAlpha);
    }
    // Tested after the scaling, since a faint outline may only now have reached alpha 0.
    if (k->outlineAlpha == 0 || k->width < 1) k->outlineOn = false;
    return 1;
}

namespace {
// Converted CODESYS V2 pages draw a wide frame of their own over the whole box.
bool codesysFrame(const PT_TextLook &k) {
    return CodesysPageMode == 2 && !k.bevel && k.width > 1 && k.widthRecord;
}
} // namespace

// Pixels the interior keeps clear on each side. With a solid outline of width 5 that is 5, or 4
// with rounded corners, or 5 / 2 = 2 under a CODESYS frame.
int32_t PT_interiorInset(const PT_TextLook &k, int32_t corner, bool oldKind) {
    const bool solidOutline = k.outlineOn && k.style == 0;
    int32_t i = 0;
    if (k.insideFrame) i = k.width;
    else if (codesysFrame(k)) i = solidOutline ? k.width / 2 : 0;
    else if (k.width >= 1 && solidOutline) i = corner > 0 ? k.width - 1 : k.width;
    if (k.bevel && oldKind) i = std::max(i, 2);
    return i;
}

void PT_drawTextOutline(const PT_TextLook &k, int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner) {
    if (!k.outlineOn) return;
    if (codesysFrame(k)) DR_drawFrameAlpha(x, y, w, h, k.outline, 255, k.width);
    else PT_drawFrameWidth(GW_packXY(x, y), GW_packXY(w, h), k.outline, k.outlineAlpha, k.width, k.style, corner);
}
