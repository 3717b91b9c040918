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

int PT_selectionShown() { return QP_Settings.show_selection != 0 && QP_Settings.full_redraw == 0; }

void PT_walkListLook(OB_Object *ob, ACT_List *list, PT_ListLook *k) {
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
        if (!holds) {
            if (rp->type == 41) k->filled = false;
            else if (rp->type == 40) k->framed = false;
            else if (rp->type == 44) k->look44False = true;
            return;
        }
        int32_t n;
        switch (rp->type) {
        case 1: k->arrow = i; break;
        case 5: k->value = i; break;
        case 6: k->boxFlags |= 4; break;
        case 7: k->boxFlags |= 1; break;
        case 8: k->boxFlags |= 2; break;
        case 30: k->boxFlags |= 8; break;
        case 10: k->hGrid = true; break;
        case 11: k->vGrid = true; break;
        case 12:
        case 29: {
            int16_t w = rp->type == 12 ? 20 : 50;
            TEQ_scaleCoord(&w, 1);
            k->scrollWidth = w;
            break;
        }
        case 28:
            if (PT_readInt(op, &n)) k->refresh = n, k->refreshSet = true;
            break;
        case 38: SRC_getColor(op, &k->text, &k->textAlpha); break;
        case 39: SRC_getColor(op, &k->back, &k->backAlpha); break;
        case 40: k->framed = true; break;
        case 41: k->filled = true; break;
        case 42:
            if (const FC_Font *f = SRC_getFont(op)) k->font = f;
            break;
        case 43: k->look43 = true; break;
        case 44: k->look44 = true; break;
        case 45: k->corner = i; break;
        case 48: k->multi = true; break;
        case 49: k->selectRequest = i; break;
        case 50: k->wrap = true; break;
        case 52:
        case 53:
        case 54:
        case 55:
            RP_applyPosition(rp, k->geo);
            k->moved = true;
            k->sized = k->sized || rp->type >= 54;
            break;
        case 57: k->rowsPerItem = SRC_getInt(op); break;
        case 62: k->listText = i; break;
        case 69: k->raw = true; break;
        case 84:
            if (PT_readInt(op, &n)) k->frameWidth = CodesysPageMode && n < 1 ? 1 : n;
            break;
        case 89: k->inside = true; break;
        case 90: k->bevelAfter = true; break;
        case 92: PT_readInt(op, &k->style); break;
        case 104: k->context = i; break;
        case 105: PT_readAlpha(op, &k->alpha); break;
        case 106:
        case 107:
        case 108:
        case 109: k->blocked[rp->type - 106] = i; break;
        case 112: k->shadow = i; break;
        default: break;
        }
    });
    if (k->hidden) {
        ob->state |= OB_STATE_HIDDEN | (k->hidden == 116 ? OB_STATE_DISABLED : 0);
        return;
    }
    if (k->moved) ob->x = k->geo[0], ob->y = k->geo[1], ob->width = k->geo[2], ob->height = k->geo[3];
    if (k->context >= 0) ACT_setContextData(ob, &list->repaints[k->context].op);
    if (ob->width < 0) ob->x = static_cast<int16_t>(ob->x + ob->width), ob->width = static_cast<int16_t>(-ob->width);
    if (ob->height < 0) ob->y = static_cast<int16_t>(ob->y + ob->height), ob->height = static_cast<int16_t>(-ob->height);
}

int PT_finishListLook(OB_Object *ob, ACT_List *list, PT_ListLook *k, uint32_t *listText, uint8_t *listTextAlpha) {
    *listText = k->text;
    *listTextAlpha = k->textAlpha;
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
    if (k->textAlpha == 0 || k->frameWidth < 1) k->framed = false;
    return 1;
}

void PT_drawListBackground(OB_Object *ob, const PT_ListLook &k, int32_t x, int32_t y, int32_t w, int32_t h,
                           int32_t corner, int32_t minInset) {
    if (!k.filled) return;
    const uint32_t colour = (ob->state & OB_STATE_FOCUSED) && PT_selectionShown() ? 0x444444 : k.back;
    int32_t i = 0;
    if (k.inside) i = k.frameWidth;
    else if (k.framed && k.style == 0) i = corner > 0 ? k.frameWidth - 1 : k.frameWidth;
    i = std::max({i, minInset, 0});
    DR_fillRoundRectAlpha(x + i, y + i, w - 2 * i, h - 2 * i, corner, colour, k.backAlpha);
}
