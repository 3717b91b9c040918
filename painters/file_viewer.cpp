// File viewer painter.
#include "painters/file_viewer.h"

#include "comm/page_fetch.h"
#include "engine/action_exec.h"
#include "engine/keys.h"
#include "engine/main_loop.h"
#include "engine/operands.h"
#include "engine/pointer.h"
#include "engine/view_manager.h"
#include "foundation/log.h"
#include "foundation/platform_system.h"
#include "foundation/ramdisk.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "graphics/edit_fields.h"
#include "graphics/fonts.h"
#include "graphics/gdi.h"
#include "graphics/primitives.h"
#include "graphics/shapes.h"
#include "hmi/alarms.h"
#include "painters/draw_commands.h"
#include "painters/frames3d.h"
#include "painters/keypad.h"
#include "painters/list_look.h"
#include "painters/painter_common.h"
#include "painters/painter_frame.h"
#include "painters/shadows.h"
#include "values/placeholders.h"
#include "values/process_points.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// The cast relies on the object having been allocated with sizeof(FV_Object), as FileViewerP_load
// does, and on the common object part leading the structure.
FV_Object *viewerOf(OB_Object *ob) { return reinterpret_cast<FV_Object *>(ob); }

// The text of each text source as last read (unescaped unless raw); engine thread only.
std::map<const FV_Object *, std::string> s_texts;

// SRC_NONE stands while no value record applies, and it also makes the next draw that has one read
// it at once, whatever the refresh interval says. SRC_MISSING covers refused file names as well as
// files that could not be scanned.
enum Source : uint8_t { SRC_NONE, SRC_FILE, SRC_MISSING, SRC_TEXT, SRC_ALARM };

// The loop does not stop at a match, so when several value records hold, the last one in the list
// wins. Null means that none holds.
const RP_Record *valueRecord(ACT_List *list) {
    const RP_Record *found = nullptr;
    for (int i = 0; list->repaints && i < list->repaintCount; ++i)
        if (list->repaints[i].type == RP_VALUE && OB_evalCondition(&list->repaints[i].cond))
            found = &list->repaints[i];
    return found;
}

// Selection actions: types 6 (row number), 7 (row text) and 10 (one cell); none while a type-15
// or type-20 action holds.
bool isSelectionAction(int type) {
    return type == ACT_SELECT_ROW_NUMBER || type == ACT_SELECT_ROW_TEXT || type == ACT_SELECT_CELL;
}

// The conditions of the selection actions themselves are not tested here; FV_writeSelection does
// that for each. An index may already be stored in numberAction when a later blocking action makes
// the result false, so it is meaningful only after a true result. With several row-number actions
// the last index is kept.
bool hasSelectionActions(ACT_List *list, int32_t *numberAction) {
    bool any = false;
    if (numberAction) *numberAction = -1;
    for (int i = 0; list->actions && i < list->actionCount; ++i) {
        const ACT_Record &a = list->actions[i];
        if ((a.type == ACT_BLOCK_A || a.type == ACT_BLOCK_B) && OB_evalCondition(&a.cond)) return false;
        if (isSelectionAction(a.type)) {
            any = true;
            if (a.type == ACT_SELECT_ROW_NUMBER && numberAction) *numberAction = i;
        }
    }
    return any;
}

// An input action alone is not enough: its condition must hold now. The answer can therefore
// change between draws, and FileViewerP_draw asks again each time.
bool isEditable(ACT_List *list) {
    for (int i = 0; list->actions && i < list->actionCount; ++i)
        if (list->actions[i].type == ACT_TEXT_INPUT_A && OB_evalCondition(&list->actions[i].cond)) return true;
    return false;
}

// The cursor is stored relative to the top row shown, so firstVisible 10 with cursor 3 is row 13.
// A negative cursor means no selection and gives -1, whatever the scroll position.
int32_t absoluteCursor(const FV_Layout *l) { return l->cursor >= 0 ? l->firstVisible + l->cursor : -1; }

// Until a row count is known it is estimated from the height. The result is at least 1, so paging
// by it moves even in a viewer lower than one row.
int32_t visibleOf(const FV_Layout *l) {
    if (l->visibleRows > 0) return l->visibleRows;
    return std::max<int32_t>(FV_innerHeight(l) / std::max(FV_rowHeight(l), 1), 1);
}

// The row becomes the cursor's and is scrolled into view.
void placeCursor(FV_Layout *l, int32_t row) {
    // Scrolls by the least that shows the row. With 10 rows visible from row 0, row 12 gives
    // firstVisible 3 and cursor 9, while a row already in view moves only the cursor. The cursor
    // is derived last because it depends on the corrected firstVisible.
    const int32_t visible = visibleOf(l);
    if (row < l->firstVisible) l->firstVisible = row;
    else if (row >= l->firstVisible + visible) l->firstVisible = row - visible + 1;
    l->firstVisible = std::max(l->firstVisible, 0);
    l->cursor = static_cast<int16_t>(std::clamp<int32_t>(row - l->firstVisible, 0, INT16_MAX));
}

// The buffer is emptied first, so missing files and alarm lists yield an empty text. Column -1 is
// what FV_writeSelection passes for the text of a whole row. The callers supply FV_CELL_SIZE
// bytes.
void cellText(FV_Object *v, char *out, int32_t row, int32_t column) {
    out[0] = 0;
    if (v->source == SRC_FILE) FV_getFileCellText(&v->layout, v->fileName, out, row, column);
    else if (v->source == SRC_TEXT) FV_getCellText(&v->layout, s_texts[v].c_str(), out, row, column);
}

// Copies a controller file into the viewer's own RAM-disk file: what the relay serves is shown
// from there. 1 when copied.
int copyRemote(FV_Object *v, const char *name) {
    // The controller may have rewritten the file since: the page cache's copy is not asked.
    HTTP_setFetchFresh(1);
    RES_Handle in = RES_open(name, "rb");
    // The flag is reset before the result is tested, so that a failed open does not leave later,
    // unrelated opens bypassing the cache.
    HTTP_setFetchFresh(0);
    if (in < 0) return 0;
    const int out = RA_open(v->ownFile, "w");
    if (out > 0) {
        char buffer[4096];
        for (int n; (n = RES_read(buffer, 1, sizeof buffer, in)) > 0;) RA_write(buffer, 1, n, out);
        RA_close(out);
    }
    RES_close(in);
    return out > 0;
}

// Decides what the viewer shows and leaves the matching kind in v->source: a file operand is
// scanned, an alarm macro is handed to the alarm module, and all else becomes a text held in
// s_texts. The caller follows up with syncSelection for files and texts.
void readSource(OB_Object *ob, FV_Object *v, const RP_Record *rp) {
    FV_Layout *l = &v->layout;
    const SRC_Operand &op = rp->op;
    // For colour and font operands the text member is not used as a string; they are treated as
    // having an empty one.
    const char *raw = op.kind != SRC_KIND_COLOR && op.kind != SRC_KIND_FONT && op.text ? op.text : "";
    if (op.kind == SRC_KIND_FILE) {
        const char *name = PH_resolveAll(raw);
        if (!name) name = raw;
        // Set ahead of the checks so that each way out short of a successful scan leaves the
        // viewer showing its not-found text.
        v->source = SRC_MISSING;
        if (!FV_confinedName(name)) {
            LOG_printStr(0, "FileViewer: file name refused [%s]\n", name);
            FV_Reader none;
            FV_scanFile(l, &none, "");
            return;
        }
        STR_copy(v->fileName, name, sizeof v->fileName);
        // The copy is named after the object id, for instance _FV12 for id 12, so viewers on one
        // page do not overwrite each other's file. Names that already point to the RAM disk are
        // read in place. If copying fails, fileName keeps the requested name and the scan below
        // tries that.
        if (RES_isRemote() && !STR_startsWithNoCase("RA://", name)) {
            std::snprintf(v->ownFile, sizeof v->ownFile, "_FV%u", static_cast<unsigned>(ob->id));
            if (copyRemote(v, name)) STR_copy(v->fileName, v->ownFile, sizeof v->fileName);
        }
        FV_Reader r;
        if (FV_scanFile(l, &r, v->fileName)) v->source = SRC_FILE;
        FV_readerClose(&r);
        return;
    }
    // The macro is tried only for this operand kind. When it is not recognised, control falls
    // through and the operand is read as an ordinary value.
    if (op.kind == SRC_KIND_CO && ALR_runViewerMacro(l, &v->alarm, v->text, raw, op.kind)) {
        v->source = SRC_ALARM;
        return;
    }
    const char *value = SRC_getValue(raw, op.kind);
    // An operand without a value is shown as its own literal text, converted to UTF-8 in v->text.
    if (!value) {
        STR_copyUtf8(v->text, raw, sizeof v->text);
        value = v->text;
    }
    std::string &text = s_texts[v];
    // The value is copied because FV_parseText works in place on the buffer it is given. The copy
    // also has to outlive this call, since later draws and cellText read it from the map.
    text.assign(value);
    FV_parseText(l, text.data());
    text.resize(std::strlen(text.c_str())); // unescaping shortened it
    v->source = SRC_TEXT;
}

// After a source was read: the selection follows the destination of the row-number action.
void syncSelection(OB_Object *ob, FV_Object *v) {
    FV_Layout *l = &v->layout;
    ACT_List *list = OB_listOf(ob);
    int32_t numberAction;
    // Without usable selection actions no row may stay highlighted, but the scroll position is
    // left as it is.
    if (!hasSelectionActions(list, &numberAction)) {
        l->cursor = -1;
        return;
    }
    int32_t selected = absoluteCursor(l);
    if (numberAction >= 0) {
        const ACT_Record &a = list->actions[numberAction];
        const char *value = SRC_getValue(a.dst.text, a.dst.kind);
        // The %i conversion also takes prefixed numbers, so 0x10 is row 16. A missing or
        // non-numeric value counts as no selection.
        if (!value || std::sscanf(value, "%i", &selected) != 1) selected = -1;
    }
    // An unchanged selection ends here, so a periodic reload does not pull the view back after the
    // user has scrolled. The stale marker set on loading lets the first read get past this test.
    if (selected == l->lastSelection) return;
    // A row beyond the end falls on the last one: value 9 in a list of 5 rows selects row 4. An
    // empty list gives -1 and so clears the selection.
    selected = std::min(selected, l->rows - 1);
    if (selected < 0) {
        l->cursor = -1;
        l->firstVisible = 0;
        l->lastSelection = -1;
    } else {
        placeCursor(l, selected);
        l->lastSelection = selected;
    }
    // Writes the outcome back, so that a clamped row number and the row or cell texts that belong
    // to it reach their destinations too.
    FV_writeSelection(ob);
}

void bindKey(const char *name, int message, int target) { KEY_rebind(name, message, target, nullptr, nullptr); }

// Takes over the navigation keys and records the present position, which OB_MSG_END_EDIT restores.
// Anything that changes the cursor on entry has to do so before this call, as press does.
void enterKeyMode(OB_Object *ob) {
    FV_Object *v = viewerOf(ob);
    FV_Layout *l = &v->layout;
    if (v->flags & FV_FLAG_EDITABLE) {
        bindKey("UP", OB_MSG_EDIT_UP, ob->id);
        bindKey("DOWN", OB_MSG_EDIT_DOWN, ob->id);
        bindKey("LEFT", OB_MSG_EDIT_LEFT, ob->id);
        bindKey("RIGHT", OB_MSG_EDIT_RIGHT, ob->id);
    } else {
        bindKey("UP", OB_MSG_KEY_PREV, ob->id);
        bindKey("DOWN", OB_MSG_KEY_NEXT, ob->id);
    }
    bindKey("ENTER", OB_MSG_ACTIVATE, ob->id);
    bindKey("ESC", OB_MSG_END_EDIT, ob->id);
    ob->state |= OB_STATE_FOCUSED;
    if (l->cursor < 0 && hasSelectionActions(OB_listOf(ob), nullptr)) l->cursor = 0;
    v->savedFirst = l->firstVisible;
    // Stored one higher than the row so that 0 can mean active without a selection and -1
    // inactive. With firstVisible 4 and cursor 2 this is 7, and ending the mode computes 7 - 1 - 4
    // = 2 for the cursor again.
    v->keyMode = absoluteCursor(l) + 1;
}

void leaveKeyMode(OB_Object *ob) {
    FV_Object *v = viewerOf(ob);
    // Several messages may end the mode one after another, such as an edit being finished and then
    // the focus being lost. Only the first call gives the keys back, so bindings made since by
    // another object are not disturbed.
    if (v->keyMode < 0) return;
    KEY_bind("UP", OB_MSG_LEAVE_FORWARD, -1);
    KEY_bind("DOWN", OB_MSG_LEAVE_FORWARD, -1);
    if (v->flags & FV_FLAG_EDITABLE) {
        KEY_bind("LEFT", OB_MSG_LEAVE_FORWARD, -1);
        KEY_bind("RIGHT", OB_MSG_LEAVE_FORWARD, -1);
    }
    KEY_bind("ENTER", OB_MSG_ACTIVATE, -1);
    KEY_bind("ESC", OB_MSG_END_EDIT, -1);
    v->keyMode = -1;
}

// The first Enter starts key mode, the second confirms the row and ends it. Recording
// lastSelection after the write keeps syncSelection from taking the viewer's own value for an
// outside change.
void keyEnter(OB_Object *ob) {
    FV_Object *v = viewerOf(ob);
    if (v->keyMode < 0) {
        enterKeyMode(ob);
        return;
    }
    if (FV_writeSelection(ob)) v->layout.lastSelection = absoluteCursor(&v->layout);
    leaveKeyMode(ob);
}

void openEdit(OB_Object *ob) {
    FV_Object *v = viewerOf(ob);
    const RP_Record *rp = valueRecord(OB_listOf(ob));
    if (!rp || rp->op.kind == SRC_KIND_COLOR || rp->op.kind == SRC_KIND_FONT) return;
    SYS_EditField f{};
    f.id = ob->id;
    f.x = ob->x, f.y = ob->y, f.width = ob->width, f.height = ob->height;
    f.font = v->layout.font;
    f.kind = rp->op.kind;
    f.password = SRC_isPasswordKind(rp->op.kind);
    STR_copy(f.name, rp->op.text ? rp->op.text : "", sizeof f.name);
    // A password field opens empty: its current value is not even read.
    if (!f.password) {
        const char *value = SRC_getValue(f.name, f.kind);
        STR_copyUtf8(f.text, value ? value : "", sizeof f.text);
    }
    // The target is remembered now because finishEdit writes to it later, when another value
    // record may apply.
    STR_copy(v->editName, f.name, sizeof v->editName);
    v->editKind = f.kind;
    ob->state |= OB_STATE_FOCUSED;
    // If the field does not open, neither the editing flag nor key mode is set, so the viewer goes
    // on drawing.
    if (!SYS_openEditField(&f)) return;
    v->flags |= FV_FLAG_EDITING;
    enterKeyMode(ob);
}

void closeEdit(OB_Object *ob) {
    FV_Object *v = viewerOf(ob);
    if (!(v->flags & FV_FLAG_EDITING)) return;
    int16_t id = ob->id;
    SYS_closeEditField(&id);
    // Cleared before the actions run, so that a further close request arising from them returns at
    // the guard above.
    v->flags &= ~FV_FLAG_EDITING;
    PT_runActions(ob, OB_listOf(ob), LEAVE_EDIT_MODE);
}

// 214: the edited text is written and the edit ends.
void finishEdit(OB_Object *ob) {
    FV_Object *v = viewerOf(ob);
    if (v->flags & FV_FLAG_EDITING) {
        // The text must be taken while the field is still open, hence before closeEdit. The buffer
        // is wiped whether or not a text was obtained, because it may hold a password.
        char text[256];
        if (EDIT_takeText(ob->id, text, sizeof text)) TF_write(text, v->editName, v->editKind);
        STR_wipe(text, sizeof text);
    }
    leaveKeyMode(ob);
    closeEdit(ob);
    if (SB_isValid(&v->bar)) v->layout.firstVisible = 0;
    VM_requestFullRedraw();
}

// An alarm list shows one page of the controller's list; its scroll bar spans the whole list,
// each page counted by the lines it holds.
struct ListSpan {
    ALR_Paging paging;
    int32_t first; // the top row shown, counted over the whole list
    int32_t most;  // the highest it reaches: at least the last page's top
};

// False means that the list is not paged, and the span must then not be used. For example, page 2
// of 20-row pages with firstVisible 3 has its top at row 43. With one header row, 95 entries and
// 20 rows fitting, 1 + 95 - 20 = 76 lies below the last page's top of 80 for maxPage 4, so most is
// 80.
bool alarmSpan(const FV_Object *v, ListSpan *s) {
    if (!v->alarm || !ALR_paging(v->alarm, &s->paging)) return false;
    const FV_Layout *l = &v->layout;
    const int32_t header = std::max<int32_t>(l->rows - s->paging.lines, 0); // rows above the page's lines
    const int32_t fit = FV_innerHeight(l) / std::max(FV_rowHeight(l), 1);
    s->first = s->paging.page * s->paging.pageRows + l->firstVisible;
    s->most = std::max(header + s->paging.size - fit, s->paging.maxPage * s->paging.pageRows);
    return true;
}

// Rows moved past either end of the page shown bring the next or the previous page.
bool scrollPages(FV_Object *v, int32_t delta) {
    ListSpan s;
    if (!alarmSpan(v, &s)) return false;
    FV_Layout *l = &v->layout;
    // With 21 rows on the page and 10 visible, last is 11: moving to 12 asks for the next page,
    // and where there is none the view stops at 11. True is returned even when nothing moved, so
    // scrollView does not apply its own limits to a paged list.
    const int32_t at = l->firstVisible + delta, last = std::max<int32_t>(l->rows - visibleOf(l), 0);
    if (at > last && s.paging.page < s.paging.maxPage) ALR_showPage(v->alarm, s.paging.page + 1);
    else if (at < 0 && s.paging.page > 0) ALR_showPage(v->alarm, s.paging.page - 1);
    else l->firstVisible = std::clamp<int32_t>(at, 0, last);
    return true;
}

void scrollView(FV_Object *v, int32_t delta) {
    if (scrollPages(v, delta)) return;
    FV_Layout *l = &v->layout;
    // The limit is the last row rather than the last full view, so a plain list can be scrolled
    // until one row remains at the top. drawBar allows for this when it places the thumb.
    l->firstVisible = std::clamp<int32_t>(l->firstVisible + delta, 0, std::max<int32_t>(l->rows - 1, 0));
}

// A press on the scroll bar: arrows a row, the track a page, the thumb drags.
void pressBar(FV_Object *v, const OB_Point *p) {
    FV_Layout *l = &v->layout;
    int dir = 0;
    if (SB_hitUp(&v->bar, p->x, p->y, &dir) || SB_hitDown(&v->bar, p->x, p->y, &dir)) {
        scrollView(v, dir);
    } else if (SB_hasThumb(&v->bar) && std::abs(p->y - v->bar.thumb) <= v->bar.width / 2) {
        v->dragging = 1;
        MH_takeMoves(v->head.ob.id); // the pointer's moves come here until the release
    } else {
        scrollView(v, (p->y < v->bar.thumb ? -1 : 1) * visibleOf(l));
    }
    VM_requestRedraw(1);
}

void dragBar(FV_Object *v, const OB_Point *p) {
    FV_Layout *l = &v->layout;
    // The travel is the bar without its two arrow squares, each as high as the bar is wide. The
    // minimum of 1 keeps the division below valid for a very low bar.
    const int32_t span = std::max(v->bar.height - 2 * v->bar.width, 1);
    ListSpan s;
    const bool paged = alarmSpan(v, &s);
    const int32_t most = paged ? s.most : std::max<int32_t>(l->rows - visibleOf(l), 0);
    // Computed in 64 bits because the product of pixels and rows can outgrow 32. With a bar 200
    // high and 20 wide the span is 160, so a pointer 40 below the upper arrow with most at 80
    // gives row 20.
    const int64_t at = static_cast<int64_t>(p->y - v->bar.y - v->bar.width) * most / span;
    const int32_t row = static_cast<int32_t>(std::clamp<int64_t>(at, 0, most));
    // With pages of 20 rows, row 69 gives page 3 and row 70 page 4. The list is asked for a page
    // only when it differs from the one shown; otherwise the drag scrolls within the page.
    if (paged) {
        // The page whose top lies nearest: the thumb's last stretch brings the last page.
        const int32_t page = std::min((row + s.paging.pageRows / 2) / s.paging.pageRows, s.paging.maxPage);
        if (page != s.paging.page) ALR_showPage(v->alarm, page);
        else l->firstVisible = std::clamp<int32_t>(row - page * s.paging.pageRows, 0, std::max<int32_t>(l->rows - visibleOf(l), 0));
    } else {
        l->firstVisible = row;
    }
    // The thumb follows the pointer directly, since drawBar leaves its position alone during a
    // drag.
    v->bar.thumb = p->y;
    VM_requestRedraw(1);
}

// Returns -1 when the press is not taken and the object's id when it is. The scroll bar is served
// before any row, and key mode starts only after a selection action has written something.
int16_t press(OB_Object *ob, const OB_Point *p, void *data) {
    FV_Object *v = viewerOf(ob);
    FV_Layout *l = &v->layout;
    ACT_List *list = OB_listOf(ob);
    if ((ob->state & OB_STATE_DISABLED) || !p || !OB_hitRect(ob, p)) return -1;
    const int vis = RP_evalVisibility(ob, list->repaints, list->repaintCount);
    if (vis == 0) return -1;
    const bool onBar = SB_hit(&v->bar, p->x, p->y);
    // A visibility result of 2 takes the press even without a mouse action. Otherwise the press
    // needs the scroll bar or an active MOUSE_DOWN action.
    if (vis != 2 && !onBar && !PT_hasActiveMouseAction(list, MOUSE_DOWN)) return -1;
    if (onBar) {
        pressBar(v, p);
        return ob->id;
    }
    const int32_t rowH = std::max(FV_rowHeight(l), 1);
    // With the object at y 100, inset 2 and rows 20 high, a press at 145 gives 43 / 20 = 2, which
    // is row 12 when firstVisible is 10. Division truncates towards zero, so a press slightly
    // above the first row still counts as that row.
    const int32_t r = (p->y - ob->y - l->inset) / rowH;
    const int32_t row = l->firstVisible + r;
    if (r < 0 || row >= l->rows) {
        l->cursor = -1;
        return ob->id;
    }
    l->cursor = static_cast<int16_t>(r);
    // A press toggles the row: one already listed is removed and the rest close up in order, a new
    // one is appended. Once FV_MAX_MULTI rows are listed, further ones are not added.
    if (l->multiSelect) {
        int i = 0;
        while (i < l->multiCount && l->multi[i] != row) ++i;
        if (i < l->multiCount) {
            std::copy(l->multi + i + 1, l->multi + l->multiCount, l->multi + i);
            --l->multiCount;
        } else if (l->multiCount < FV_MAX_MULTI) {
            l->multi[l->multiCount++] = row;
        }
    }
    // If no action wrote anything, the highlight is withdrawn, yet the press still counts as
    // taken.
    if (!FV_writeSelection(ob)) {
        l->cursor = -1;
        return ob->id;
    }
    PT_logPress(ob, data);
    VM_requestRedrawFrom(ob->id);
    l->lastSelection = row;
    enterKeyMode(ob);
    return ob->id;
}

int16_t release(OB_Object *ob, const OB_Point *p) {
    FV_Object *v = viewerOf(ob);
    ACT_List *list = OB_listOf(ob);
    if (!p || !OB_hitRect(ob, p)) {
        // A drag ends even when the pointer is let go outside the object; otherwise later moves
        // would still scroll the list.
        if (v->dragging) v->dragging = 0;
        return -1;
    }
    const int vis = RP_evalVisibility(ob, list->repaints, list->repaintCount);
    if (vis == 0) return -1;
    if (v->dragging || SB_hit(&v->bar, p->x, p->y)) {
        v->dragging = 0;
        SB_clearPressed(&v->bar);
        return ob->id;
    }
    if (v->flags & FV_FLAG_EDITABLE) openEdit(ob);
    // Opening the edit field does not by itself claim the release; only the visibility result
    // decides that.
    return vis == 2 ? ob->id : -1;
}

void drawGrid(const FV_Object *v, const PT_ListLook &k) {
    const FV_Layout *l = &v->layout;
    const int32_t left = l->x + l->inset, top = l->y + l->inset, bottom = l->y + l->height - l->inset;
    if (v->flags & FV_FLAG_HGRID) {
        const int32_t h = std::max(FV_rowHeight(l), 1);
        for (int32_t y = top + h; y < bottom; y += h) DR_fillRectAlpha(left, y, l->textWidth, 1, k.text, k.textAlpha);
    }
    if (k.vGrid) {
        for (int c = 0; c < FV_MAX_COLUMNS; ++c) {
            const int32_t p = l->colPos[c];
            if (p < 1 || p > 100) continue;
            const int32_t x = left + l->textWidth * p / 100;
            if (x > left && x < left + l->textWidth) DR_fillRectAlpha(x, top, 1, bottom - top, k.text, k.textAlpha);
        }
    }
}

void drawBar(FV_Object *v, const PT_ListLook &k, bool look3d) {
    FV_Layout *l = &v->layout;
    if (k.scrollWidth <= 0) {
        SB_reset(&v->bar, 0);
        return;
    }
    SB_Bar &b = v->bar;
    b.x = static_cast<int16_t>(l->x + l->inset + l->textWidth);
    b.y = static_cast<int16_t>(l->y + l->inset - (look3d ? 1 : 0));
    b.width = static_cast<int16_t>(k.scrollWidth);
    b.height = static_cast<int16_t>(FV_innerHeight(l) + (look3d ? 1 : 0));
    b.track = 0xC0C0C0;
    b.frame = k.text;
    b.alpha = k.alpha;
    SB_clearDisabled(&b);
    ListSpan s;
    const bool paged = alarmSpan(v, &s);
    const int32_t first = paged ? s.first : l->firstVisible;
    const bool lastPage = !paged || s.paging.page >= s.paging.maxPage;
    // In a paged list an arrow is disabled only at the ends of the whole list, because at a page's
    // edge it still has to bring the neighbouring page.
    if (first == 0) b.flags |= SB_UP_DISABLED;
    if (lastPage && l->firstVisible + l->visibleRows >= l->rows) b.flags |= SB_DOWN_DISABLED;
    const int32_t most = paged ? s.most : std::max<int32_t>(l->rows - l->visibleRows, 0);
    SB_setThumb(&b, most > 0);
    // With the bar at y 50, 20 wide and 200 high, the span is 160; row 20 of 80 puts the thumb's
    // centre at 50 + 20 + 40 + 10 = 120. The row is capped at most because scrollView can go
    // further than that.
    if (!v->dragging) {
        const int32_t span = std::max(b.height - 2 * b.width, 1);
        const int64_t at = std::min<int64_t>(first, most);
        b.thumb = most > 0 ? static_cast<int16_t>(b.y + b.width + span * at / most + b.width / 2) : 0;
    }
    SB_draw(&b);
}

// Record 49: a row number written to its source selects that row; the request is then consumed.
bool selectionRequest(OB_Object *ob, FV_Object *v, const PT_ListLook &k) {
    // The first draw is passed over because nothing has been read yet and the row count is not
    // known. Alarm lists do not take such requests.
    if (k.selectRequest < 0 || v->draws < 1 || v->alarm) return false;
    ACT_List *list = OB_listOf(ob);
    const SRC_Operand &op = list->repaints[k.selectRequest].op;
    if (op.kind == SRC_KIND_COLOR || op.kind == SRC_KIND_FONT || !op.text) return false;
    const char *value = SRC_getValue(op.text, op.kind);
    // A value that has not arrived leaves the request pending: a process point is registered, and
    // a later draw looks again.
    if (!value) {
        if (op.kind == SRC_KIND_PPO) PPO_register(op.text);
        return false;
    }
    if (!*value) return false;
    FV_Layout *l = &v->layout;
    const int32_t row = static_cast<int32_t>(std::strtol(value, nullptr, 10));
    // The row is checked against the count from the previous read, as this runs before the new
    // one. A number out of range clears the selection but still returns true, so it is consumed as
    // well.
    if (row >= 0 && row < l->rows) {
        placeCursor(l, row);
        if (FV_writeSelection(ob)) l->lastSelection = row;
    } else {
        l->cursor = -1;
    }
    return true;
}

} // namespace

// Returns how many destinations accepted a value, 0 also when a blocking action holds. Callers
// treat 0 as no selection made and then leave lastSelection alone.
int FV_writeSelection(OB_Object *ob) {
    FV_Object *v = viewerOf(ob);
    ACT_List *list = OB_listOf(ob);
    if (!hasSelectionActions(list, nullptr)) return 0;
    const int32_t row = absoluteCursor(&v->layout);
    int written = 0;
    for (int i = 0; i < list->actionCount; ++i) {
        const ACT_Record &a = list->actions[i];
        if (!isSelectionAction(a.type) || !OB_evalCondition(&a.cond)) continue;
        char text[FV_CELL_SIZE];
        if (a.type == ACT_SELECT_ROW_NUMBER) {
            if (row < 0 || row >= v->layout.rows) continue;
            std::snprintf(text, sizeof text, "%i", row);
        } else if (a.type == ACT_SELECT_ROW_TEXT) {
            cellText(v, text, row, -1);
        } else {
            int32_t column = -1;
            const char *c = a.src.kind != SRC_KIND_COLOR && a.src.kind != SRC_KIND_FONT && a.src.text
                                ? SRC_getValueOrEmpty(a.src.text, a.src.kind)
                                : "";
            // A missing or non-numeric column means the first one. Negative numbers are raised to
            // 0 below, since -1 would fetch the whole row instead of a cell.
            if (std::sscanf(c, "%i", &column) != 1) column = 0;
            cellText(v, text, row, std::max(column, 0));
        }
        written += DST_setValue(text, a.dst.text, a.dst.kind) > 0;
    }
    return written;
}

// Without selection actions the view moves; with them the cursor moves and the view follows. In
// the second case no redraw is requested here, so that is left to the caller.
void FV_scroll(OB_Object *ob, int32_t delta) {
    FV_Object *v = viewerOf(ob);
    FV_Layout *l = &v->layout;
    if (!hasSelectionActions(OB_listOf(ob), nullptr)) {
        scrollView(v, delta);
        VM_requestRedraw(1);
        return;
    }
    if (l->rows < 1) return;
    const int32_t visible = visibleOf(l);
    // With no row selected yet, moving up starts at the end of the list and moving down at the top
    // row shown. For 30 rows with 10 visible, up gives firstVisible 20 and cursor 9, which is row
    // 29.
    if (l->cursor < 0) {
        if (delta < 0) {
            l->firstVisible = std::max(l->rows - visible, 0);
            l->cursor = static_cast<int16_t>(std::min(visible, l->rows) - 1);
        } else {
            l->cursor = 0;
        }
        return;
    }
    placeCursor(l, std::clamp<int32_t>(absoluteCursor(l) + delta, 0, l->rows - 1));
}

OB_Object *FileViewerP_load(RES_Handle h, OB_Object *templ) {
    OB_Object *ob = PT_loadObject(h, templ, sizeof(FV_Object), 1);
    if (!ob) return nullptr;
    FV_Object *v = viewerOf(ob);
    FV_Layout *l = &v->layout;
    FV_initContext(l);
    l->cursor = -1;
    l->lastSelection = FV_SELECTION_STALE;
    l->x = ob->x, l->y = ob->y, l->width = ob->width, l->height = ob->height;
    l->font = ob->font;
    // Needs the height and font copied just above, because both the inner height and the row
    // height come from the layout.
    l->visibleRows = static_cast<int16_t>(std::max<int32_t>(FV_innerHeight(l) / std::max(FV_rowHeight(l), 1), 0));
    // Has to be set explicitly, since 0 would mean that key mode is active without a selection.
    v->keyMode = -1;
    SB_reset(&v->bar, 0);
    v->bar.alpha = 255;
    ob->notify = FileViewerP_onMessage;
    return ob;
}

void FileViewerP_draw(OB_Object *ob, int32_t full) {
    (void)full; // the viewer always draws
    FV_Object *v = viewerOf(ob);
    FV_Layout *l = &v->layout;
    ACT_List *list = OB_listOf(ob);
    PT_DrawStateScope keep;
    PT_ListLook k;
    PT_walkListLook(ob, list, &k);
    list->runtime = static_cast<int16_t>(k.mask);
    if (k.hidden) return;
    // The look flags are rebuilt from the records on each draw. The editing flag must survive,
    // because it tells that an edit field is open.
    v->flags &= FV_FLAG_EDITING | FV_FLAG_EDITABLE;
    if (k.hGrid) v->flags |= FV_FLAG_HGRID;
    if (k.wrap) v->flags |= FV_FLAG_WRAP;
    if (k.multi) v->flags |= FV_FLAG_MULTI;
    if (k.raw) v->flags |= FV_FLAG_RAW;
    if (isEditable(list)) v->flags |= FV_FLAG_EDITABLE;
    else v->flags &= ~FV_FLAG_EDITABLE;
    uint32_t rowText;
    uint8_t rowAlpha;
    if (!PT_finishListLook(ob, list, &k, &rowText, &rowAlpha)) return;
    v->rowColour = (rowText & 0xFFFFFF) | (static_cast<uint32_t>(rowAlpha) << 24);
    const int32_t x = ob->x, y = ob->y, w = ob->width, h = ob->height;
    if (w == 0 || h == 0) return;
    const bool look3d = k.look44 || (ob->listFlags < 8 && k.framed);
    const int32_t fw = k.framed ? k.frameWidth : 0;
    int32_t inset = fw;
    if (look3d) inset = ob->listFlags >= 8 ? fw + 1 : std::max(fw, 2);
    l->raw = k.raw, l->wrap = k.wrap, l->multiSelect = k.multi;
    l->rowsPerItem = static_cast<uint8_t>(std::clamp(k.rowsPerItem, 1, 255));
    l->x = static_cast<int16_t>(x), l->y = static_cast<int16_t>(y), l->width = static_cast<int16_t>(w), l->height = static_cast<int16_t>(h);
    l->font = k.font;
    l->inset = static_cast<uint8_t>(std::clamp(inset, 0, 255));
    // What remains beside the frame and the scroll bar: 200 wide with inset 2, a bar of 20 and the
    // 3D look gives 200 - 4 - 20 + 1 = 177. drawBar places the bar at the end of this width.
    l->textWidth = static_cast<int16_t>(std::max(w - 2 * inset - k.scrollWidth + (look3d ? 1 : 0), 0));
    l->textColour = rowText;
    l->textAlpha = rowAlpha;
    l->selectedBack = ob->outlineColour;
    l->selectedText = ob->interiorColour;
    DR_selectFont(k.font);

    // Handled before the source is read, so that syncSelection already finds the requested row in
    // the destination and in lastSelection.
    const bool requested = selectionRequest(ob, v, k);
    const RP_Record *value = k.value >= 0 ? &list->repaints[k.value] : nullptr;
    const int32_t n = v->refresh = k.refresh;
    // A refresh of 0 reads on every draw, 5 on draws 0, 5, 10 and so on, and a negative one on the
    // first draw only.
    const bool reload = v->drawCounter == 0 || n == 0 || (n > 0 && v->drawCounter % n == 0);
    ++v->drawCounter;
    if (!value) {
        v->source = SRC_NONE;
    } else if (reload || v->source == SRC_NONE) {
        readSource(ob, v, value);
        if (v->source == SRC_FILE || v->source == SRC_TEXT) syncSelection(ob, v);
        if (v->source == SRC_ALARM && ALR_takeFocusRequest(v->alarm)) enterKeyMode(ob);
    } else if (v->source == SRC_FILE) {
        // Between reloads the file is scanned again under its present name, without fetching a new
        // remote copy. If that fails, the viewer shows it as missing until the next reload.
        FV_Reader r;
        if (!FV_scanFile(l, &r, v->fileName)) v->source = SRC_MISSING;
        FV_readerClose(&r);
    }
    if (v->draws < 2) ++v->draws;

    const int32_t corner = k.corner >= 0 ? PT_getCornerSize(&list->repaints[k.corner].op, std::min(w, h)) : 0;
    if (k.shadow >= 0 && k.filled) {
        const SRC_Operand &op = list->repaints[k.shadow].op;
        TF_drawShadowFromSource(GW_packXY(x, y), GW_packXY(w, h), TF_SHADOW_INTERIOR | (k.framed ? 2 : 0), op.text, op.kind);
    }
    PT_drawListBackground(ob, k, x, y, w, h, corner, look3d && ob->listFlags < 8 ? 2 : 0);
    switch (v->source) {
    case SRC_FILE:
        if (l->wrap) FV_wrapDrawFile(l, v->fileName);
        else {
            FV_Reader r;
            if (FV_readerOpen(&r, v->fileName, l->raw)) FV_loadVisibleRows(l, &r);
            FV_readerClose(&r);
        }
        break;
    case SRC_MISSING:
        DR_drawTextAlpha("Not found!", x + inset, y + inset, w - 2 * inset, h - 2 * inset, 5, rowText, rowAlpha);
        break;
    case SRC_ALARM: ALR_loadViewerFile(v->alarm, l, v->text); break;
    case SRC_TEXT:
        if (l->wrap) FV_wrapDraw(l, s_texts[v].c_str());
        else FV_drawRows(l, s_texts[v].c_str());
        break;
    default: break;
    }
    // The grid, bar, bevel and frame come after the rows so that they lie on top of the text.
    drawGrid(v, k);
    drawBar(v, k, look3d);
    if (look3d) {
        const int32_t i = ob->listFlags >= 8 ? std::max(fw - 1, 0) : 0;
        PT_drawBevel(x + i, y + i, w - 2 * i, h - 2 * i, k.alpha);
    }
    if (k.framed) PT_drawFrameWidth(GW_packXY(x, y), GW_packXY(w, h), k.text, k.textAlpha, k.frameWidth, k.style, corner);
    if (ob->state & OB_STATE_DRAW_FN) DRW_callDraw(ob, list, GW_packXY(x, y), GW_packXY(w, h), k.alpha);
    if ((ob->state & OB_STATE_FOCUSED) && PT_selectionShown())
        DR_drawRectStyledChecked(x + 3, y + 3, w - 6, h - 6, k.text, 2, 1);
    // The request is cleared last. The flag is true only if the record index was valid, so the
    // access needs no further test.
    if (requested) DST_setValue("", list->repaints[k.selectRequest].op.text, list->repaints[k.selectRequest].op.kind);
}

int16_t FileViewerP_onMessage(int16_t id, int32_t message, int32_t argument, void *data) {
    OB_Object *ob = OB_getObj(id);
    if (!ob) return -1;
    FV_Object *v = viewerOf(ob);
    FV_Layout *l = &v->layout;
    ACT_List *list = OB_listOf(ob);
    const auto *p = static_cast<const OB_Point *>(data);
    switch (message) {
    case OB_MSG_DRAW:
    case OB_MSG_DRAW_CHANGED:
        // Nothing is painted while the edit field is open, as that would draw over it, but the
        // message still counts as handled.
        if (!(v->flags & FV_FLAG_EDITING)) PT_drawOnMessage(ob, message, FileViewerP_draw);
        return id;
    case OB_MSG_LOST_FOCUS:
        ob->state &= ~OB_STATE_FOCUSED;
        leaveKeyMode(ob);
        closeEdit(ob);
        return id;
    case OB_MSG_DESTROY:
        leaveKeyMode(ob);
        ALR_releaseContext(v->alarm);
        v->alarm = nullptr;
        if (std::strncmp(v->ownFile, "_FV", 3) == 0) RA_delete(v->ownFile);
        FV_forgetFile(l);
        // The texts are keyed by the object's address. An entry left behind would pass to a later
        // viewer created at the same address.
        s_texts.erase(v);
        return OB_defaultNotify(id, message, argument, data);
    case OB_MSG_GAINED_FOCUS:
        ob->state |= OB_STATE_FOCUSED;
        return id;
    case OB_MSG_TAB_INDEX:
        return (ob->state & OB_STATE_DISABLED) || !PT_hasActiveMouseAction(list, MOUSE_DOWN) ? -1 : id;
    case OB_MSG_ACTIVATE:
        if (!MH_getInputFlag()) return id;
        if (v->flags & FV_FLAG_EDITING) finishEdit(ob);
        else keyEnter(ob);
        return id;
    case OB_MSG_INPUT_CONFIRMED:
        finishEdit(ob);
        return id;
    case OB_MSG_KEY_NEXT:
    case OB_MSG_KEY_PREV:
        if (!MH_getInputFlag()) return id;
        FV_scroll(ob, message == OB_MSG_KEY_NEXT ? 1 : -1);
        // The redraw is requested only when a destination was written, and lastSelection is
        // updated first so that this redraw does not see an outside change.
        if (FV_writeSelection(ob)) {
            l->lastSelection = absoluteCursor(l);
            VM_requestRedraw(1);
        }
        return id;
    case OB_MSG_EDIT_UP:
    case OB_MSG_EDIT_DOWN:
    case OB_MSG_EDIT_LEFT:
    case OB_MSG_EDIT_RIGHT: return id; // the edit overlay has the arrow keys
    case OB_MSG_POINTER_DOWN: return press(ob, p, data);
    case OB_MSG_POINTER_UP: return release(ob, p);
    case OB_MSG_DRAG_MOVED:
        if (v->dragging && p) dragBar(v, p);
        return id;
    case OB_MSG_WHEEL:
        // A wheel step over the list scrolls it as the scroll bar's arrows do.
        if ((ob->state & OB_STATE_DISABLED) || !SB_isValid(&v->bar) || !p || !OB_hitRect(ob, p) ||
            RP_evalVisibility(ob, list->repaints, list->repaintCount) == 0)
            return -1;
        scrollView(v, argument);
        VM_requestRedraw(1);
        return id;
    case OB_MSG_GAINED_EVENT:
        PT_focusActions(ob, message);
        return id;
    case OB_MSG_LOST_EVENT:
        PT_focusActions(ob, message);
        if (v->alarm) ALR_unhookFilters(v->alarm);
        leaveKeyMode(ob);
        closeEdit(ob);
        return id;
    case OB_MSG_HAS_ACTION: {
        if (!(ob->state & OB_STATE_DISABLED) && PT_hasActiveMouseAction(list, MOUSE_DOWN)) return 1;
        // A scroll bar counts as an action only when there is something to scroll: more rows than
        // fit, or a further page of an alarm list.
        ListSpan s;
        if (SB_isValid(&v->bar) && (l->rows > l->visibleRows || (alarmSpan(v, &s) && s.paging.maxPage > 0))) return 1;
        return RP_evalVisibility(ob, list->repaints, list->repaintCount) == 2 ? 1 : 0;
    }
    case OB_MSG_FKEY:
        return list->fkeys && list->fkeyCount > 0 && list->fkeys[0] && data &&
                       std::strcmp(list->fkeys[0], static_cast<const char *>(data)) == 0
                   ? 1
                   : 0;
    case OB_MSG_INPUT_KIND: return OB_INPUT_FILE_VIEWER;
    case OB_MSG_RESCALED:
        PT_storeBase(ob);
        return id;
    case OB_MSG_PREFETCH: return PT_prefetch(list, data);
    case OB_MSG_SECONDARY_TAP:
        return p && OB_hitRect(ob, p) && OB_showActionText(list, p->x, p->y) ? id : -1;
    case OB_MSG_END_EDIT:
        closeEdit(ob);
        // Leaving without confirming restores the scroll position and row saved by enterKeyMode
        // and writes that row again, because each key step had already written its own. The typed
        // text is dropped. leaveKeyMode comes last since it resets keyMode, which the restoring
        // still reads.
        if (v->keyMode >= 0) {
            l->firstVisible = v->savedFirst;
            l->cursor = v->keyMode > 0 ? static_cast<int16_t>(std::max(v->keyMode - 1 - v->savedFirst, 0)) : -1;
            if (FV_writeSelection(ob)) l->lastSelection = absoluteCursor(l);
            VM_requestRedraw(1);
            leaveKeyMode(ob);
        }
        return id;
    default: return OB_defaultNotify(id, message, argument, data);
    }
}
