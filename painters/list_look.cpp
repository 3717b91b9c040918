// The look of the list painters.
#include "painters/list_look.h"

#include "comm/target.h"
#include "engine/action_exec.h"
#include "engine/colour_texts.h"
#include "engine/teq_reader.h"
#include "foundation/settings.h"
#include "graphics/primitives.h"
#include "graphics/shapes.h"
#include "painters/painter_common.h"

#include <algorithm>

// Gathers the repaint records of a list object into one look, settles its colours and paints the
// background. PT_walkListLook comes first: it fills the PT_ListLook from the object and its
// records, keeping only the index of records whose operands are read later. PT_finishListLook then
// turns some of those indexes into colours and a font, and PT_drawListBackground paints from the
// finished look. The walk clears the hidden and disabled bits of ob->state, and both it and the
// finish step can set the disabled bit again.
int PT_selectionShown() { return QP_Settings.show_selection != 0 && QP_Settings.full_redraw == 0; }

void PT_walkListLook(OB_Object *ob, ACT_List *list, PT_ListLook *k) {
    // The last drawing may have left a moved rectangle in the object (stored below). Starting from
    // the base keeps relative moves from adding up from one drawing to the next.
    PT_resetToBase(ob);
    ob->state &= ~(OB_STATE_HIDDEN | OB_STATE_DISABLED);
    k->back = ob->interiorColour;
    k->text = ob->outlineColour;
    k->filled = ob->drawFlags & OB_DRAW_INTERIOR;
    k->framed = ob->drawFlags & OB_DRAW_OUTLINE;
    k->frameWidth = ob->lineWidth;
    k->style = ob->lineStyle;
    k->font = ob->font;
    k->geo[0] = ob->x, k->geo[1] = ob->y, k->geo[2] = ob->width, k->geo[3] = ob->height;
    k->hidden = PT_walkRepaints(list, 15, &k->mask, [&](int32_t i, RP_Record *rp, bool holds) {
        SRC_Operand *op = &rp->op;
        // A record whose condition fails still counts for three types: it switches the interior or
        // outline off, even when drawFlags had it on, or notes the failed bevel.
        if (!holds) {
            if (rp->type == RP_INTERIOR) k->filled = false;
            else if (rp->type == RP_OUTLINE) k->framed = false;
            else if (rp->type == RP_BEVEL) k->look44False = true;
            return;
        }
        int32_t n;
        switch (rp->type) {
        case RP_ARROW_PICTURE: k->arrow = i; break;
        case RP_VALUE: k->value = i; break;
        case RP_MIDDLE: k->boxFlags |= 4; break;
        case RP_CENTRE: k->boxFlags |= 1; break;
        case RP_RIGHT: k->boxFlags |= 2; break;
        case RP_BOTTOM: k->boxFlags |= 8; break;
        case RP_H_GRID: k->hGrid = true; break;
        case RP_V_GRID: k->vGrid = true; break;
        case RP_SCROLL_BAR:
        case RP_WIDE_SCROLL_BAR: {
            int16_t w = rp->type == RP_SCROLL_BAR ? 20 : 50;
            TEQ_scaleCoord(&w, 1);
            k->scrollWidth = w;
            break;
        }
        case RP_REFRESH:
            // refreshSet tells a divisor that was read as 0 from a missing record, which also
            // leaves refresh at 0.
            if (PT_readInt(op, &n)) k->refresh = n, k->refreshSet = true;
            break;
        case RP_OUTLINE_COLOUR: SRC_getColor(op, &k->text, &k->textAlpha); break;
        case RP_INTERIOR_COLOUR: SRC_getColor(op, &k->back, &k->backAlpha); break;
        case RP_OUTLINE: k->framed = true; break;
        case RP_INTERIOR: k->filled = true; break;
        case RP_FONT:
            if (const FC_Font *f = SRC_getFont(op)) k->font = f;
            break;
        case RP_BEVEL_OLD_KINDS: k->look43 = true; break;
        case RP_BEVEL: k->look44 = true; break;
        case RP_CORNER: k->corner = i; break;
        case RP_MULTI_SELECT: k->multi = true; break;
        case RP_SELECT_REQUEST: k->selectRequest = i; break;
        case RP_WORD_WRAP: k->wrap = true; break;
        case RP_MOVE_X:
        case RP_MOVE_Y:
        case RP_MOVE_WIDTH:
        case RP_MOVE_HEIGHT:
            RP_applyPosition(rp, k->geo);
            k->moved = true;
            // Relies on the order of the record types: width and height come after x and y.
            k->sized = k->sized || rp->type >= RP_MOVE_WIDTH;
            break;
        case RP_ROWS_PER_ITEM: k->rowsPerItem = SRC_getInt(op); break;
        case RP_TEXT_COLOUR: k->listText = i; break;
        case RP_RAW_TEXT: k->raw = true; break;
        case RP_LINE_WIDTH:
            // In CodesysPageMode a width of 0 becomes 1, so the frame survives the width test in
            // PT_finishListLook; otherwise 0 is kept and removes the frame there.
            if (PT_readInt(op, &n)) k->frameWidth = CodesysPageMode && n < 1 ? 1 : n;
            break;
        case RP_INSIDE_FRAME: k->inside = true; break;
        case RP_BEVEL_AFTER: k->bevelAfter = true; break;
        case RP_LINE_STYLE: PT_readInt(op, &k->style); break;
        case RP_TOOLTIP: k->context = i; break;
        case RP_ALPHA: PT_readAlpha(op, &k->alpha); break;
        case RP_DISABLED_INTERIOR:
        case RP_DISABLED_OUTLINE:
        case RP_DISABLED_FONT:
        // The four types must stay consecutive, since the difference is the slot that
        // PT_finishListLook reads: 0 background, 1 text, 2 font, 3 list text.
        case RP_DISABLED_TEXT: k->blocked[rp->type - RP_DISABLED_INTERIOR] = i; break;
        case RP_SHADOW: k->shadow = i; break;
        default: break;
        }
    });
    // Leaves before the geometry is stored, so a hidden object stays at its base rectangle and
    // gets no context data.
    if (k->hidden) {
        ob->state |= OB_STATE_HIDDEN | (k->hidden == RP_HIDE_AND_DISABLE ? OB_STATE_DISABLED : 0);
        return;
    }
    if (k->moved) ob->x = k->geo[0], ob->y = k->geo[1], ob->width = k->geo[2], ob->height = k->geo[3];
    if (k->context >= 0) ACT_setContextData(ob, &list->repaints[k->context].op);
    // A negative size is mirrored to a positive one: x 100 with width -30 becomes x 70 with width
    // 30. k->geo keeps the signed values.
    if (ob->width < 0) ob->x = static_cast<int16_t>(ob->x + ob->width), ob->width = static_cast<int16_t>(-ob->width);
    if (ob->height < 0) ob->y = static_cast<int16_t>(ob->y + ob->height), ob->height = static_cast<int16_t>(-ob->height);
}

int PT_finishListLook(OB_Object *ob, ACT_List *list, PT_ListLook *k, uint32_t *listText, uint8_t *listTextAlpha) {
    *listText = k->text;
    *listTextAlpha = k->textAlpha;
    // The list text is settled before the blocked colours, so slot 1 changes the text and frame
    // colour but not the list text; that needs slot 3.
    if (k->listText >= 0) SRC_getColor(&list->repaints[k->listText].op, listText, listTextAlpha);
    const bool anyBlocked = k->blocked[0] >= 0 || k->blocked[1] >= 0 || k->blocked[2] >= 0 || k->blocked[3] >= 0;
    if (anyBlocked && ACT_isEventBlocked(ob, list)) {
        ob->state |= OB_STATE_DISABLED;
        if (k->blocked[0] >= 0) SRC_getColor(&list->repaints[k->blocked[0]].op, &k->back, &k->backAlpha);
        if (k->blocked[1] >= 0) SRC_getColor(&list->repaints[k->blocked[1]].op, &k->text, &k->textAlpha);
        if (k->blocked[2] >= 0)
            if (const FC_Font *f = SRC_getFont(&list->repaints[k->blocked[2]].op)) k->font = f;
        if (k->blocked[3] >= 0) SRC_getColor(&list->repaints[k->blocked[3]].op, listText, listTextAlpha);
    }
    if (k->alpha == 0) return 0;
    if (k->alpha != 255) {
        DR_mulAlpha(&k->backAlpha, k->alpha);
        DR_mulAlpha(&k->textAlpha, k->alpha);
        DR_mulAlpha(listTextAlpha, k->alpha);
    }
    // The frame is drawn in the text colour, so a fully transparent text takes the frame with it.
    if (k->textAlpha == 0 || k->frameWidth < 1) k->framed = false;
    return 1;
}

void PT_drawListBackground(OB_Object *ob, const PT_ListLook &k, int32_t x, int32_t y, int32_t w, int32_t h,
                           int32_t corner, int32_t minInset) {
    if (!k.filled) return;
    const uint32_t colour = (ob->state & OB_STATE_FOCUSED) && PT_selectionShown() ? 0x444444 : k.back;
    int32_t i = 0;
    // With a frame 3 wide, a solid frame insets the fill by 3, or by 2 with a corner. With
    // `inside` the full width counts, whether or not a frame is drawn.
    if (k.inside) i = k.frameWidth;
    else if (k.framed && k.style == 0) i = corner > 0 ? k.frameWidth - 1 : k.frameWidth;
    // The 0 keeps a negative frame width from enlarging the fill beyond the box.
    i = std::max({i, minInset, 0});
    DR_fillRoundRectAlpha(x + i, y + i, w - 2 * i, h - 2 * i, corner, colour, k.backAlpha);
}
