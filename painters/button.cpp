// Button painter: items, pressed and disabled looks, sliders, buttons made in code.
#include "painters/button.h"

#include "comm/target.h"
#include "engine/action_exec.h"
#include "engine/colour_texts.h"
#include "engine/conditions.h"
#include "engine/gestures.h"
#include "engine/main_loop.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "engine/page_loading.h"
#include "engine/pointer.h"
#include "engine/teq_reader.h"
#include "engine/view_manager.h"
#include "foundation/datetime.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "graphics/fonts.h"
#include "graphics/gdi.h"
#include "graphics/images.h"
#include "graphics/primitives.h"
#include "graphics/shapes.h"
#include "graphics/view.h"
#include "painters/draw_commands.h"
#include "painters/frames3d.h"
#include "painters/number_formats.h"
#include "painters/painter_common.h"
#include "painters/painter_frame.h"
#include "painters/shadows.h"
#include "painters/text_field.h"
#include "painters/text_look.h"
#include "values/input_validation.h"
#include "values/placeholders.h"
#include "values/process_points.h"
#include "values/symbols.h"
#include "values/value_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The initialiser of Look::items lists its five -1 values by hand. A larger count would leave the
// new entries 0, which means record 0 and not "no item".
constexpr int kItems = 5; // the main item and up to four more

// Holds for objects allocated with sizeof(BTN_Object), as IButtonP_load and BTN_create do; on a
// plain OB_Object the button's fields would lie past its end.
BTN_Object *buttonOf(OB_Object *ob) {
    return reinterpret_cast<BTN_Object *>(ob);
}

// One gate for all signs of focus: the dark fill, the dashed mark and the mask bit that makes a
// focus change count as a change.
bool selectionShown() {
    return QP_Settings.show_selection != 0 && QP_Settings.full_redraw == 0;
}

bool isPicture(const SRC_Operand &op) {
    return op.kind == SRC_KIND_FILE;
}

// The integer of a text with base prefixes ("0x10", "010", "16").
long integerOf(const char *text) {
    // Base 0 lets the prefix choose: "0x10" gives 16, "010" gives 8, "16" gives 16. Null or a text
    // without digits gives 0.
    return text ? std::strtol(text, nullptr, 0) : 0;
}

// Colours and fonts have no text value here and give null, so doubleOf turns them into 0.0.
const char *valueOf(const SRC_Operand &op) {
    return op.kind == SRC_KIND_COLOR || op.kind == SRC_KIND_FONT ? nullptr : SRC_getValue(op.text, op.kind);
}

double doubleOf(const SRC_Operand &op) {
    const char *v = valueOf(op);
    return v ? std::atof(v) : 0.0;
}

// What the repaint records made of one draw: the look shared with text fields, the items and
// the button's own records.
struct Look : PT_TextLook {
    // pressedLook comes from a record and shows the pressed look without a press; IButtonP_draw
    // joins it with the real pressed flag.
    bool pressedLook = false, rotateBack = false;
    int32_t fit = 0;
    // Indexes into list->repaints, -1 for none. Entry 0 is the main item, entries 1 to 4 are the
    // further items in the order they were read.
    int32_t items[kItems] = {-1, -1, -1, -1, -1};
    // Counts the further items without the main one, so it ends at 4 at most.
    int32_t itemCount = 0;
    // pressedColour[0] is the record of the pressed interior, [1] that of the pressed outline.
    int32_t pressedItem = -1, disabledItem = -1, pressedColour[2] = {-1, -1};
    // The centre slots are filled by record type minus RP_CENTRE_OFFSET_X: [0] and [1] hold the x
    // and y offsets, [2] and [3] the x and y centre.
    int32_t angle = -1, centre[4] = {-1, -1, -1, -1}, transparent = -1;
};

// The transparent colour a button sets for its pictures holds for its own draw only: it is
// reset however the draw ends.
class TransparentOverride {
  public:
    ~TransparentOverride() {
        if (set_) IMG_setTransparentOverride(IMG_NO_COLOUR);
    }
    void set(uint32_t colour) {
        IMG_setTransparentOverride(colour);
        set_ = true;
    }

  private:
    bool set_ = false;
};

// A slider record: five extra operands at least.
bool isSlider(const ACT_Record *r) {
    // The extras are: [0] value at the first position, [1] value at the last, [2] flags (bit 0
    // horizontal, bit 1 whole numbers), [3] first position, [4] last position, both as pixel
    // offsets from the button's place.
    return r && r->type == ACT_DRAG && r->extraCount > 4 && r->extra;
}

// Does no check of its own: callers test isSlider first, which vouches for indexes 0 to 4.
double extraDouble(const ACT_Record *r, int i) {
    return doubleOf(r->extra[i]);
}

// ---- Pictures ----------------------------------------------------------------------------------------

// An explicit size after the name: "name|..._<hex width>_<hex height>". Removed from the name.
bool explicitSize(std::string &name, int *w, int *h) {
    // Traced for "pic.png|a_40_20": the last two underscores after the bar enclose 40 and precede
    // 20, read as hex, so w = 64, h = 32 and the name becomes "pic.png". When false is returned,
    // name, w and h are untouched.
    const size_t bar = name.rfind('|');
    if (bar == std::string::npos) return false;
    const size_t second = name.rfind('_');
    if (second == std::string::npos || second < bar) return false;
    const size_t first = name.rfind('_', second - 1);
    if (first == std::string::npos || first < bar || second == 0) return false;
    char *end = nullptr;
    const long pw = std::strtol(name.c_str() + first + 1, &end, 16);
    // The width's digits must run right up to the second underscore; otherwise the underscores
    // belong to some other text after the bar.
    if (end != name.c_str() + second) return false;
    const long ph = std::strtol(name.c_str() + second + 1, &end, 16);
    // Anything after the height's digits rejects the size. An empty width, as in "a__20", passes
    // the test above but parses as 0 and fails here.
    if (*end || pw <= 0 || ph <= 0) return false;
    *w = static_cast<int>(pw), *h = static_cast<int>(ph);
    name.erase(bar);
    return true;
}

struct Box {
    int32_t x, y, w, h;
};

// A picture item in its box: fit 0 at its own size (cut to the box), 1 keeping its aspect ratio
// inside the box, 2 and above stretched over the box; the scale percent and the alignment bits
// (1 centre, 2 right, 4 middle, 8 bottom) apply.
void drawPicture(const char *resolved, const Box &box, int fit, int percent, int align, const Look &k,
                 ACT_List *list, int32_t cx, int32_t cy) {
    // A copy, because explicitSize cuts the size suffix off the name before it goes to the image
    // functions.
    std::string name(resolved);
    int pw = 0, ph = 0;
    if (!explicitSize(name, &pw, &ph)) {
        int16_t size[2] = {0, 0};
        // If the picture cannot be measured, pw and ph stay 0, and the branches below then fall
        // back to the size of the box.
        if (IMG_measure(name.c_str(), size)) pw = size[0], ph = size[1];
    }
    int32_t w = box.w, h = box.h, stretch = 1;
    if (fit == 1 && pw > 0 && ph > 0) {
        // The smaller ratio wins so that both sides fit: a 200 x 100 picture in a 100 x 100 box
        // has ratios 0.5 and 1, and is drawn 100 x 50.
        const double s = std::min(static_cast<double>(box.w) / pw, static_cast<double>(box.h) / ph);
        w = static_cast<int32_t>(pw * s), h = static_cast<int32_t>(ph * s);
    } else if (fit == 0) {
        stretch = 0;
        if (pw > 0 && ph > 0) w = std::min(pw, box.w), h = std::min(ph, box.h);
    }
    if (percent > 0) {
        // With fit 0 the percentage applies to the picture's own size, not to the size cut to the
        // box: 300 x 200 at 50 percent becomes 150 x 100 even in a box of 100 x 100. Scaling needs
        // stretch, which is therefore switched on.
        if (fit == 0 && pw > 0 && ph > 0) w = pw, h = ph;
        w = w * percent / 100, h = h * percent / 100;
        stretch = 1;
    }
    int32_t x = box.x, y = box.y;
    // The difference may be negative: a width of 150 centred in a box of 100 moves x by -25, so
    // the picture sticks out equally on both sides.
    if (align & 1) x += (box.w - w) / 2;
    else if (align & 2) x += box.w - w;
    if (align & 4) y += (box.h - h) / 2;
    else if (align & 8) y += box.h - h;
    if (k.angle >= 0) {
        double angle = doubleOf(list->repaints[k.angle].op);
        if (k.rotateBack) angle = -angle;
        DR_drawImage(name.c_str(), x, y, w, h, stretch, cx, cy, angle);
    } else {
        DR_drawImageSimple(name.c_str(), x, y, w, h, stretch);
    }
}

bool showsPictures(const ACT_List *list) {
    // Looks at all records, not just items, and whether or not their conditions hold at the
    // moment.
    for (int i = 0; list->repaints && i < list->repaintCount; ++i)
        if (isPicture(list->repaints[i].op)) return true;
    return false;
}

// A picture name that still names a value that is not there is not drawn.
bool unresolved(const char *name) {
    return !name || std::strstr(name, "[]") || std::strstr(name, "@PPO") || std::strstr(name, "#PPO");
}

void drawPressedFrame(int32_t x, int32_t y, int32_t w, int32_t h, int32_t inset) {
    GW_drawDragFrame(0, x + inset, y + inset, w - 2 * inset, h - 2 * inset);
}

// Slider moves follow the value unless the button holds the pointer or was just let go.
void updateSlider(OB_Object *ob) {
    BTN_Object *b = buttonOf(ob);
    if (!b->hSlider && !b->vSlider) return;
    // OB_MSG_DRAG_END sets holdCount to 4, so for the next four draws the offset stays where the
    // finger left it while the written value finds its way back. Without this the slider could
    // jump to the old value first.
    if (MH_findInputSlot(ob->id) || b->holdCount > 0) {
        if (b->holdCount > 0) --b->holdCount;
    } else {
        if (b->hSlider) b->offsetX = static_cast<int16_t>(BTN_sliderPosition(b->hSlider, b->offsetX));
        if (b->vSlider) b->offsetY = static_cast<int16_t>(BTN_sliderPosition(b->vSlider, b->offsetY));
    }
    // Added to the position this draw has just rebuilt from the base geometry and the records.
    // Calling this twice in one draw, or without that rebuild, would add the offset twice.
    ob->x = static_cast<int16_t>(ob->x + b->offsetX);
    ob->y = static_cast<int16_t>(ob->y + b->offsetY);
}

} // namespace

// ---- Loading ---------------------------------------------------------------------------------------------

OB_Object *IButtonP_load(RES_Handle h, OB_Object *templ) {
    OB_Object *ob = PT_loadObject(h, templ, sizeof(BTN_Object), 1);
    if (!ob) return nullptr;
    BTN_Object *b = buttonOf(ob);
    ACT_List *list = OB_listOf(ob);
    ob->notify = IButtonP_onMessage;
    b->text = PT_loadTextBuffer(ob); // sets or clears BTN_FLAG_CONSTANT
    if (!b->text) return nullptr;
    // -1 means no record; both are set again by later draws.
    b->pressedItem = b->valueItem = -1;
    b->offsetX = b->offsetY = 0;
    for (int i = 0; list->actions && i < list->actionCount; ++i) {
        ACT_Record *r = &list->actions[i];
        if (!isSlider(r)) continue;
        // Bit 0 of the flags chooses the direction. There is one slot per direction, so with two
        // sliders of the same direction the later action record wins.
        if (integerOf(valueOf(r->extra[2])) & 1) b->hSlider = r;
        else b->vSlider = r;
        // The slider's place follows the value of its target, so the point is registered here
        // although the action itself only writes it.
        if (r->dst.kind == SRC_KIND_PPO && r->dst.text) PPO_register(r->dst.text);
    }
    ACT_collectType38(ob, list);
    b->motion = MOT_createFromActions(ob, list);
    // A slider keeps the place it was let go at for some draws, and pictures refresh after a
    // number of draws and resolve their names outside the value reads: such buttons are walked.
    if (!b->hSlider && !b->vSlider && !showsPictures(list)) ob->state |= OB_STATE_VALUES_ONLY;
    return ob;
}

// ---- Values of items -------------------------------------------------------------------------------------

void BTN_formatValue(OB_Object *ob, int record, int pattern, int format, int unit, int factor, int offset,
                     char *out) {
    // Works in a fixed order on out, which must hold TF_TEXT_SIZE bytes: read, convert by the
    // format, scale, apply the pattern, format as a number, append the unit. The int arguments are
    // repaint record indexes, and a negative one means there is no such record.
    ACT_List *list = OB_listOf(ob);
    out[0] = 0;
    if (record < 0) return;
    const SRC_Operand *op = &list->repaints[record].op;
    if (op->kind == SRC_KIND_PWPPO || op->kind == SRC_KIND_PWCO) {
        // Password values are replaced by four stars whatever their length and are not even read.
        STR_copy(out, "****", TF_TEXT_SIZE);
        return;
    }
    if (op->kind == SRC_KIND_COLOR || op->kind == SRC_KIND_FONT) return;
    SRC_readValue(out, op->text, op->kind);
    // A format taken from the source serves the number formatting further down, but not the
    // display conversion, which needs an explicit format record.
    const char *formatName = format >= 0 ? PT_valueOf(&list->repaints[format].op) : VAL_formatOfSource(op);
    if (format >= 0 && formatName) {
        VAL_toDisplay(formatName, out);
        VAL_cdsBoolean(formatName, out);
    }
    if (factor >= 0 || offset >= 0) {
        // Either record may stand alone: a missing factor counts as 1 and a missing offset as 0.
        double f = 1, o = 0;
        if (factor >= 0) PT_readDouble(&list->repaints[factor].op, &f);
        if (offset >= 0) PT_readDouble(&list->repaints[offset].op, &o);
        TF_scaleValue(out, TF_TEXT_SIZE, f, o);
    }
    if (pattern >= 0) {
        if (const char *p = PT_valueOf(&list->repaints[pattern].op)) {
            // The pattern needs its input apart from its output, and out is both here.
            char source[TF_TEXT_SIZE];
            STR_copy(source, out, sizeof source);
            if (!source[0] && std::strstr(p, "%t")) SRC_logClockRead(); // a time pattern without a value shows the clock
            TF_formatWithPattern(out, TF_TEXT_SIZE, p, source);
        }
    }
    // An explicit unit record takes precedence, even when its value is empty; without the record
    // the unit linked to the source is used.
    const char *unitText = unit >= 0 ? PT_valueOf(&list->repaints[unit].op) : VAL_linkedValueOfSource(op);
    const TF_Format fmt = TF_parseFormatName(formatName);
    char *end = nullptr;
    const double number = std::strtod(out, &end);
    // The whole text must parse: "12.5" is numeric, "12.5 bar" and an empty text are not. A
    // pattern that added words therefore switches off the number formats below.
    const bool numeric = end != out && *end == 0;
    if (fmt.kind == 2 && numeric) {
        TF_formatMetric(out, TF_TEXT_SIZE, number, fmt.digits, unitText, fmt.flag);
        return; // the unit is part of the text
    }
    if (fmt.kind == 1 && numeric) TF_formatNumber(out, TF_TEXT_SIZE, number, fmt.digits, fmt.flag);
    if (unitText && unitText[0]) {
        // Joined in a separate string first, since out is one of the parts as well as the
        // destination.
        std::string withUnit = std::string(out) + " " + unitText;
        STR_copyUtf8(out, withUnit.c_str(), TF_TEXT_SIZE);
    }
}

void BTN_click(int id) {
    OB_Object *ob = OB_getObj(id);
    if (!ob) return;
    // The press actions run before the release actions, both without a pointer position. The
    // pressed flag is not touched, so such a click shows no pressed look.
    PT_runEventActions(ob, OB_listOf(ob), MOUSE_DOWN, nullptr);
    PT_runEventActions(ob, OB_listOf(ob), MOUSE_UP, nullptr);
}

// ---- Drawing ------------------------------------------------------------------------------------------------

namespace {

// The repaint records into the look; the type of the record that hides the button, or 0.
int16_t readLook(OB_Object *ob, ACT_List *list, Look &k, int16_t geo[4], uint16_t &mask, bool &changed) {
    BTN_Object *b = buttonOf(ob);
    const bool oldKind = ob->listFlags < 8;
    // The callback collects record indexes and leaves most values to be read later, when the draw
    // knows which it needs. Position and size go to geo, not to the object.
    return PT_walkRepaints(list, 13, &mask, [&](int32_t i, RP_Record *rp, bool holds) {
        if (PT_textLookRecord(&k, ob, oldKind, i, rp, holds, geo, &changed)) {
            // A size driven by a value makes pictures keep their aspect ratio, unless a fit of 2
            // has been read already. An RP_PICTURE_FIT record read later overrides this.
            if ((rp->type == RP_MOVE_WIDTH || rp->type == RP_MOVE_HEIGHT) && holds && k.fit != 2) k.fit = 1;
            return;
        }
        if (!holds) return;
        const SRC_Operand *op = &rp->op;
        int32_t v;
        switch (rp->type) {
        case RP_ITEM: k.items[0] = i; break;
        case RP_FURTHER_ITEM:
            // Further items beyond the fourth are ignored.
            if (k.itemCount < kItems - 1) k.items[1 + k.itemCount++] = i;
            break;
        case RP_PRESSED_ITEM:
            // An undefined operand leaves pressedItem at -1, so the button keeps its normal item
            // when pressed and moves it by a pixel instead.
            if (op->kind != SRC_KIND_UNDEFINED) k.pressedItem = i;
            break;
        case RP_DISABLED_ITEM: k.disabledItem = i; break;
        case RP_PICTURE_FIT: {
            const char *t = PT_valueOf(op);
            // A fit record without a value means stretching over the box.
            k.fit = t && t[0] ? std::atoi(t) : 2;
            break;
        }
        case RP_REFRESH:
            // A period counted in draws, not in time. If it cannot be read, the earlier period
            // stays.
            if (PT_readInt(op, &v)) b->refreshPeriod = static_cast<int16_t>(v);
            break;
        case RP_REVERSED: k.rotateBack = true; break;
        case RP_ANGLE: k.angle = i; break;
        case RP_CENTRE_OFFSET_X: case RP_CENTRE_OFFSET_Y: case RP_CENTRE_X: case RP_CENTRE_Y:
            // Relies on these four record types having consecutive numbers in this order.
            k.centre[rp->type - RP_CENTRE_OFFSET_X] = i;
            break;
        case RP_TRANSPARENT: k.transparent = i; break;
        case RP_PRESSED_LOOK: k.pressedLook = true; break;
        case RP_PRESSED_INTERIOR: k.pressedColour[0] = i; break;
        case RP_PRESSED_OUTLINE: k.pressedColour[1] = i; break;
        default: break;
        }
    });
}

// The main item: the pressed or the disabled one in its place while they apply. A picture due
// for its refresh leaves the image cache and counts as a change. True when it is a picture.
bool chooseMainItem(BTN_Object *b, ACT_List *list, Look &k, bool pressedLook, int disabled, bool &changed) {
    int32_t main = k.items[0];
    // The disabled item is chosen after the pressed one and so wins when both apply.
    if (pressedLook && k.pressedItem >= 0) main = k.pressedItem;
    if (disabled && k.disabledItem >= 0) main = k.disabledItem;
    // Written back so that formatItemTexts and drawItems handle the replacement like any main
    // item.
    k.items[0] = main;
    const bool picture = main >= 0 && isPicture(list->repaints[main].op);
    // With a period of 3 the counter goes 1, 2, 3, and the third draw drops the image and starts
    // again from 0. A period of 0 or less never refreshes.
    if (picture && b->refreshPeriod > 0 && ++b->drawCounter >= b->refreshPeriod) {
        b->drawCounter = 0;
        if (const char *name = PH_resolveAll(list->repaints[main].op.text)) IMG_cacheRemove(name);
        changed = true;
    }
    return picture;
}

void formatItemTexts(OB_Object *ob, ACT_List *list, const Look &k, char texts[kItems][TF_TEXT_SIZE]) {
    BTN_Object *b = buttonOf(ob);
    for (int n = 0; n < kItems; ++n) {
        texts[n][0] = 0;
        const int32_t r = k.items[n];
        // Missing items and pictures keep an empty text, which drawItems skips unless the item is
        // a picture.
        if (r < 0 || isPicture(list->repaints[r].op)) continue;
        BTN_formatValue(ob, r, k.pattern, k.format, k.unit, k.factor, k.offset, texts[n]);
        // After the loop this names the last text item, not necessarily the main one.
        b->valueItem = static_cast<int16_t>(r);
        if (QP_Settings.debug_level > 1) {
            LOG_printInt(0, " %d:\tBTN:", ob->id);
            LOG_printStr(0, " \"%s\"\n", texts[n]);
        }
    }
}

// What every pass draws on top, changed or not: the draw function and the focus mark.
void drawOnTop(OB_Object *ob, ACT_List *list, const Look &k, const Box &at) {
    if ((ob->state & OB_STATE_DRAW_FN)) DRW_callDraw(ob, list, GW_packXY(at.x, at.y), GW_packXY(at.w, at.h), k.objectAlpha);
    if ((ob->state & OB_STATE_FOCUSED) && selectionShown())
        DR_drawRectStyledChecked(at.x + 3, at.y + 3, at.w - 6, at.h - 6, k.outline, 2, 1);
}

void drawBackground(OB_Object *ob, ACT_List *list, const Look &k, const Box &at, int32_t corner, bool mainPicture) {
    // The shadow goes first so that the interior and the items cover it.
    if (k.shadow >= 0) {
        const SRC_Operand &op = list->repaints[k.shadow].op;
        // Bit 0 tells the shadow that the button has a body, either a filled interior or a main
        // picture; bit 1 that it has an outline.
        TF_drawShadowFromSource(GW_packXY(at.x, at.y), GW_packXY(at.w, at.h),
                                (k.interiorOn || mainPicture ? 1 : 0) | (k.outlineOn ? 2 : 0), op.text, op.kind);
    }
    if (k.interiorOn && k.interiorAlpha != 0) {
        const int32_t i = PT_interiorInset(k, corner, ob->listFlags < 8);
        // Focus replaces the button's own colour by a dark grey but keeps its alpha, so an
        // interior that is fully transparent stays undrawn.
        const uint32_t fill = selectionShown() && (ob->state & OB_STATE_FOCUSED) ? 0x444444 : k.interior;
        DR_fillRoundRectAlpha(at.x + i, at.y + i, at.w - 2 * i, at.h - 2 * i, corner, fill, k.interiorAlpha);
    }
}

// The items, pictures and texts, each placed by its own options; shift moves them all.
void drawItems(ACT_List *list, const Look &k, const char texts[kItems][TF_TEXT_SIZE], const Box &at, int32_t shift) {
    const int32_t x = at.x, y = at.y, w = at.w, h = at.h;
    int32_t cx = 0, cy = 0;
    // The centre matters for turned pictures alone, so its records are not read without an angle.
    if (k.angle >= 0) OB_positionFromSources(&cx, &cy, list, k.centre[2], k.centre[3], k.centre[0], k.centre[1], 0, 0);
    DR_selectFont(k.font);
    for (int n = 0; n < kItems; ++n) {
        const int32_t r = k.items[n];
        if (r < 0) continue;
        const RP_Record &rec = list->repaints[r];
        // Option 0 counts as "not given" and takes the button's fit, so an item cannot ask for fit
        // 0 by itself.
        const int fit = RP_option(&rec, 8) ? static_cast<int>(RP_option(&rec, 8)) : k.fit;
        // Capped at 100, so items can be shrunk but not enlarged; 0 means no scaling.
        const int percent = static_cast<int>(std::min<uint32_t>(RP_option(&rec, 9), 100));
        const int align = static_cast<int>(RP_option(&rec, 10));
        // The offsets are percentages of the button: 25 on a width of 200 moves the item by 50
        // pixels.
        const int32_t ox = static_cast<int32_t>(RP_option(&rec, 11)) * w / 100;
        const int32_t oy = static_cast<int32_t>(RP_option(&rec, 12)) * h / 100;
        if (isPicture(rec.op)) {
            const char *name = PH_resolveAll(rec.op.text);
            if (unresolved(name)) continue;
            drawPicture(name, Box{x + ox + shift, y + oy + shift, w, h}, fit, percent, align, k, list, cx, cy);
            continue;
        }
        if (!texts[n][0]) continue;
        // Texts keep clear of the outline and of one more pixel when there is a bevel; pictures
        // above use the full button area.
        const int32_t m = k.width + (k.bevel ? 1 : 0);
        Box box{x + m + shift, y + m + shift, w - 2 * m, h - 2 * m};
        // For a text the offset acts as padding on the aligned side. With a width of 100 and an
        // offset of 10, a centred text gets 10 to 90, a right-aligned one 0 to 90 and a
        // left-aligned one 10 to 100.
        if (align & 1) box.x += ox, box.w -= 2 * ox;
        else if (align & 2) box.w -= ox;
        else box.x += ox, box.w -= ox;
        if (align & 4) box.y += oy, box.h -= 2 * oy;
        else if (align & 8) box.h -= oy;
        else box.y += oy, box.h -= oy;
        // The item's bits are added to the button's own alignment and do not replace it.
        int32_t flags = k.flags | align;
        const char *shown = texts[n];
        // Declared outside the block below because shown may point into it until the text has been
        // drawn.
        std::unique_ptr<char[]> wrapped;
        if (k.wrap) {
            flags |= 0x20;
            // Wraps at the width left after margin and offset, so this has to follow the box
            // arithmetic. If it returns null, the unwrapped text is drawn.
            wrapped = TF_newWrappedText(texts[n], box.w);
            if (wrapped) shown = wrapped.get();
        }
        DR_drawTextAlpha(shown, box.x, box.y, box.w, box.h, flags, k.textColour, k.textAlpha);
    }
}

void drawFrames(const Look &k, const Box &at, int32_t corner, bool pressedLook) {
    PT_drawTextOutline(k, at.x, at.y, at.w, at.h, corner);
    if (k.bevel) {
        // The bevel starts on the innermost outline pixel: a width of 3 gives an inset of 2. The
        // lower bound keeps a width of 0 from giving -1, which would draw outside the button.
        const int32_t j = std::max(0, k.width - 1);
        PT_drawButtonFrame(pressedLook ? 1 : 0, at.x + j, at.y + j, at.w - 2 * j, at.h - 2 * j, 0, k.outline, k.objectAlpha);
    }
    // A flat button gets this frame only if it has an outline and no pressed item of its own to
    // show the press.
    if (pressedLook && (k.bevel || (k.pressedItem < 0 && k.width > 0))) drawPressedFrame(at.x, at.y, at.w, at.h, k.width);
}

} // namespace

void IButtonP_draw(OB_Object *ob, int32_t forced) {
    // Rebuilds the look from the records each time, then compares it with the last draw. If
    // nothing changed, only drawOnTop runs; otherwise background, items, frames and top follow in
    // that order. A non-zero forced counts as a change.
    BTN_Object *b = buttonOf(ob);
    ACT_List *list = OB_listOf(ob);
    PT_DrawStateScope keep;
    TransparentOverride transparent;
    PT_resetToBase(ob);
    // Cleared so that this draw decides both anew; without it a button once hidden would stay
    // hidden.
    ob->state &= ~(OB_STATE_HIDDEN | OB_STATE_DISABLED);
    Look k;
    PT_initTextLook(&k, ob);
    if (TEQ_getVersion() <= 99) { // old pages: centred text on a bevel
        k.bevel = true;
        // 5 is centre (1) plus middle (4).
        k.flags = 5;
    }
    const bool pressed = (ob->drawFlags & BTN_FLAG_PRESSED) != 0;
    bool changed = forced != 0;
    // The records work on this copy, which goes back to the object after the walk, even if the
    // button turns out to be hidden.
    int16_t geo[4] = {ob->x, ob->y, ob->width, ob->height};
    uint16_t mask = 0;
    const int16_t hide = readLook(ob, list, k, geo, mask, changed);
    k.flags &= 0x3F;
    ob->x = geo[0], ob->y = geo[1], ob->width = geo[2], ob->height = geo[3];
    if (hide) {
        // The disabled bit set here is what makes IButtonP_onMessage turn presses away.
        ob->state |= OB_STATE_HIDDEN | (hide == RP_HIDE_AND_DISABLE ? OB_STATE_DISABLED : 0);
        if (QP_Settings.debug_level > 1) LOG_printInt(0, " %d:\tBTN: is hidden.\n", ob->id);
        return;
    }
    // The top two bits carry press and focus, so a change of either one shows up in the comparison
    // below as a changed mask.
    if (pressed) mask |= 0x8000;
    if (selectionShown() && (ob->state & OB_STATE_FOCUSED)) mask |= 0x4000;
    // Compared in the signed form in which it is stored: with bit 15 set the mask is negative
    // there, and the plain unsigned mask would seem different at each draw of a pressed button.
    if (static_cast<int16_t>(mask) != list->runtime) changed = true;
    list->runtime = static_cast<int16_t>(mask);
    b->pressedItem = static_cast<int16_t>(k.pressedItem);

    updateSlider(ob);
    const int disabled = PT_applyDisabledLook(ob, list, &k, k.disabledItem >= 0);
    const bool pressedLook = pressed || k.pressedLook;
    if (pressedLook) {
        // Read after the disabled look was applied, so the pressed colours override its colours
        // where both apply.
        if (k.pressedColour[0] >= 0) SRC_getColor(&list->repaints[k.pressedColour[0]].op, &k.interior, &k.interiorAlpha);
        if (k.pressedColour[1] >= 0) SRC_getColor(&list->repaints[k.pressedColour[1]].op, &k.outline, &k.outlineAlpha);
    }
    if (k.bevel) ob->drawFlags |= BTN_FLAG_BEVEL;
    else ob->drawFlags &= ~BTN_FLAG_BEVEL;
    Box at{ob->x, ob->y, ob->width, ob->height};
    if (at.w == 0 || at.h == 0) return;
    // A negative size grows to the left or upwards: x = 100 with width -30 becomes x = 70 with
    // width 30. The corner size and the insets below need positive sides.
    if (at.w < 0) at.x += at.w, at.w = -at.w;
    if (at.h < 0) at.y += at.h, at.h = -at.h;
    const int32_t corner = k.corner >= 0 ? PT_getCornerSize(&list->repaints[k.corner].op, std::min(at.w, at.h)) : 0;
    if (!PT_finishTextLook(list, &k, disabled)) return;
    if (k.tooltip >= 0) ACT_setContextData(ob, &list->repaints[k.tooltip].op);

    const bool mainPicture = chooseMainItem(b, list, k, pressedLook, disabled, changed);
    if (k.transparent >= 0) {
        uint32_t colour;
        uint8_t alpha;
        // Set before the items are drawn, and only if the colour could be read. The destructor
        // undoes it on the early return below as well.
        if (SRC_getColor(&list->repaints[k.transparent].op, &colour, &alpha)) transparent.set(colour);
    }

    // The main item's text decides whether anything changed.
    char texts[kItems][TF_TEXT_SIZE];
    formatItemTexts(ob, list, k, texts);
    // b->text holds the main text of the last full draw.
    if (!changed && std::strncmp(texts[0], b->text, TF_TEXT_SIZE) == 0) {
        drawOnTop(ob, list, k, at);
        return;
    }
    // A constant button's buffer is not written to, which leaves the text it was loaded with.
    if (!(ob->drawFlags & BTN_FLAG_CONSTANT)) STR_copyUtf8(b->text, texts[0], TF_TEXT_SIZE);

    drawBackground(ob, list, k, at, corner, mainPicture);
    // Pressed without an item of its own, the items move one pixel right and down.
    const int32_t shift = pressedLook && k.pressedItem < 0 && (k.interiorOn || forced) ? 1 : 0;
    drawItems(list, k, texts, at, shift);
    drawFrames(k, at, corner, pressedLook);
    drawOnTop(ob, list, k, at);
}

// ---- Sliders --------------------------------------------------------------------------------------------

int BTN_checkSliders(OB_Object *ob) {
    BTN_Object *b = buttonOf(ob);
    auto usable = [](const ACT_Record *r) {
        // The start value may be empty and then counts as 0, but it must exist. The other four
        // must have a text, because a missing end or range would give a meaningless scale.
        if (!isSlider(r) || !valueOf(r->extra[0])) return false;
        for (int i = 1; i <= 4; ++i) {
            const char *v = valueOf(r->extra[i]);
            if (!v || !v[0]) return false;
        }
        return true;
    };
    // Bit 0 is the horizontal slider, bit 1 the vertical one. The result answers the drag-begin
    // message, and BTN_dragSlider obeys the same flags until the next drag.
    b->sliderFlags = static_cast<uint8_t>((usable(b->hSlider) ? 1 : 0) | (usable(b->vSlider) ? 2 : 0));
    // The drag distances are added to these starting offsets, so this must run before the first
    // BTN_dragSlider of a drag.
    b->startX = b->offsetX;
    b->startY = b->offsetY;
    return b->sliderFlags;
}

void BTN_writeSliderValue(ACT_Record *slider, int preview, int position, char *out) {
    // out stays empty when there is no slider or no range; BTN_sliderPosition tests for that.
    out[0] = 0;
    if (!isSlider(slider)) return;
    const double start = extraDouble(slider, 0), end = extraDouble(slider, 1);
    const int flags = static_cast<int>(integerOf(valueOf(slider->extra[2])));
    const int first = static_cast<int>(extraDouble(slider, 3)), last = static_cast<int>(extraDouble(slider, 4));
    // Equal positions would divide by zero in the interpolation.
    if (first == last) return;
    // first may be larger than last, as in a slider that rises upwards, while clamp needs its
    // bounds in ascending order.
    position = std::clamp(position, std::min(first, last), std::max(first, last));
    // Example: values 0 to 100 over positions 200 to 0, position 50: (50 - 200) * 100 / (0 - 200)
    // = 75.
    const double value = start + static_cast<double>(position - first) * (end - start) / (last - first);
    // Rounds to the nearest whole number, halves upwards: 2.5 gives 3 and -2.5 gives -2.
    if (flags & 2) std::snprintf(out, TF_TEXT_SIZE, "%d", static_cast<int>(std::floor(value + 0.5)));
    else FMT_formatDouble(out, TF_TEXT_SIZE, value);
    const SRC_Operand &dst = slider->dst;
    if (dst.kind == SRC_KIND_PPO && dst.text)
        if (const TcrEntry *e = TCR_findForPpo(dst.text)) VAL_normalizeInteger(out, TCR_typeName(e));
    // A preview yields the text that would be written, already normalised, without writing it.
    if (preview) return;
    const int taken = DST_setValue(out, dst.text, dst.kind);
    // Shown at once; the controller's answer it is not.
    if (dst.kind == SRC_KIND_PPO && dst.text) PPO_showOperatorValue(dst.text, out, taken);
    VM_requestRedraw(2);
}

int BTN_sliderPosition(ACT_Record *slider, int position) {
    if (!isSlider(slider)) return position;
    const double start = extraDouble(slider, 0), end = extraDouble(slider, 1);
    const int first = static_cast<int>(extraDouble(slider, 3)), last = static_cast<int>(extraDouble(slider, 4));
    // Equal values would divide by zero below, and no position could be told from another.
    if (start == end) return position;
    const SRC_Operand &dst = slider->dst;
    const char *text = valueOf(dst);
    if (!text) return position;
    const double v = std::atof(text);
    const double lo = std::min(start, end), hi = std::max(start, end);
    // With a falling scale the low value lies at the last position: for start 100 and end 0, a
    // value of -5 gives last.
    if (v <= lo) return start <= end ? first : last;
    if (v >= hi) return start <= end ? last : first;
    char here[TF_TEXT_SIZE];
    // Rounding makes several positions share one value. With values 0 to 10 in whole numbers over
    // positions 0 to 100, position 47 writes 5, and 5 maps back to 50; without this comparison the
    // slider would jump from 47 to 50 after the drag.
    BTN_writeSliderValue(slider, 1, position, here);
    if (here[0] && std::atof(here) == v) return position; // the value of the current place: it stays
    // The cast drops the fraction: value 33 on a scale of 0 to 100 over positions 0 to 50 gives
    // 16.5 and thus 16.
    return first + static_cast<int>((v - start) * (last - first) / (end - start));
}

void BTN_dragSlider(const void *data, OB_Object *ob) {
    const auto *drag = static_cast<const MH_DragRecord *>(data);
    BTN_Object *b = buttonOf(ob);
    if (!drag) return;
    char value[TF_TEXT_SIZE];
    if ((b->sliderFlags & 1) && drag->dx != 0) {
        // The distance counts from the start of the drag, so the offset is set afresh at each move
        // and not accumulated.
        b->offsetX = static_cast<int16_t>(b->startX + drag->dx);
        BTN_writeSliderValue(b->hSlider, 0, b->offsetX, value);
    }
    if ((b->sliderFlags & 2) && drag->dy != 0) {
        b->offsetY = static_cast<int16_t>(b->startY + drag->dy);
        BTN_writeSliderValue(b->vSlider, 0, b->offsetY, value);
    }
}

// ---- Messages ---------------------------------------------------------------------------------------------

int16_t IButtonP_onMessage(int16_t id, int32_t message, int32_t argument, void *data) {
    OB_Object *ob = OB_getObj(id);
    if (!ob) return -1;
    BTN_Object *b = buttonOf(ob);
    ACT_List *list = OB_listOf(ob);
    // Meaningful for pointer messages alone: data is a drag record for OB_MSG_DRAG_MOVED and a key
    // name for OB_MSG_FKEY.
    const auto *p = static_cast<const OB_Point *>(data);
    const bool disabled = (ob->state & OB_STATE_DISABLED) != 0;
    switch (message) {
    case OB_MSG_DRAW:
    case OB_MSG_DRAW_CHANGED:
        PT_drawOnMessage(ob, message, IButtonP_draw);
        return id;
    case OB_MSG_RESERVED_238:
        if (ob->state & OB_STATE_REPAINT_ACT) PT_runActions(ob, list, REPAINT);
        return id;
    case OB_MSG_GAINED_FOCUS:
        ob->state |= OB_STATE_FOCUSED;
        return id;
    case OB_MSG_TAB_INDEX:
        // A button is a tab stop only while it is enabled and has an active release action.
        return disabled || !PT_hasActiveMouseAction(list, MOUSE_UP) ? -1 : id;
    case OB_MSG_ACTIVATE:
        BTN_click(id);
        return id;
    case OB_MSG_POINTER_DOWN: {
        if (disabled || !p || !OB_hitRect(ob, p)) return -1;
        int32_t longPress = 0;
        if (!OB_hasActiveMouseAction(list, 0, &longPress)) return -1;
        if (longPress) return id; // only a long press waits on this button
        ob->drawFlags |= BTN_FLAG_PRESSED;
        if (argument == 0) { // the pressed look shows before the actions run
            // Drawn at once with forced set, since the actions may take time; the rectangle is
            // published from the geometry this draw has just computed.
            IButtonP_draw(ob, 1);
            const int16_t rect[4] = {ob->x, ob->y, ob->width, ob->height};
            GW_publishRect(rect);
        }
        PT_runEventActions(ob, list, MOUSE_DOWN, data);
        PT_logPress(ob, data);
        return id;
    }
    case OB_MSG_POINTER_UP: {
        const bool wasPressed = (ob->drawFlags & BTN_FLAG_PRESSED) != 0;
        // Cleared before the tests below, so the button does not stay pressed when the pointer is
        // lifted elsewhere.
        ob->drawFlags &= ~BTN_FLAG_PRESSED;
        if (wasPressed) VM_requestRedraw(1); // the released look
        // A button that holds the input takes the release even outside its area, as after a drag;
        // otherwise the point must lie on it.
        if (!MH_findInputSlot(id) && (!p || !OB_hitRect(ob, p))) return -1;
        return PT_runEventActions(ob, list, MOUSE_UP, data) > 0 ? id : -1;
    }
    case OB_MSG_GAINED_EVENT:
    case OB_MSG_LOST_EVENT:
        PT_focusActions(ob, message);
        return id;
    case OB_MSG_HAS_ACTION:
        return disabled ? 0 : static_cast<int16_t>(PT_hasActiveMouseAction(list, MOUSE_UP));
    case OB_MSG_WANTS_POINTER:
        if (disabled || !p || !OB_hitRect(ob, p)) return 0;
        return static_cast<int16_t>(PT_hasActiveMouseAction(list, MOUSE_UP));
    case OB_MSG_FKEY: {
        const char *name = static_cast<const char *>(data);
        // Just the first function key of the list is compared.
        if (disabled || !name || !list->fkeys || list->fkeyCount == 0 || !list->fkeys[0]) return 0;
        return std::strcmp(list->fkeys[0], name) == 0 ? 1 : 0;
    }
    case OB_MSG_INPUT_KIND:
        return OB_INPUT_BUTTON;
    case OB_MSG_DRAG_MOVED:
        BTN_dragSlider(data, ob);
        return id;
    case OB_MSG_DRAG_BEGIN:
        return static_cast<int16_t>(BTN_checkSliders(ob));
    case OB_MSG_DRAG_END:
        // Counted down by updateSlider, one for each draw.
        b->holdCount = 4;
        return 1;
    case OB_MSG_TAKES_PRESS: {
        if (disabled || !p || !OB_hitRect(ob, p)) return 0;
        // Takes the press for a drag only if a slider's condition holds now and a press action is
        // active too.
        const bool slider = (b->hSlider && OB_evalCondition(&b->hSlider->cond)) ||
                            (b->vSlider && OB_evalCondition(&b->vSlider->cond));
        return slider && PT_hasActiveMouseAction(list, MOUSE_DOWN) ? 1 : 0;
    }
    case OB_MSG_RESCALED:
        // The new geometry must become the base, or the next draw would return to the old one.
        PT_storeBase(ob);
        return id;
    case OB_MSG_PREFETCH:
        return PT_prefetch(list, data);
    case OB_MSG_SECONDARY_TAP:
        return p && OB_hitRect(ob, p) && OB_showActionText(list, p->x, p->y) ? id : -1;
    default: {
        // The motion code is asked first; -1 means the message is not its own and goes on to the
        // default handler.
        const int16_t motion = PT_motionMessage(id, b->motion, message, data);
        if (motion != -1) return motion;
        return OB_defaultNotify(id, message, argument, data);
    }
    }
}

// ---- Buttons made in code -------------------------------------------------------------------------------

OB_Object *BTN_create(int x, int y, int width, int height, int outline, int actionCount, int actionType,
                      int dstKind, const char *dstText, int srcKind, const char *srcText, int repaintCount,
                      int repaintType, int repaintKind, const char *repaintText) {
    int16_t id = -1;
    auto *ob = static_cast<OB_Object *>(OB_LoadObj(sizeof(BTN_Object), &id));
    char *buffer = ob ? static_cast<char *>(MU_allocHeap1(TF_TEXT_SIZE)) : nullptr;
    // The order of the tests matters: a failed object leaves buffer null, so the lists are built
    // only for an object that exists.
    if (!buffer || !MP_buildLists(OB_listOf(ob), actionCount, static_cast<int16_t>(actionType),
                                  static_cast<uint8_t>(dstKind), dstText, static_cast<uint8_t>(srcKind), srcText,
                                  repaintCount, static_cast<int16_t>(repaintType),
                                  static_cast<uint8_t>(repaintKind), repaintText)) {
        // If the buffer or the lists fail, the half-made object leaves the table again and the
        // caller gets null.
        if (ob) {
            OB_removeObj(id);
            OB_releaseHeapIfLast(id);
        }
        return nullptr;
    }
    BTN_Object *b = buttonOf(ob);
    ob->x = static_cast<int16_t>(x), ob->y = static_cast<int16_t>(y);
    ob->width = static_cast<int16_t>(width), ob->height = static_cast<int16_t>(height);
    ob->notify = IButtonP_onMessage;
    ob->plcId = 22;
    if (outline) ob->drawFlags |= OB_DRAW_OUTLINE;
    else ob->drawFlags &= ~OB_DRAW_OUTLINE;
    // Not constant, so draws may store the current text in the buffer.
    ob->drawFlags &= ~BTN_FLAG_CONSTANT;
    b->text = buffer;
    // Must follow the assignments of position and size, because each draw starts from the stored
    // base.
    PT_storeBase(ob);
    b->pressedItem = b->valueItem = -1;
    return ob;
}

int BTN_createMsgBox() {
    const CFG_Notice &notice = QP_Settings.warn_btn;
    // Without any object there is no page for the notice to lie on, and nothing is created.
    if (notice.enabled == 0 || OB_getCount() <= 0) return 0;
    if (OB_getCount() >= OB_MAX_OBJECTS) { // the table is full: the last object makes room
        OB_removeObj(OB_MAX_OBJECTS - 1);
        OB_releaseHeapIfLast(OB_MAX_OBJECTS - 1);
    }
    const char *page = VM_getMsgBoxPage();
    // Pressing it writes the message page's name, "MsgBox.teq" if none is set, to the target. Five
    // repaint records are made: record 0 is the text, and the loop below fills 1 to 4.
    OB_Object *ob = BTN_create(notice.x, notice.y, notice.width, notice.height, 1, 1, ACT_WRITE,
                               SRC_KIND_TEQINDEX, "", SRC_KIND_STRING, page && page[0] ? page : "MsgBox.teq", 5,
                               RP_ITEM, SRC_KIND_LANG, notice.text);
    if (!ob) return 0;
    ACT_List *list = OB_listOf(ob);
    ob->drawFlags |= OB_DRAW_INTERIOR | OB_DRAW_OUTLINE;
    ob->listFlags = 5;
    ob->lineStyle = 0;
    ob->lineWidth = 1;
    ob->interiorColour = notice.colour1;
    ob->outlineColour = notice.colour2;
    ob->font = FC_getFont("Arial", 0, 12);
    ob->state |= OB_STATE_VALUES_ONLY; // a text on a container's condition
    // RP_HIDE must stay first: it becomes record 1, which gets the opposite condition at the end.
    static constexpr int16_t kRecords[4] = {RP_HIDE, RP_MIDDLE, RP_CENTRE, RP_BEVEL};
    for (int i = 0; i < 4; ++i)
        if (!RP_setRecord(list->repaints, i + 1, kRecords[i], SRC_KIND_STRING, "")) return 0;
    int16_t geo[4] = {ob->x, ob->y, ob->width, ob->height};
    // Scaled before the origin is added, so that the origin itself is not scaled. Axis 1 serves x
    // and width, axis 2 y and height.
    TEQ_scaleCoord(&geo[0], 1);
    TEQ_scaleCoord(&geo[1], 2);
    TEQ_scaleCoord(&geo[2], 1);
    TEQ_scaleCoord(&geo[3], 2);
    OB_getOrigin(&geo[0], &geo[1]);
    ob->x = geo[0], ob->y = geo[1], ob->width = geo[2], ob->height = geo[3];
    // Stored again, since BTN_create stored the unscaled geometry.
    PT_storeBase(ob);
    // Shown and clickable exactly while a message number is set.
    OB_makeCondition(&list->actions[0].cond, 4, SRC_KIND_CO, SRC_KIND_STRING, "MSGBOX_NR", "0");
    // The text shares the action's condition, while the hide record below holds in the opposite
    // case, when the number is "0".
    OB_makeCondition(&list->repaints[0].cond, 4, SRC_KIND_CO, SRC_KIND_STRING, "MSGBOX_NR", "0");
    return OB_makeCondition(&list->repaints[1].cond, 1, SRC_KIND_CO, SRC_KIND_STRING, "MSGBOX_NR", "0");
}
