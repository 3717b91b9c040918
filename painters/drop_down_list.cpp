// Drop-down list painter.
#include "painters/drop_down_list.h"

#include "engine/action_exec.h"
#include "engine/colour_texts.h"
#include "engine/keys.h"
#include "engine/main_loop.h"
#include "engine/pointer.h"
#include "engine/teq_reader.h"
#include "engine/view_manager.h"
#include "foundation/log.h"
#include "foundation/ramdisk.h"
#include "foundation/strings.h"
#include "graphics/fonts.h"
#include "graphics/gdi.h"
#include "graphics/images.h"
#include "graphics/primitives.h"
#include "graphics/shapes.h"
#include "graphics/view.h"
#include "painters/draw_commands.h"
#include "painters/file_viewer_text.h"
#include "painters/frames3d.h"
#include "painters/list_look.h"
#include "painters/painter_common.h"
#include "painters/painter_frame.h"
#include "painters/scroll_bars.h"
#include "painters/shadows.h"
#include "values/placeholders.h"
#include "values/value_kinds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Drawing and input meet in DL_Object. A draw reads the look and the value, writes the item
// operands to a RAM-disk file, reads that back as lines, paints the box and, while open, the list,
// whose geometry it stores. Presses, drags and releases turn a pointer into a line with that
// stored geometry, so they depend on the last drawing. Two numberings run side by side: a line
// counts empty lines too and is what gets selected and written, while an item counts only the
// non-empty lines and is what gets shown and scrolled. One list is open at a time, because the
// scroll bar, the keys and the pointer holder are shared.
constexpr int32_t kLostValue = INT32_MIN + 1; // the value's text is "Not available" (no line)

// Needs the OB_Object to sit at the very start of DL_Object, so head must stay its first member.
DL_Object *listOf(OB_Object *ob) { return reinterpret_cast<DL_Object *>(ob); }

// The lines of each list's item file as last read back (decoded); only the engine thread uses them.
std::map<const DL_Object *, std::vector<std::string>> s_items;
// Filled by drawOpenList and read by the hit tests, so it describes the bar as last drawn.
SB_Bar s_bar{};        // the scroll bar of the one open list
int16_t s_openId = -1; // the object whose list is open
// The item file can be rebuilt on every drawing, so without this cap a placeholder name would be
// logged each time.
int s_nameLogs = 8;    // "DDL: info name" lines still to log

// Creates an empty entry when there is none. Code that asks whether a list was ever read must use
// s_items.find instead, or the question itself would make the answer yes.
std::vector<std::string> &itemsOf(DL_Object *d) { return s_items[d]; }

// Conditions are not evaluated here, so a file operand counts even in an action that does not hold
// at the moment.
bool itemsFromFiles(const ACT_List *list) {
    for (int i = 0; list->actions && i < list->actionCount; ++i) {
        const ACT_Record &a = list->actions[i];
        for (int j = 0; a.type == ACT_LIST_ITEMS && a.extra && j < a.extraCount; ++j)
            if (a.extra[j].kind == SRC_KIND_FILE) return true;
    }
    return false;
}

// Row height: the font's line height plus 3 pixels, so 16 gives 19. Drawing and hit testing both
// take it from here and must agree, or a press lands on another row.
int32_t itemHeight(const FC_Font *font) { return FC_lineHeight(font) + 3; }

// The action whose operands are the items: the first type-8 action that holds, else the only one.
const ACT_Record *itemAction(const ACT_List *list) {
    const ACT_Record *only = nullptr;
    int count = 0;
    for (int i = 0; list->actions && i < list->actionCount; ++i) {
        const ACT_Record *a = &list->actions[i];
        if (a->type != ACT_LIST_ITEMS) continue;
        ++count;
        only = a;
        if (OB_evalCondition(&a->cond)) return a;
    }
    // With two or more candidates and none holding there is no choice to make: null, and
    // buildItems then writes an empty file.
    return count == 1 ? only : nullptr;
}

// An empty text still produces a line. It is no item, but it keeps its index, so the lines after
// it do not move up.
void writeText(int h, const char *text) {
    RA_puts(text, h);
    RA_putc('\n', h);
}

// A file operand's contents, decoded to UTF-8, one item a line.
void copyFile(int h, const char *name) {
    RES_Handle in = RES_open(name, "rt");
    // A file that cannot be opened adds no line at all, so the operands after it get lower line
    // indexes.
    if (in < 0) return;
    for (int32_t c; (c = RES_getc(in)) != -1;) {
        char utf8[8];
        // RES_getc hands over one character code at a time; a code that encodes to nothing is
        // dropped.
        const int n = STR_utf8Encode(static_cast<uint32_t>(c), utf8);
        if (n > 0) RA_write(utf8, 1, n, h);
    }
    RES_close(in);
    // Separates the file's last line from the next operand. A file that already ends with a line
    // break gains an empty line here, which takes an index but is not shown.
    RA_putc('\n', h);
}

// Replaces the cached lines and both counts together. If the file cannot be opened, the cache is
// empty and both counts are 0.
void readItems(DL_Object *d) {
    std::vector<std::string> &lines = itemsOf(d);
    lines.clear();
    FV_Reader r;
    if (FV_readerOpen(&r, d->itemFile, 0)) {
        // Shared by all calls; each line is copied into the vector before the next read overwrites
        // it.
        static char line[FV_LINE_SIZE];
        while (FV_readLine(&r, line, sizeof line) >= 0 && lines.size() < INT16_MAX) lines.emplace_back(line);
        FV_readerClose(&r);
    }
    // The read loop stops at INT16_MAX lines, so both counts fit their 16-bit fields. The lines
    // "A", "", "B" give lineCount 3 and itemCount 2.
    d->lineCount = static_cast<int16_t>(lines.size());
    d->itemCount = static_cast<int16_t>(std::count_if(lines.begin(), lines.end(), [](const std::string &s) { return !s.empty(); }));
}

// Writes the item file anew from the item action's operands and reads it back.
void buildItems(DL_Object *d) {
    OB_Object *ob = &d->head.ob;
    std::snprintf(d->itemFile, sizeof d->itemFile, "_DL%u", static_cast<unsigned>(ob->id));
    const ACT_Record *a = itemAction(&d->head.list);
    const int h = RA_open(d->itemFile, "w");
    if (h > 0) {
        for (int i = 0; a && a->extra && i < a->extraCount; ++i) {
            const SRC_Operand &op = a->extra[i];
            // Colours and fonts among the operands are not items and take no line.
            if (op.kind == SRC_KIND_COLOR || op.kind == SRC_KIND_FONT) continue;
            const char *text = op.text ? op.text : "";
            if (op.kind == SRC_KIND_FILE) {
                // Null from the resolver means the raw text is used as the name.
                const char *name = PH_resolveAll(text);
                if (!name) name = text;
                const bool placeholder = std::strstr(text, "@PPO_") || std::strstr(text, "@PPOFF_") ||
                                         std::strstr(text, "#PPO_") || std::strstr(text, "#PPOFF_");
                if (placeholder && s_nameLogs > 0) {
                    --s_nameLogs;
                    LOG_printStr(0, "DDL: info name [%s]\n", text);
                    LOG_printStr(0, "       becomes [%s]\n", name);
                }
                // The check is made on the resolved name, since that is the one opened. A refused
                // name adds no line.
                if (FV_confinedName(name)) copyFile(h, name);
                else LOG_printStr(0, "DDL: file name refused [%s]\n", name);
            } else if (op.kind == SRC_KIND_PWPPO || op.kind == SRC_KIND_PWCO) {
                // These two kinds are written as a fixed mask without fetching their value. The
                // row still takes its line, so the other indexes hold.
                writeText(h, "****");
            } else {
                const char *v = SRC_getValue(text, op.kind);
                // A value that cannot be had leaves the operand's own text as the item.
                writeText(h, v ? v : text);
            }
        }
        RA_close(h);
    }
    // Runs even when the file could not be opened for writing, so the cache and the counts follow
    // what can be read.
    readItems(d);
}

// Line index of the k-th item (non-empty line), -1 when there is none.
int32_t lineOfItem(DL_Object *d, int32_t k) {
    // k is counted down on non-empty lines only, since the test before it cuts the expression
    // short. With "A", "", "B" and k = 1: "A" brings k to 0, the empty line is passed, "B" matches
    // and the result is 2. A negative k never matches.
    const auto &lines = itemsOf(d);
    for (size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].empty() && k-- == 0) return static_cast<int32_t>(i);
    return -1;
}

int32_t itemOfLine(DL_Object *d, int32_t line) {
    const auto &lines = itemsOf(d);
    if (line < 0 || line >= static_cast<int32_t>(lines.size()) || lines[static_cast<size_t>(line)].empty()) return -1;
    int32_t k = 0;
    for (int32_t i = 0; i < line; ++i) k += !lines[static_cast<size_t>(i)].empty();
    return k;
}

// The pointer lives in the cached lines, so it must not be kept across readItems, which clears
// them.
const char *lineText(DL_Object *d, int32_t line) {
    const auto &lines = itemsOf(d);
    return line >= 0 && line < static_cast<int32_t>(lines.size()) ? lines[static_cast<size_t>(line)].c_str() : "";
}

// The point (-1, -1) stands for no pointer: enter passes it so that a key can go through press and
// release.
bool isPointer(const OB_Point *p) { return p && !(p->x == -1 && p->y == -1); }

// Uses the geometry of the last drawing. The right and bottom edges are exclusive, and a valid
// scroll bar takes its width off the right, so a press on it is not taken for a row.
bool onRows(const DL_Object *d, const OB_Point *p) {
    return d->open && isPointer(p) && p->x >= d->listX && p->x < d->listX + d->listWidth - (SB_isValid(&s_bar) ? s_bar.width : 0) &&
           p->y >= d->listTop && p->y < d->listBottom;
}

int hitCode(const DL_Object *d, const OB_Point *p) {
    if (!p) return 0;
    if (OB_hitRect(&d->head.ob, p)) return 1;
    if (d->open && p->x >= d->listX && p->x < d->listX + d->listWidth)
        return p->y >= d->listTop && p->y < d->listBottom ? 3 : 2;
    return 0;
}

// Points the shared keys at this list while it is open; endList binds them away from it again.
void bindKeys(int16_t id) {
    KEY_rebind("UP", OB_MSG_KEY_PREV, id, nullptr, nullptr);
    KEY_rebind("DOWN", OB_MSG_KEY_NEXT, id, nullptr, nullptr);
    KEY_rebind("ENTER", OB_MSG_ACTIVATE, id, nullptr, nullptr);
    KEY_rebind("ESC", OB_MSG_END_EDIT, id, nullptr, nullptr);
}

void openList(DL_Object *d) {
    OB_Object *ob = &d->head.ob;
    // One list is open at a time: the list scroll bar and the keys are shared.
    if (s_openId >= 0 && s_openId != ob->id) OB_notify(static_cast<uint16_t>(s_openId), OB_MSG_END_EDIT, 0, nullptr);
    // The other list must be fully closed by now: its endList resets the shared keys, the scroll
    // bar and s_openId, which would undo the steps below if it ran after them.
    d->open = 1;
    d->highlighted = d->selected;
    // Makes the next drawing bring the highlighted row into view; only that drawing knows how many
    // rows fit.
    d->scrollPending = 1;
    // Capped to the 16-bit field: 2000 items of 19 pixels would be 38000 and become 32767.
    d->listHeight = static_cast<int16_t>(std::min<int32_t>(itemHeight(ob->font) * d->itemCount, INT16_MAX));
    s_openId = ob->id;
    OB_setPointerHolder(ob->id); // presses on the rows outside the box come here
    bindKeys(ob->id);
    // The list covers page area outside the box, so redrawing this object alone would not do.
    VM_requestFullRedraw();
}

// The close's first step: the list leaves the screen at the next redraw.
bool hideList(DL_Object *d) {
    // Tells the caller whether there was anything to close, so a repeated close does not run
    // endList, and with it the page's leave actions, a second time.
    if (!d->open) return false;
    d->open = 0;
    d->dragging = 0;
    VM_requestFullRedraw();
    return true;
}

// The close's second step, once the list is hidden: the pointer, the keys and the page's
// actions on leaving the list.
void endList(DL_Object *d) {
    OB_Object *ob = &d->head.ob;
    // Both releases are conditional, so a list that no longer holds the shared state does not take
    // it from the one that does.
    if (s_openId == ob->id) s_openId = -1;
    if (OB_getPointerHolder() == ob->id) OB_releasePointer();
    PT_runActions(ob, OB_listOf(ob), LEAVE_EDIT_MODE);
    KEY_bind("UP", OB_MSG_LEAVE_FORWARD, -1);
    KEY_bind("DOWN", OB_MSG_LEAVE_FORWARD, -1);
    KEY_bind("ENTER", OB_MSG_ACTIVATE, -1);
    KEY_bind("ESC", OB_MSG_END_EDIT, -1);
    SB_reset(&s_bar, 0);
    s_bar.alpha = 255;
    d->highlighted = -1;
}

// Closes without a choice: for ESC, lost focus, a hidden or destroyed object, and after ENTER. A
// pointer's choice calls the two steps apart, to write between them.
void closeList(DL_Object *d) {
    if (hideList(d)) endList(d);
}

bool skipped(int16_t type) {
    return ACT_isDataRecord(type);
}

// Writes the line (its index with type 6, its text with type 7) to the action's destination.
void writeLine(DL_Object *d, const ACT_Record *a, int32_t line) {
    char text[16];
    if (a->type == ACT_SELECT_ROW_NUMBER) {
        // The number is the line index, empty lines counted, just as the draw reads the value
        // back: choosing "B" from "A", "", "B" writes 2. With no line the number becomes 0 and the
        // text an empty string.
        std::snprintf(text, sizeof text, "%i", line < 0 ? 0 : line);
        DST_setValue(text, a->dst.text, a->dst.kind);
    } else {
        DST_setValue(lineText(d, line), a->dst.text, a->dst.kind);
    }
}

// Keeps the last page full: with 10 items and 4 visible rows the limit is 6, so a page down from 5
// ends at 6, not 9.
void scrollBy(DL_Object *d, int32_t delta) {
    const int32_t most = std::max(d->itemCount - d->visibleRows, 0);
    d->firstVisible = static_cast<int16_t>(std::clamp<int32_t>(d->firstVisible + delta, 0, most));
}

// A press on the open list's scroll bar: arrows a row, the track a page, the thumb drags.
bool pressBar(DL_Object *d, const OB_Point *p) {
    if (!d->open || !isPointer(p) || !SB_hit(&s_bar, p->x, p->y)) return false;
    int dir = 0;
    if (SB_hitUp(&s_bar, p->x, p->y, &dir) || SB_hitDown(&s_bar, p->x, p->y, &dir)) {
        scrollBy(d, dir);
    } else {
        const int32_t thumbTop = s_bar.y + s_bar.width;
        const int32_t span = std::max(s_bar.height - 2 * s_bar.width, 1);
        const int32_t thumb = thumbTop + span * d->firstVisible / std::max<int32_t>(d->itemCount, 1);
        if (std::abs(p->y - thumb) <= s_bar.width / 2) {
            d->dragging = 2; // the thumb
            s_bar.thumb = p->y;
        } else {
            // A press beside the thumb moves a page towards it, by at least one row.
            scrollBy(d, p->y < thumb ? -std::max<int32_t>(d->visibleRows, 1) : std::max<int32_t>(d->visibleRows, 1));
        }
    }
    VM_requestRedraw(1);
    OB_notify(static_cast<uint16_t>(d->head.ob.id), OB_MSG_DRAG_BEGIN, 0, nullptr);
    return true;
}

int16_t press(DL_Object *d, const OB_Point *p) {
    OB_Object *ob = &d->head.ob;
    ACT_List *list = OB_listOf(ob);
    // The scroll bar is tried before the blocking test, so scrolling works even while the object's
    // events are blocked.
    if (pressBar(d, p)) return ob->id;
    if (PT_isEventBlocked(ob, list)) return ob->id;
    // Taken before the loop: the press that opens the list must not also count as a press on a row
    // for a later action in the same pass.
    const bool wasOpen = d->open;
    for (int i = 0; list->actions && i < list->actionCount; ++i) {
        const ACT_Record *a = &list->actions[i];
        if (skipped(a->type) || !OB_evalCondition(&a->cond)) continue;
        if (!wasOpen && a->type == ACT_LIST_ITEMS && !d->open) {
            // The list may be pressed before any drawing has built its items.
            if (!d->itemFile[0]) buildItems(d);
            // A list without items does not open, so the keys and the pointer stay where they are.
            if (d->itemCount > 0) {
                openList(d);
                // The release of this same press would find the list open and close it at once.
                d->ignoreRelease = 1;
            }
        } else if (wasOpen && (a->type == ACT_SELECT_ROW_NUMBER || a->type == ACT_SELECT_ROW_TEXT) && onRows(d, p)) {
            // Rows scrolled off the top are added back: with listTop 100, rows of 19 and
            // firstVisible 3, y = 140 gives 40 / 19 + 3 = item 5, which lineOfItem then turns into
            // a line.
            const int32_t k = (p->y - d->listTop) / itemHeight(ob->font) + d->firstVisible;
            const int32_t line = lineOfItem(d, k);
            if (line >= 0) d->highlighted = static_cast<int16_t>(line);
            // The start point from which drag measures whether the pointer has moved far enough to
            // scroll.
            d->dragY = p->y;
            VM_requestRedraw(1);
        }
    }
    return ob->id;
}

// Writes the line (its index or its text, as each action says) to the list's destinations.
void writeChoice(DL_Object *d, int32_t line) {
    ACT_List *list = OB_listOf(&d->head.ob);
    for (int i = 0; list->actions && i < list->actionCount; ++i) {
        const ACT_Record *a = &list->actions[i];
        if ((a->type != ACT_SELECT_ROW_NUMBER && a->type != ACT_SELECT_ROW_TEXT) || !OB_evalCondition(&a->cond)) continue;
        writeLine(d, a, line);
    }
}

// A pointer's choice once the list is off the screen (line -1: none, outside the rows).
void choose(DL_Object *d, int32_t line) {
    // The write comes before endList, whose leave actions may then read the new value.
    if (line >= 0) writeChoice(d, line);
    endList(d);
}

// A choice held while a redraw walked the page: the list is the one chosen from, if it still is.
void chooseHeld(int16_t id, int32_t line) {
    OB_Object *ob = OB_getObj(id);
    DL_Object *d = ob ? listOf(ob) : nullptr;
    // The object is looked up again by id because it may have gone during the walk. The s_items
    // test compares only the pointer and must come before d->open is read, since the id could now
    // belong to another kind of object. A list opened again meanwhile is left alone.
    if (!d || s_items.find(d) == s_items.end() || d->open) return;
    VM_drawInputEcho();
    choose(d, line);
}

void release(DL_Object *d, const OB_Point *p) {
    OB_Object *ob = &d->head.ob;
    ACT_List *list = OB_listOf(ob);
    // Tested first, so the flag is used up by exactly one release.
    if (d->ignoreRelease) {
        d->ignoreRelease = 0;
        return;
    }
    // A release that ends a drag chooses nothing and leaves the list open.
    if (d->dragging) {
        d->dragging = 0;
        return;
    }
    if (!d->open || PT_isEventBlocked(ob, list)) return;
    // Stays -1 for a release outside the rows, which closes the list without writing.
    int32_t line = -1;
    if (onRows(d, p)) line = lineOfItem(d, (p->y - d->listTop) / itemHeight(ob->font) + d->firstVisible);
    // The key's path: it writes the highlighted line and leaves the closing to enter.
    if (!isPointer(p)) {
        writeChoice(d, d->highlighted);
        return;
    }
    // A pointer's choice takes the list off the screen before the choice is written: a write
    // waits for the controller's answer, what the operator sees of the choice does not. Taken
    // while a redraw walks the page, it is written once the walk has ended.
    hideList(d);
    // When the call is held, chooseHeld does the rest later, so nothing more may happen here.
    if (VM_holdCall(chooseHeld, ob->id, line)) return;
    VM_drawInputEcho();
    choose(d, line);
}

// DOWN (+1) and UP (-1): the next or previous item's line.
void moveHighlight(DL_Object *d, int dir) {
    const auto &lines = itemsOf(d);
    int32_t i = d->highlighted;
    for (int32_t j = i + dir; j >= 0 && j < static_cast<int32_t>(lines.size()); j += dir) {
        if (!lines[static_cast<size_t>(j)].empty()) {
            i = j;
            break;
        }
    }
    if (i < 0) i = lineOfItem(d, 0);
    d->highlighted = static_cast<int16_t>(i);
    d->scrollPending = 1;
    VM_requestRedraw(1);
}

// ENTER is played as a press and a release without a pointer. On a closed list the press opens it
// and the release only clears ignoreRelease; on an open one the press does nothing, the release
// writes the highlighted line and closeList follows.
void enter(DL_Object *d) {
    const bool wasOpen = d->open;
    OB_Point none{-1, -1};
    press(d, &none);
    release(d, &none);
    // Covers a list that did not open, being blocked or empty, and one that was closed while its
    // choice was written.
    if (!d->open) return;
    if (!wasOpen) {
        // With no selection the first item is highlighted, so a second ENTER has a line to write.
        if (d->highlighted < 0) d->highlighted = static_cast<int16_t>(d->selected >= 0 ? d->selected : std::max(lineOfItem(d, 0), 0));
    } else {
        closeList(d);
    }
}

void drag(DL_Object *d, const OB_Point *p) {
    if (!d->open || !isPointer(p)) return;
    OB_Object *ob = &d->head.ob;
    const int32_t h = itemHeight(ob->font);
    if (d->dragging) {
        // The pointer's place within the list sets the scroll position: with listTop 100, a height
        // of 190, 30 items and 10 visible, y = 195 gives 95 * 20 / 190 = 10. Both ends are
        // clamped.
        const int32_t rows = std::max<int32_t>(d->listBottom - d->listTop, 1);
        const int32_t most = std::max(d->itemCount - d->visibleRows, 0);
        d->firstVisible = static_cast<int16_t>(std::clamp<int32_t>((p->y - d->listTop) * most / rows, 0, most));
        VM_requestRedraw(1);
    } else if (onRows(d, p)) {
        const int32_t line = lineOfItem(d, (p->y - d->listTop) / h + d->firstVisible);
        if (line >= 0 && line != d->highlighted) {
            d->highlighted = static_cast<int16_t>(line);
            VM_requestRedraw(1);
        }
        // More than 20 pixels of vertical travel turns the press into a scroll, and its release
        // then no longer chooses. Smaller movement just lets the highlight follow the pointer.
        if (std::abs(p->y - d->dragY) > 20) d->dragging = 1;
    }
}

// Opens downwards if all rows fit, else upwards, else on the larger side with a scroll bar.
// Everything the pointer code needs to find a row is stored here as well.
void drawOpenList(DL_Object *d, const PT_ListLook &k, uint32_t listText, uint8_t listAlpha) {
    OB_Object *ob = &d->head.ob;
    const int32_t h = itemHeight(k.font);
    int32_t visibleH = 0;
    DR_getVisibleSize(nullptr, &visibleH); // the page as far as the host's screen shows it
    // Two pixels are kept free on each side. With 480 visible and a box at y 200 of height 30,
    // below is 248 and above 198; 15 rows of 19 need 285, so 248 / 19 = 13 rows are shown below
    // with a bar.
    const int32_t below = visibleH - (ob->y + ob->height) - 2, above = ob->y - 2;
    const int32_t total = h * d->itemCount;
    int32_t rows = d->itemCount, top;
    bool bar = false;
    if (total <= below) top = ob->y + ob->height;
    else if (total <= above) top = ob->y - total;
    else {
        const int32_t space = std::max(below, above);
        rows = std::max<int32_t>(space / h, 1);
        top = below >= above ? ob->y + ob->height : ob->y - rows * h;
        bar = true;
    }
    d->visibleRows = static_cast<int16_t>(rows);
    // Done only on request. On every drawing it would pull the list back to the highlight and undo
    // the operator's scrolling. With 13 rows from item 0, a highlight on item 14 gives
    // firstVisible 14 - 13 + 1 = 2.
    if (d->scrollPending) {
        const int32_t sel = itemOfLine(d, d->highlighted);
        if (sel >= 0 && sel < d->firstVisible) d->firstVisible = static_cast<int16_t>(sel);
        else if (sel >= d->firstVisible + rows) d->firstVisible = static_cast<int16_t>(sel - rows + 1);
        d->scrollPending = 0;
    }
    // Needed without a request too: a rebuild may have left fewer items than the old position
    // allows.
    d->firstVisible = static_cast<int16_t>(std::clamp<int32_t>(d->firstVisible, 0, std::max(d->itemCount - rows, 0)));
    d->listTop = static_cast<int16_t>(top);
    d->listBottom = static_cast<int16_t>(top + rows * h);
    d->listX = ob->x;
    d->listWidth = ob->width;
    int16_t barW = 20;
    TEQ_scaleCoord(&barW, 1);
    const int32_t rowW = bar ? ob->width - barW : ob->width;
    DR_fillRectAlpha(ob->x, top, ob->width, rows * h, k.back, 255);
    int32_t y = top;
    for (int32_t item = d->firstVisible; item < d->itemCount && y + h <= d->listBottom; ++item, y += h) {
        const int32_t line = lineOfItem(d, item);
        uint32_t colour = listText;
        // The highlighted row uses the object's outline colour as background and its interior
        // colour for the text.
        if (line == d->highlighted) {
            DR_fillRectAlpha(ob->x, y, rowW, h, ob->outlineColour, 255);
            colour = ob->interiorColour;
        }
        DR_drawTextAlpha(lineText(d, line), ob->x + 2, y, rowW - 4, h, d->listTextFlags, colour, listAlpha);
    }
    DR_drawFrameAlpha(ob->x, top, ob->width, rows * h, k.text, 255, 1);
    if (bar) {
        s_bar.x = static_cast<int16_t>(ob->x + ob->width - barW);
        s_bar.y = static_cast<int16_t>(top);
        s_bar.width = barW;
        s_bar.height = static_cast<int16_t>(rows * h);
        s_bar.track = 0xC0C0C0;
        s_bar.frame = k.back;
        s_bar.alpha = 255;
        // The bar is shared and kept between drawings, so old disabled flags go before the new
        // ones are set.
        SB_clearDisabled(&s_bar);
        if (d->firstVisible == 0) s_bar.flags |= SB_UP_DISABLED;
        if (d->firstVisible + rows >= d->itemCount) s_bar.flags |= SB_DOWN_DISABLED;
        SB_setThumb(&s_bar, 1);
        if (d->dragging != 2) {
            const int32_t span = std::max(s_bar.height - 2 * barW, 1);
            s_bar.thumb = static_cast<int16_t>(top + barW + span * d->firstVisible / std::max<int32_t>(d->itemCount - rows, 1) + barW / 2);
        }
        SB_draw(&s_bar);
    } else {
        // Drops the bar of an earlier drawing, so that its strip does not count in onRows or
        // pressBar.
        SB_reset(&s_bar, 0);
    }
}

} // namespace

OB_Object *DropDownListP_load(RES_Handle h, OB_Object *templ) {
    OB_Object *ob = PT_loadObject(h, templ, sizeof(DL_Object), 1);
    if (!ob) return nullptr;
    DL_Object *d = listOf(ob);
    d->selected = d->highlighted = -1;
    d->scrollPending = 1;
    // Differs from both -1 (no value) and kLostValue, so the first reading of either counts as a
    // change.
    d->lastValue = INT32_MIN;
    ob->notify = DropDownListP_onMessage;
    // Items read from files are read outside the value reads: such a list is walked.
    if (!itemsFromFiles(OB_listOf(ob))) ob->state |= OB_STATE_VALUES_ONLY;
    SB_reset(&s_bar, 0);
    s_bar = SB_Bar{};
    s_bar.alpha = 255;
    return ob;
}

void DropDownListP_draw(OB_Object *ob, int32_t full) {
    DL_Object *d = listOf(ob);
    ACT_List *list = OB_listOf(ob);
    PT_DrawStateScope keep;
    PT_ListLook k;
    if (ob->listFlags < 8) k.look43 = true; // the older kinds have the 3D look by default
    PT_walkListLook(ob, list, &k);
    if (k.hidden) {
        // A hidden object must not keep the keys and the pointer, so its list is closed rather
        // than just left undrawn.
        if (d->open) closeList(d);
        return;
    }
    bool look3d = k.look44 || (ob->listFlags < 8 && k.look43 && !k.look44False);
    uint16_t mask = k.mask;
    // Focus is folded into the condition mask, so gaining or losing it changes the mask and causes
    // a redraw below.
    if (PT_selectionShown() && (ob->state & OB_STATE_FOCUSED)) mask |= 0x8000;
    const int32_t x = ob->x, y = ob->y, w = ob->width, h = ob->height;
    if (w == 0 || h == 0) return;
    if (k.refreshSet) {
        // Counting restarts when a refresh rate first comes in, so the items are rebuilt on that
        // very drawing.
        if (d->refresh == 0 && k.refresh != 0) d->drawCounter = 0;
        d->refresh = k.refresh;
    }
    // The value decides the drawing as well: a new selection shows on the next redraw.
    int32_t value = -1;
    if (k.value >= 0) {
        // A missing or non-numeric text gives -1, while a lost value keeps its own code, so that
        // going from one to the other also redraws.
        const char *v = PT_valueOf(&list->repaints[k.value].op);
        if (VAL_isLost(v)) value = kLostValue;
        else if (!v || std::sscanf(v, "%i", &value) != 1) value = -1;
    }
    const bool draw = full || k.moved || mask != d->lastMask || value != d->lastValue || d->open;
    d->lastMask = mask;
    list->runtime = static_cast<int16_t>(mask);
    if (!draw) return;
    uint32_t listText;
    uint8_t listAlpha;
    if (!PT_finishListLook(ob, list, &k, &listText, &listAlpha)) return;
    DR_selectFont(k.font);
    const int32_t corner = k.corner >= 0 ? PT_getCornerSize(&list->repaints[k.corner].op, std::min(w, h)) : 0;
    if (k.shadow >= 0 && k.filled) {
        const SRC_Operand &op = list->repaints[k.shadow].op;
        TF_drawShadowFromSource(GW_packXY(x, y), GW_packXY(w, h), TF_SHADOW_INTERIOR | (k.framed ? 2 : 0), op.text, op.kind);
    }
    // Without a value record only the background is drawn: no items are built and neither text,
    // arrow nor open list follows.
    if (k.value < 0) {
        PT_drawListBackground(ob, k, x, y, w, h, corner, 0);
        d->lastValue = value;
        return;
    }
    // The item file: rebuilt on every n-th drawing (n > 0), on the first only (n < 0), or always.
    const int32_t n = d->refresh;
    // With n = 3 the drawings counted 0, 3 and 6 rebuild. A negative n rebuilds only while there
    // is no file name yet. Otherwise the lines are read back from the existing file if none are
    // cached.
    if (!d->itemFile[0] || n == 0 || (n > 0 && d->drawCounter % n == 0)) buildItems(d);
    else if (s_items.find(d) == s_items.end()) readItems(d);
    ++d->drawCounter;
    d->lastValue = value;
    const char *shown = "";
    // Lines run from 0 to count - 1: an index equal to the count names no line.
    if (value >= 0 && value < d->lineCount) {
        d->selected = static_cast<int16_t>(value);
        shown = lineText(d, value);
    } else {
        d->selected = -1;
        // A lost value says so, as a text field does, rather than showing no choice.
        if (value == kLostValue) shown = "Not available";
    }
    // Getting the focus writes the shown text to the text actions, but only here, where the items
    // are known. Without a valid selection the flag waits for a later drawing; when events are
    // blocked it is cleared without writing.
    if (d->focusGained && d->selected >= 0) {
        if (!PT_isEventBlocked(ob, list))
            for (int i = 0; list->actions && i < list->actionCount; ++i) {
                const ACT_Record *a = &list->actions[i];
                if (a->type == ACT_SELECT_ROW_TEXT && OB_evalCondition(&a->cond)) DST_setValue(shown, a->dst.text, a->dst.kind);
            }
        d->focusGained = 0;
    }
    // The shown text was fetched before this, so the box keeps the value's line while the
    // highlight moves.
    if (d->open) d->selected = d->highlighted;
    PT_drawListBackground(ob, k, x, y, w, h, corner, 0);
    // The shown text, inside the frame and left of the arrow.
    const int32_t inset = k.frameWidth + ((look3d || (k.framed && TEQ_getVersion() < 100)) ? 1 : 0);
    DR_drawTextAlpha(shown, x + inset + 1, y + inset, w - 2 * inset - 1 - d->arrowWidth, h - 2 * inset, k.boxFlags,
                     k.text, k.textAlpha);
    // For kinds from 8 on the bevel overlaps the innermost pixel of the frame: a frame of 3 gives
    // an inset of 2. The older kinds draw it at the object's edge.
    const int32_t bevelInset = ob->listFlags >= 8 ? std::max(k.frameWidth - 1, 0) : 0;
    if (look3d && !k.bevelAfter) PT_drawBevel(x + bevelInset, y + bevelInset, w - 2 * bevelInset, h - 2 * bevelInset, k.textAlpha);
    const int32_t fw = k.framed ? k.frameWidth : 0;
    const char *picture = nullptr;
    if (k.arrow >= 0 && list->repaints[k.arrow].op.kind == SRC_KIND_FILE) {
        const char *raw = list->repaints[k.arrow].op.text ? list->repaints[k.arrow].op.text : "";
        picture = PH_resolveAll(raw);
        if (!picture) picture = raw;
    }
    if (picture && !FV_confinedName(picture)) {
        d->arrowWidth = 0; // a picture name that leaves the folder is not opened
    } else if (picture) {
        int16_t size[2] = {0, 0};
        IMG_measure(picture, size);
        // An unmeasured size falls back to the box height, and the picture is held inside the
        // frame. In a box 100 by 30 with a frame of 2, an unknown width gives 30 and a width of
        // 150 gives 96.
        const int32_t aw = std::min<int32_t>(size[0] > 0 ? size[0] : h, w - 2 * fw);
        const int32_t ah = std::min<int32_t>(size[1] > 0 ? size[1] : h, h - 2 * fw);
        DR_drawImageSimple(picture, x + w - fw - aw, y + fw, aw, ah, k.sized ? 1 : 0);
        d->arrowWidth = static_cast<int16_t>(aw);
    } else {
        int16_t aw = 13;
        TEQ_scaleCoord(&aw, 1);
        const int32_t shift = ob->listFlags >= 8 ? 1 : 0;
        const int32_t ax = x + w - fw - aw - shift, ay = y + fw - shift, ah = h - 2 * fw;
        DR_fillRectAlpha(ax, ay, aw, ah, 0xC0C0C0, 255);
        PT_drawButtonFrame(0, ax, ay, aw, ah, 0, k.text, 255);
        PT_drawArrow(PT_ARROW_DOWN, ax, ay, aw, ah, k.text, k.textAlpha, 3);
        d->arrowWidth = aw;
    }
    if (look3d && k.bevelAfter) PT_drawBevel(x + bevelInset, y + bevelInset, w - 2 * bevelInset, h - 2 * bevelInset, k.textAlpha);
    // Drawn after the arrow, which for kinds from 8 on is shifted one pixel into the frame's area.
    if (k.framed) PT_drawFrameWidth(GW_packXY(x, y), GW_packXY(w, h), k.text, k.textAlpha, k.frameWidth, k.style, corner);
    if (ob->state & OB_STATE_DRAW_FN) DRW_callDraw(ob, list, GW_packXY(x, y), GW_packXY(w, h), k.alpha);
    if ((ob->state & OB_STATE_FOCUSED) && PT_selectionShown())
        DR_drawRectStyledChecked(x + 3, y + 4, w - 20, h - 8, k.text, 2, 1);
    // Comes last so that the rows lie over the box and over whatever the draw commands painted.
    if (d->open) drawOpenList(d, k, listText, listAlpha);
}

int16_t DropDownListP_onMessage(int16_t id, int32_t message, int32_t argument, void *data) {
    OB_Object *ob = OB_getObj(id);
    if (!ob) return -1;
    DL_Object *d = listOf(ob);
    ACT_List *list = OB_listOf(ob);
    // Only the pointer messages carry a point; for others data is something else, such as a key
    // name, and p must not be read there.
    const auto *p = static_cast<const OB_Point *>(data);
    const bool enabled = !(ob->state & OB_STATE_DISABLED);
    switch (message) {
    case OB_MSG_DRAW:
    case OB_MSG_DRAW_CHANGED:
        PT_drawOnMessage(ob, message, DropDownListP_draw);
        return id;
    case OB_MSG_LOST_FOCUS:
        ob->state &= ~OB_STATE_FOCUSED;
        closeList(d);
        return id;
    case OB_MSG_END_EDIT:
        closeList(d);
        return id;
    case OB_MSG_DESTROY:
        // Must precede the default handling: the shared keys, pointer holder and s_openId still
        // name this object.
        if (d->open) closeList(d);
        // The name is empty until the items are first built, and then there is nothing to delete.
        if (std::strncmp(d->itemFile, "_DL", 3) == 0) RA_delete(d->itemFile);
        // The cache is keyed by address, so a later object placed at the same address would
        // otherwise start with these lines.
        s_items.erase(d);
        return OB_defaultNotify(id, message, argument, data);
    case OB_MSG_GAINED_FOCUS:
        ob->state |= OB_STATE_FOCUSED;
        return id;
    case OB_MSG_TAB_INDEX:
        return enabled && PT_hasActiveMouseAction(list, MOUSE_UP) ? id : -1;
    case OB_MSG_HAS_ACTION:
        return enabled ? static_cast<int16_t>(PT_hasActiveMouseAction(list, MOUSE_UP) || PT_hasActiveMouseAction(list, MOUSE_DOWN)) : 0;
    case OB_MSG_ACTIVATE:
        if (MH_getInputFlag()) enter(d);
        return id;
    case OB_MSG_KEY_NEXT:
    case OB_MSG_KEY_PREV:
        if (MH_getInputFlag() && d->open) moveHighlight(d, message == OB_MSG_KEY_NEXT ? 1 : -1);
        return id;
    case OB_MSG_POINTER_DOWN:
        // A closed list takes only presses on its box, and only with an active mouse action; -1
        // declines the others. An open list takes every press, so one beside it arrives here and
        // its release closes the list.
        if (!d->open) {
            if (!enabled || !p || !OB_hitRect(ob, p)) return -1;
            if (!PT_hasActiveMouseAction(list, MOUSE_DOWN) && !PT_hasActiveMouseAction(list, MOUSE_UP)) return -1;
        }
        PT_logPress(ob, data);
        return press(d, p);
    case OB_MSG_POINTER_UP:
        release(d, p);
        SB_clearPressed(&s_bar);
        if (d->dragging == 2) d->dragging = 0;
        return id;
    case OB_MSG_GAINED_EVENT:
        // Only noted here; the next drawing does the writing, once the shown text is known.
        d->focusGained = 1;
        PT_focusActions(ob, message);
        return id;
    case OB_MSG_LOST_EVENT:
        PT_focusActions(ob, message);
        return id;
    case OB_MSG_FKEY:
        return list->fkeys && list->fkeyCount > 0 && list->fkeys[0] && data &&
                       std::strcmp(list->fkeys[0], static_cast<const char *>(data)) == 0
                   ? 1
                   : 0;
    case OB_MSG_INPUT_KIND: return OB_INPUT_DROP_DOWN;
    case OB_MSG_DRAG_MOVED:
        drag(d, p);
        return id;
    case OB_MSG_DRAG_BEGIN: return 2;
    case OB_MSG_TAKES_PRESS: return enabled && PT_hasActiveMouseAction(list, MOUSE_UP) && onRows(d, p) ? 1 : 0;
    case OB_MSG_RESCALED:
        PT_storeBase(ob);
        return id;
    case OB_MSG_PREFETCH: return PT_prefetch(list, data);
    // While open, every point counts as a hit, which keeps presses outside the list coming here.
    case OB_MSG_HOLDER_HIT: return d->open ? 1 : static_cast<int16_t>(hitCode(d, p));
    case OB_MSG_SECONDARY_TAP:
        return p && OB_hitRect(ob, p) && OB_showActionText(list, p->x, p->y) ? id : -1;
    default: return OB_defaultNotify(id, message, argument, data);
    }
}
