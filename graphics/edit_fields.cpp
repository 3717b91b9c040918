// Edit-field overlays: the engine's own edit boxes, their keys, pointer, clipboard and look.
#include "graphics/edit_fields.h"

#include "foundation/host_hooks.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/platform_system.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "graphics/fonts.h"
#include "graphics/view.h"
#include "port/text/text.h"
#include "qpl_types.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr unsigned kTraceKeys = 0x4000; // OEM debug flag: key input of the exports and the overlays
constexpr int kTextSize = 256;          // a field's text: at most 255 bytes
constexpr int kBorder = 1;              // the overlay's frame
constexpr int kMargin = 1;              // between frame and text
constexpr int kSingle = 0, kMulti = 1;

// Pixel words of the surface (0x00RRGGBB).
constexpr uint32_t kWindow = 0xFFFFFF, kFrame = 0x000000, kInk = 0x000000;
constexpr uint32_t kHighlight = 0x3399FF, kHighlightInk = 0xFFFFFF;

struct Overlay {
    bool visible = false;
    int x = 10, y = 10, w = 100, h = 100; // host pixels, as created
    char text[kTextSize] = "";
    char fieldText[kTextSize] = ""; // the field's own text as the overlay got it
    int caret = 0, anchor = 0; // byte offsets; the selection lies between them
    int scrollX = 0;           // single-line: pixels scrolled off at the left
    int firstLine = 0;         // multi-line: first line shown
    bool password = false;
    char face[32] = "";
    int style = 0, cell = 16;
    // The attached field (id -1: none).
    int16_t id = -1;
    bool selectAll = false;
    int maxInput = 0;
    // One step of undo: the text before the last change.
    char undo[kTextSize] = "";
    int undoCaret = 0;
    bool undoValid = false;
};

// Work the engine must do after the lock is released, in this order.
struct Post {
    enum Kind { Message, Key } kind;
    int id, message, argument, extra; // Message
    int action, modifiers;            // Key
    char name[32];
};

struct State {
    std::mutex lock;
    bool created = false;
    Overlay ov[2];
    int focused = -1;    // the overlay that takes the keys
    int remembered = -1; // the overlay to focus again, and where its caret goes (-1 all)
    int rememberedCaret = -1;
    bool selecting = false; // a press in the overlay moves the selection's end
    bool changed = false;   // the look changed: the host is told to paint (QPL_update)
    bool dirty = false;     // ... and the next paint draws the overlays
    bool paintAgain = false;
    // The last text committed for a field, taken by the field on the engine thread.
    int16_t pendingId = -1;
    char pending[kTextSize] = "";
    EDIT_Hooks hooks{};
};
State g;

bool traceKeys(const Overlay &o) {
    // A password's keys never reach the log.
    return (OEM_debugFlags() & kTraceKeys) != 0 && !o.password;
}

// ---- Key names --------------------------------------------------------------------------------------

// 1..12 for "FKEY_1".."FKEY_12", else 0.
int functionKey(const char *name) {
    if (std::strncmp(name, "FKEY_", 5) != 0) return 0;
    int n = 0;
    if (!STR_parseInt(name + 5, &n) || n < 1 || n > 12) return 0;
    return n;
}

// The engine's names of keys by their Windows virtual-key codes (the hosts translate their own).
struct VirtualKeyName {
    int code;
    const char *name;
};
constexpr VirtualKeyName kVirtualKeyNames[] = {
    {19, "PAUSE"},    {20, "CAPITAL"}, {33, "PAGEUP"}, {34, "PAGEDOWN"}, {35, "END"},       {36, "HOME"},
    {37, "LEFT"},     {38, "UP"},      {39, "RIGHT"},  {40, "DOWN"},     {42, "PRINT"},     {44, "SNAPSHOT"},
    {45, "INSERT"},   {46, "DELETE"},  {47, "HELP"},   {91, "LEFTMETA"}, {92, "RIGHTMETA"}, {93, "COMPOSE"},
    {144, "NUMLOCK"}, {145, "SCROLL"},
};
constexpr const char *kFunctionKeyNames[12] = {"FKEY_1", "FKEY_2", "FKEY_3", "FKEY_4",  "FKEY_5",  "FKEY_6",
                                               "FKEY_7", "FKEY_8", "FKEY_9", "FKEY_10", "FKEY_11", "FKEY_12"};

// Key classes: Left 3, Up 2, Right 4, Down 1, F1/F7 17 ... F6/F12 22, every other key 0.
int keyClass(const char *name) {
    static constexpr std::pair<const char *, int> kArrows[] = {{"LEFT", 3}, {"UP", 2}, {"RIGHT", 4}, {"DOWN", 1}};
    for (const auto &a : kArrows)
        if (std::strcmp(name, a.first) == 0) return a.second;
    const int f = functionKey(name);
    return f ? 17 + (f - 1) % 6 : 0;
}

// ---- Text editing of one overlay (under the lock) ----------------------------------------------------

int length(const Overlay &o) {
    return static_cast<int>(std::strlen(o.text));
}

void selection(const Overlay &o, int *from, int *to) {
    *from = std::min(o.caret, o.anchor);
    *to = std::max(o.caret, o.anchor);
}

bool hasSelection(const Overlay &o) {
    return o.caret != o.anchor;
}

void saveUndo(Overlay &o) {
    std::memcpy(o.undo, o.text, sizeof o.text);
    o.undoCaret = o.caret;
    o.undoValid = true;
}

void collapse(Overlay &o, int at) {
    o.caret = o.anchor = std::clamp(at, 0, length(o));
}

void deleteRange(Overlay &o, int from, int to) {
    const int len = length(o);
    std::memmove(o.text + from, o.text + to, static_cast<size_t>(len - to) + 1);
    collapse(o, from);
}

// Replaces the selection by s: as much of s as fits the 255 bytes when `partial`, else all or
// nothing. 1 when the text changed.
int insert(Overlay &o, const char *s, bool partial) {
    int from, to;
    selection(o, &from, &to);
    const int len = length(o);
    int n = static_cast<int>(std::strlen(s));
    const int room = kTextSize - 1 - (len - (to - from));
    if (n > room) {
        if (!partial) return 0;
        n = STR_utf8FitLength(s, n, room);
    }
    if (n == 0 && from == to) return 0;
    saveUndo(o);
    std::memmove(o.text + from + n, o.text + to, static_cast<size_t>(len - to) + 1);
    std::memcpy(o.text + from, s, static_cast<size_t>(n));
    collapse(o, from + n);
    return 1;
}

void backspace(Overlay &o) {
    int from, to;
    selection(o, &from, &to);
    if (from == to) {
        if (from == 0) return;
        from = STR_utf8PrevStart(o.text, from); // the whole character
    }
    saveUndo(o);
    deleteRange(o, from, to);
}

void deleteForward(Overlay &o) {
    int from, to;
    selection(o, &from, &to);
    if (from == to) {
        if (o.text[from] == 0) return;
        to = STR_utf8NextEnd(o.text, from);
    }
    saveUndo(o);
    deleteRange(o, from, to);
}

void undo(Overlay &o) {
    if (!o.undoValid) return;
    char text[kTextSize];
    std::memcpy(text, o.text, sizeof text);
    std::memcpy(o.text, o.undo, sizeof o.text);
    std::memcpy(o.undo, text, sizeof o.undo); // a second undo takes the change back again
    const int back = o.undoCaret;
    o.undoCaret = o.caret;
    collapse(o, std::min(back, length(o)));
}

// The selection's text for the clipboard; a password is never copied out.
std::string selectedText(const Overlay &o) {
    if (o.password) return {};
    int from, to;
    selection(o, &from, &to);
    return std::string(o.text + from, static_cast<size_t>(to - from));
}

// ---- Layout ----------------------------------------------------------------------------------------------

TXT_Face *faceOf(const Overlay &o) {
    return TXT_getFace(o.face, o.style, o.cell);
}

int innerX(const Overlay &o) { return o.x + kBorder + kMargin; }
int innerY(const Overlay &o) { return o.y + kBorder + kMargin; }
int innerW(const Overlay &o) { return std::max(0, o.w - 2 * (kBorder + kMargin)); }
int innerH(const Overlay &o) { return std::max(0, o.h - 2 * (kBorder + kMargin)); }

// What the overlay shows of text[from, to): the text, or one '*' per character of a password.
std::string shown(const Overlay &o, int from, int to) {
    if (!o.password) return std::string(o.text + from, static_cast<size_t>(to - from));
    std::string stars;
    for (int i = from; i < to; i = STR_utf8NextEnd(o.text, i))
        stars += '*';
    return stars;
}

int widthOf(TXT_Face *face, const Overlay &o, int from, int to) {
    return TXT_textWidth(face, shown(o, from, to));
}

// Lines of the multi-line overlay: breaks at line ends and between words so that a line fits
// the width (a word wider than a line is cut between characters). [start, end) byte ranges;
// the line end itself belongs to no line.
std::vector<std::pair<int, int>> lines(TXT_Face *face, const Overlay &o) {
    std::vector<std::pair<int, int>> out;
    const int len = length(o), width = std::max(1, innerW(o));
    int start = 0;
    while (true) {
        int end = start, lastBlank = -1;
        while (end < len && o.text[end] != '\n') {
            const int next = STR_utf8NextEnd(o.text, end);
            if (widthOf(face, o, start, next) > width && end > start) break;
            if (o.text[end] == ' ') lastBlank = end;
            end = next;
        }
        if (end < len && o.text[end] != '\n' && lastBlank > start) end = lastBlank + 1; // wrap after the blank
        out.emplace_back(start, end);
        if (end >= len) break;
        start = o.text[end] == '\n' ? end + 1 : end;
        if (start >= len && o.text[end] == '\n') {
            out.emplace_back(start, start);
            break;
        }
    }
    return out;
}

int lineOf(const std::vector<std::pair<int, int>> &ls, int pos) {
    for (size_t i = 0; i < ls.size(); ++i)
        if (pos >= ls[i].first && (pos < ls[i].second || i + 1 == ls.size() || ls[i + 1].first > pos))
            return static_cast<int>(i);
    return static_cast<int>(ls.size()) - 1;
}

// The byte offset in [from, to) nearest to x pixels from the line's start.
int offsetAt(TXT_Face *face, const Overlay &o, int from, int to, int x) {
    int best = from;
    for (int i = from; i < to;) {
        const int next = STR_utf8NextEnd(o.text, i);
        const int left = widthOf(face, o, from, i), right = widthOf(face, o, from, next);
        if (x < (left + right) / 2) return i;
        best = next;
        i = next;
    }
    return best;
}

// Scrolls so that the caret shows.
void keepCaretVisible(Overlay &o, int index) {
    TXT_Face *face = faceOf(o);
    if (!face) return;
    if (index == kSingle) {
        const int cx = widthOf(face, o, 0, o.caret);
        if (cx < o.scrollX) o.scrollX = cx;
        if (cx - o.scrollX > innerW(o) - 1) o.scrollX = cx - innerW(o) + 1;
        if (o.scrollX < 0) o.scrollX = 0;
    } else {
        const auto ls = lines(face, o);
        const int line = lineOf(ls, o.caret), rows = std::max(1, innerH(o) / std::max(1, o.cell));
        if (line < o.firstLine) o.firstLine = line;
        if (line >= o.firstLine + rows) o.firstLine = line - rows + 1;
    }
}

// Caret to the line above (-1) or below (+1) at the nearest place.
void moveLine(Overlay &o, int step, bool extend) {
    TXT_Face *face = faceOf(o);
    if (!face) return;
    const auto ls = lines(face, o);
    const int line = lineOf(ls, o.caret), target = line + step;
    if (target < 0 || target >= static_cast<int>(ls.size())) return;
    const int x = widthOf(face, o, ls[line].first, o.caret);
    o.caret = offsetAt(face, o, ls[target].first, ls[target].second, x);
    if (!extend) o.anchor = o.caret;
}

// ---- Attaching, committing, posting ------------------------------------------------------------------

struct Posts {
    std::vector<Post> list;
    void message(int id, int message, int argument, int extra) {
        Post p{};
        p.kind = Post::Message;
        p.id = id, p.message = message, p.argument = argument, p.extra = extra;
        list.push_back(p);
    }
};

// A key the page acts on, by name, queued for the engine once the lock is released; action 1
// down, 2 up, 3 press.
void EDIT_forwardKey(Posts &posts, const char *name, int action, int modifiers) {
    Post p{};
    p.kind = Post::Key;
    p.action = action, p.modifiers = modifiers;
    STR_copy(p.name, name, sizeof p.name);
    posts.list.push_back(p);
}

void detach(Overlay &o) {
    o.id = -1;
}

// The overlay's text becomes the field's input: kept for the field, which takes it on the engine
// thread when it hears of it. Enter (13) confirms (214 with `extra`) and detaches the field; any
// other key tells that the input changed (215).
void commit(Overlay &o, int index, int key, int extra, Posts &posts) {
    if (o.id < 0) return;
    // The field's input limit, never inside a character.
    if (o.maxInput >= 1 && o.maxInput <= 255 && length(o) > o.maxInput) {
        o.text[STR_utf8FitLength(o.text, length(o), o.maxInput)] = 0;
        collapse(o, std::min(o.caret, length(o)));
        keepCaretVisible(o, index);
    }
    g.pendingId = o.id;
    std::memcpy(g.pending, o.text, sizeof g.pending);
    const int id = o.id;
    if (key == 13) {
        posts.message(id, 214, 0, extra);
        detach(o);
    } else {
        posts.message(id, 215, 0, 0);
    }
}

// Enter, Tab, Up and Down on one line, and the function keys hand the input to the field.
void handleKey(Overlay &o, int index, int key, int cls, Posts &posts) {
    if (key == 13 || key == 9 || (cls >= 17 && cls <= 22)) commit(o, index, 13, key == 13 ? 13 : cls, posts);
    else if ((cls == 1 || cls == 2) && index == kSingle) commit(o, index, 13, cls, posts);
}

void runPosts(const Posts &posts, const EDIT_Hooks &h) {
    for (const Post &p : posts.list) {
        if (p.kind == Post::Message) {
            if (h.postMessage) h.postMessage(p.id, p.message, p.argument, p.extra);
        } else if (h.postKeyName) {
            h.postKeyName(p.action, p.modifiers, p.name);
        }
    }
}

// The overlay that takes keys now: shown and focused; -1 none.
int keyOverlay() {
    if (!g.created || g.focused < 0 || !g.ov[g.focused].visible) return -1;
    return g.focused;
}

void place(Overlay &o, const SYS_EditField *f, int dx, int dy) {
    o.x = f->x - dx;
    o.y = f->y - dy;
    o.w = f->width;
    o.h = f->height;
    o.id = f->id;
    o.selectAll = f->selectAll != 0;
    o.maxInput = f->maxInput;
    o.password = f->password != 0;
    o.undoValid = false;
    o.scrollX = o.firstLine = 0;
    STR_copyUtf8(o.text, f->text, sizeof o.text);
    STR_copy(o.fieldText, o.text, sizeof o.fieldText);
    // The field's font: its size + 3 as cell height, bold and italic as its style says.
    if (f->font) {
        STR_copy(o.face, f->font->name, sizeof o.face);
        o.cell = f->font->size + 3;
        o.style = f->font->style & (TXT_BOLD | TXT_ITALIC);
    } else {
        o.face[0] = 0;
        o.cell = 16;
        o.style = 0;
    }
    collapse(o, length(o));
}

// One overlay, hidden and without a field, drawn over the host's window `parent`; 1 created,
// 0 without a window.
int EDIT_createField(Overlay &o, uintptr_t parent) {
    o = Overlay{};
    const int created = parent != 0 ? 1 : 0;
    if (created && QP_Settings.debug_level > 1) LOG_printInt(0, "EditField created: %d\n", created);
    return created;
}

// The single-line overlay gets the focus back with the next update or paint: its caret at the
// end, or all selected when the field asks for it.
void EDIT_rememberFocus(const Overlay &o, int index) {
    g.remembered = index;
    g.rememberedCaret = o.selectAll ? -1 : length(o);
}

// A key's release in a shown overlay: the function keys forward their release; Up, Down and the
// other keys of a class the page acts on hand the input to the field and go on to the page as a
// press. Left and Right stay in the overlay.
void EDIT_onKeyUp(Overlay &o, int index, const char *name, uint32_t modifiers, Posts &posts) {
    if (traceKeys(o)) LOG_printStr(0, "OnKeyUp(%s)\n", name);
    if (o.id < 0) return;
    const int cls = keyClass(name);
    if (functionKey(name)) {
        EDIT_forwardKey(posts, name, 2, static_cast<int>(modifiers));
    } else if (cls != 0 && cls != 3 && cls != 4) {
        handleKey(o, index, 0, cls, posts);
        EDIT_forwardKey(posts, name, 3, static_cast<int>(modifiers));
    }
}

// The platform layer's entries: the view's screen offset is added here.
int showHook(const SYS_EditField *field) {
    int32_t pos[2] = {0, 0};
    GW_getScreenPos(pos);
    return EDIT_show(field, pos[0], pos[1]);
}
int updateHook(const SYS_EditField *field) {
    return EDIT_setText(field);
}
constexpr SYS_EditFieldHooks kPlatformHooks = {showHook, updateHook, EDIT_hideFields};

} // namespace

// ---- Hooks and life cycle -----------------------------------------------------------------------------

void EDIT_setHooks(const EDIT_Hooks *hooks) {
    std::lock_guard<std::mutex> hold(g.lock);
    g.hooks = hooks ? *hooks : EDIT_Hooks{};
}

void EDIT_createFields(uintptr_t parent) {
    EDIT_destroyFields();
    int created = 1;
    {
        std::lock_guard<std::mutex> hold(g.lock);
        for (Overlay &o : g.ov)
            created &= EDIT_createField(o, parent);
        g.created = created != 0;
    }
    if (created) SYS_setEditFieldHooks(&kPlatformHooks);
}

void EDIT_destroyFields() {
    SYS_setEditFieldHooks(nullptr);
    std::lock_guard<std::mutex> hold(g.lock);
    const bool wasShown = g.ov[kSingle].visible || g.ov[kMulti].visible;
    for (Overlay &o : g.ov)
        o = Overlay{};
    g.created = false;
    g.focused = g.remembered = -1;
    g.selecting = false;
    g.pendingId = -1;
    std::memset(g.pending, 0, sizeof g.pending);
    if (wasShown) g.changed = g.dirty = true;
}

// ---- Placing and filling ----------------------------------------------------------------------------------

int EDIT_show(const SYS_EditField *field, int dx, int dy) {
    if (!field) return 0;
    std::lock_guard<std::mutex> hold(g.lock);
    if (!g.created) return 0;
    const int index = field->multiLine ? kMulti : kSingle;
    Overlay &o = g.ov[index];
    place(o, field, dx, dy);
    o.visible = true;
    g.pendingId = -1; // a new edit starts from the field's own text
    std::memset(g.pending, 0, sizeof g.pending);
    g.focused = index;
    g.selecting = false;
    if (index == kSingle) EDIT_rememberFocus(o, index);
    if (o.selectAll) o.anchor = 0;
    keepCaretVisible(o, index);
    g.changed = g.dirty = true;
    return 1;
}

int EDIT_setText(const SYS_EditField *field) {
    if (!field) return 0;
    std::lock_guard<std::mutex> hold(g.lock);
    if (!g.created) return 0;
    const int index = field->multiLine ? kMulti : kSingle;
    Overlay &o = g.ov[index];
    STR_copyUtf8(o.text, field->text, sizeof o.text);
    STR_copy(o.fieldText, o.text, sizeof o.fieldText);
    o.id = field->id;
    o.maxInput = field->maxInput;
    o.password = field->password != 0;
    collapse(o, length(o));
    keepCaretVisible(o, index);
    g.changed = g.dirty = true;
    return 1;
}

void EDIT_hideFields() {
    EDIT_Hooks hooks;
    {
        std::lock_guard<std::mutex> hold(g.lock);
        hooks = g.hooks;
        if (hooks.isStopping && hooks.isStopping()) return;
        for (Overlay &o : g.ov) {
            o.visible = false;
            detach(o);
            // Nothing typed stays behind in a hidden overlay.
            STR_wipe(o.text, sizeof o.text);
            std::memset(o.undo, 0, sizeof o.undo);
            o.undoValid = false;
        }
        g.focused = g.remembered = -1;
        g.selecting = false;
        g.changed = g.dirty = true;
    }
    if (hooks.fieldsHidden) hooks.fieldsHidden();
    if (QP_Settings.sip == 1 || QP_Settings.sip == 3) SYS_requestSip(2);
    if (hooks.requestFullRedraw) hooks.requestFullRedraw();
}

int EDIT_takeText(int id, char *out, int size) {
    if (!out || size < 1) return 0;
    std::lock_guard<std::mutex> hold(g.lock);
    if (g.pendingId < 0 || g.pendingId != id) return 0;
    STR_copyUtf8(out, g.pending, size);
    g.pendingId = -1;
    std::memset(g.pending, 0, sizeof g.pending);
    return 1;
}

const char *EDIT_keyName(int virtualKey) {
    if (virtualKey >= 112 && virtualKey <= 123) return kFunctionKeyNames[virtualKey - 112];
    for (const VirtualKeyName &k : kVirtualKeyNames)
        if (k.code == virtualKey) return k.name;
    return nullptr;
}

int EDIT_commitVisible() {
    Posts posts;
    EDIT_Hooks hooks;
    {
        std::lock_guard<std::mutex> hold(g.lock);
        if (!g.created) return 0;
        const int index = g.ov[kMulti].visible ? kMulti : g.ov[kSingle].visible ? kSingle : -1;
        if (index < 0) return 0;
        Overlay &o = g.ov[index];
        // An overlay whose text is still the field's has nothing to hand over.
        if (o.id < 0 || std::strcmp(o.text, o.fieldText) == 0) return 0;
        hooks = g.hooks;
        const int id = o.id;
        commit(o, index, 0, 0, posts); // the text is kept for the field and 215 posted
        posts.message(id, 214, 0, 0);
        detach(o);
    }
    runPosts(posts, hooks);
    EDIT_hideFields();
    return 1;
}

int EDIT_getVisible() {
    std::lock_guard<std::mutex> hold(g.lock);
    if (!g.created) return 0;
    if (g.ov[kSingle].visible) return 1;
    return g.ov[kMulti].visible ? 2 : 0;
}

// ---- Keys -------------------------------------------------------------------------------------------------

int EDIT_char(int action, int code, uint32_t modifiers) {
    Posts posts;
    EDIT_Hooks hooks;
    {
        std::lock_guard<std::mutex> hold(g.lock);
        const int index = keyOverlay();
        if (index < 0) return 0;
        hooks = g.hooks;
        if (!(action & 1)) return 1; // a character's release: nothing to do
        Overlay &o = g.ov[index];
        if (traceKeys(o)) LOG_printInt(0, "   OnChar(0x%x)\n", code);
        // CTRL with a letter is the letter's control character, as an edit control sees it.
        if ((modifiers & 2) && ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'))) code &= 0x1F;
        if (o.id < 0) return 1;
        handleKey(o, index, code, 0, posts);
        if (code == 27) {
            if (o.id >= 0) {
                posts.message(o.id, 255, 27, 0);
                detach(o);
            }
        } else if (code == 9) {
            EDIT_forwardKey(posts, "TAB", 3, 0);
        } else if (code != 13 && o.id >= 0) {
            bool edited = true;
            switch (code) {
            case 1: // select all
                o.anchor = 0, o.caret = length(o), edited = false;
                break;
            case 3: // copy
                if (!o.password && hasSelection(o)) HOST_setClipboard(selectedText(o).c_str());
                edited = false;
                break;
            case 24:                                                                 // cut
                if (o.password || !hasSelection(o)) break;
                HOST_setClipboard(selectedText(o).c_str());
                backspace(o);
                break;
            case 22: { // paste
                char clip[kTextSize * 4];
                if (HOST_getClipboard(clip, sizeof clip)) insert(o, clip, true);
                break;
            }
            case 26: undo(o); break;
            case 8: backspace(o); break;
            default:
                if (code >= 32 && code != 127) {
                    char utf8[8];
                    const int n = STR_utf8Encode(static_cast<uint32_t>(code), utf8);
                    utf8[n] = 0;
                    if (n > 0) insert(o, utf8, false);
                }
                break;
            }
            keepCaretVisible(o, index);
            if (edited) commit(o, index, code, 0, posts);
        }
        g.changed = g.dirty = true;
    }
    runPosts(posts, hooks);
    return 1;
}

int EDIT_key(int action, const char *name, uint32_t modifiers) {
    if (!name) return 0;
    int generated = 0; // the character a key also types, as an edit control gets it
    Posts posts;
    EDIT_Hooks hooks;
    bool input = false;
    {
        std::lock_guard<std::mutex> hold(g.lock);
        const int index = keyOverlay();
        if (index < 0) return 0;
        hooks = g.hooks;
        Overlay &o = g.ov[index];
        const bool shift = (modifiers & 1) != 0;
        const int fkey = functionKey(name);
        if (action & 1) { // key down: the edit control moves the caret first
            if (traceKeys(o)) LOG_printStr(0, "OnKeyDown(%s)\n", name);
            TXT_Face *face = faceOf(o);
            bool moved = true;
            if (std::strcmp(name, "LEFT") == 0 || (index == kSingle && std::strcmp(name, "UP") == 0)) {
                if (hasSelection(o) && !shift) collapse(o, std::min(o.caret, o.anchor));
                else o.caret = STR_utf8PrevStart(o.text, o.caret);
            } else if (std::strcmp(name, "RIGHT") == 0 || (index == kSingle && std::strcmp(name, "DOWN") == 0)) {
                if (hasSelection(o) && !shift) collapse(o, std::max(o.caret, o.anchor));
                else o.caret = STR_utf8NextEnd(o.text, o.caret);
            } else if (std::strcmp(name, "UP") == 0 || std::strcmp(name, "DOWN") == 0) {
                moveLine(o, name[0] == 'U' ? -1 : 1, shift);
            } else if (std::strcmp(name, "HOME") == 0 || std::strcmp(name, "END") == 0) {
                int to = name[0] == 'H' ? 0 : length(o);
                if (index == kMulti && face) {
                    const auto ls = lines(face, o);
                    const auto &l = ls[lineOf(ls, o.caret)];
                    to = name[0] == 'H' ? l.first : l.second;
                }
                o.caret = to;
            } else {
                moved = false;
                if (std::strcmp(name, "DELETE") == 0 || std::strcmp(name, "DEL") == 0) deleteForward(o);
            }
            if (moved && !shift) o.anchor = o.caret; // Shift keeps the selection's other end
            keepCaretVisible(o, index);
            if (o.id >= 0) {
                input = true;
                if (std::strcmp(name, "DELETE") == 0 || std::strcmp(name, "DEL") == 0) commit(o, index, 46, 0, posts);
                if (fkey) EDIT_forwardKey(posts, name, 1, static_cast<int>(modifiers));
            }
            static constexpr std::pair<const char *, int> kTyping[] = {
                {"ENTER", 13}, {"ESC", 27}, {"TAB", 9}, {"BACKSPACE", 8}};
            for (const auto &t : kTyping)
                if (std::strcmp(name, t.first) == 0) generated = t.second;
        }
        if (action & 2) EDIT_onKeyUp(o, index, name, modifiers, posts);
        g.changed = g.dirty = true;
    }
    if (input && hooks.userInput) hooks.userInput();
    runPosts(posts, hooks);
    // The typed character follows its key's down, as an edit control receives it.
    if (generated) EDIT_char(1, generated, modifiers & ~2u);
    return 1;
}

int EDIT_sendClipboardKey(int message, int key) {
    if (message != 256 || !EDIT_getVisible()) return 0;
    if (key == 'C') return EDIT_char(1, 3, 0);
    if (key == 'V') return EDIT_char(1, 22, 0);
    if (key == 'X') return EDIT_char(1, 24, 0);
    if (key == 'Z') return EDIT_char(1, 26, 0);
    return 0;
}

// ---- Pointer ------------------------------------------------------------------------------------------------

int EDIT_pointer(int kind, int x, int y) {
    std::lock_guard<std::mutex> hold(g.lock);
    if (!g.created) return 0;
    if (kind != 0) { // a move or release belongs to the overlay only while it selects
        if (!g.selecting || g.focused < 0) return 0;
        if (kind == 1) g.selecting = false;
    }
    int index = -1;
    if (kind == 0) {
        for (int i : {kSingle, kMulti}) {
            const Overlay &o = g.ov[i];
            if (o.visible && x >= o.x && x < o.x + o.w && y >= o.y && y < o.y + o.h) index = i;
        }
        if (index < 0) { // a press elsewhere: the page gets it, the overlay loses the focus
            if (g.focused >= 0 && (OEM_debugFlags() & kTraceKeys)) LOG_printStr(0, "OnKillfocus()\n", nullptr);
            g.focused = -1;
            return 0;
        }
        g.focused = index;
        g.remembered = -1; // a press places the caret itself
        g.selecting = true;
    } else {
        index = g.focused;
    }
    Overlay &o = g.ov[index];
    TXT_Face *face = faceOf(o);
    if (!face) return 1;
    int at;
    if (index == kSingle) {
        at = offsetAt(face, o, 0, length(o), x - innerX(o) + o.scrollX);
    } else {
        const auto ls = lines(face, o);
        const int row = std::clamp(o.firstLine + (y - innerY(o)) / std::max(1, o.cell), 0,
                                   static_cast<int>(ls.size()) - 1);
        at = offsetAt(face, o, ls[row].first, ls[row].second, x - innerX(o));
    }
    o.caret = at;
    if (kind == 0) o.anchor = at;
    keepCaretVisible(o, index);
    g.changed = g.dirty = true;
    return 1;
}

// ---- Drawing and focus ----------------------------------------------------------------------------------------

int EDIT_needsPaint() {
    std::lock_guard<std::mutex> hold(g.lock);
    return g.dirty || g.paintAgain ? 1 : 0;
}

int EDIT_takeChanged() {
    std::lock_guard<std::mutex> hold(g.lock);
    return std::exchange(g.changed, false) ? 1 : 0;
}

namespace {

void fill(const TXT_Pixels &px, int x, int y, int w, int h, uint32_t colour) {
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(px.width, x + w), y1 = std::min(px.height, y + h);
    for (int row = y0; row < y1; ++row) {
        uint32_t *line = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(px.pixels) +
                                                      static_cast<size_t>(row) * static_cast<size_t>(px.stride));
        std::fill(line + x0, line + std::max(x0, x1), colour);
    }
}

// One line of text from `from` to `to` at (x, y), the part inside the selection highlighted.
void drawLine(const TXT_Pixels &px, const TXT_Rect &clip, TXT_Face *face, const Overlay &o, int from, int to,
              int x, int y, bool focused) {
    int selFrom, selTo;
    selection(o, &selFrom, &selTo);
    if (!focused) selFrom = selTo = 0; // an overlay without the focus shows no selection
    const int cuts[4] = {from, std::clamp(selFrom, from, to), std::clamp(selTo, from, to), to};
    for (int part = 0; part < 3; ++part) {
        if (cuts[part] >= cuts[part + 1]) continue;
        const std::string text = shown(o, cuts[part], cuts[part + 1]);
        const int left = x + widthOf(face, o, from, cuts[part]);
        const TXT_Rect box{left, y, TXT_textWidth(face, text) + 1, o.cell};
        const bool selected = part == 1;
        TXT_drawLine(&px, &clip, face, text, box, 0, selected ? kHighlightInk : kInk, selected ? &kHighlight : nullptr);
    }
}

void paintOverlay(const TXT_Pixels &px, int index, const Overlay &o, bool focused) {
    fill(px, o.x, o.y, o.w, o.h, kFrame);
    fill(px, o.x + kBorder, o.y + kBorder, o.w - 2 * kBorder, o.h - 2 * kBorder, kWindow);
    TXT_Face *face = faceOf(o);
    if (!face) return;
    const TXT_Rect clip{innerX(o), innerY(o), innerW(o), innerH(o)};
    int caretX, caretY;
    if (index == kSingle) {
        const int x = innerX(o) - o.scrollX;
        drawLine(px, clip, face, o, 0, length(o), x, innerY(o), focused);
        caretX = x + widthOf(face, o, 0, o.caret);
        caretY = innerY(o);
    } else {
        const auto ls = lines(face, o);
        for (size_t i = static_cast<size_t>(o.firstLine); i < ls.size(); ++i) {
            const int y = innerY(o) + static_cast<int>(i - static_cast<size_t>(o.firstLine)) * o.cell;
            if (y >= innerY(o) + innerH(o)) break;
            drawLine(px, clip, face, o, ls[i].first, ls[i].second, innerX(o), y, focused);
        }
        const int line = lineOf(ls, o.caret);
        caretX = innerX(o) + widthOf(face, o, ls[line].first, o.caret);
        caretY = innerY(o) + (line - o.firstLine) * o.cell;
    }
    if (!focused) return;
    // The caret: one pixel wide, clipped to the text area.
    const int top = std::max(caretY, clip.y), bottom = std::min(caretY + o.cell, clip.y + clip.h);
    if (caretX >= clip.x && caretX < clip.x + clip.w && bottom > top) fill(px, caretX, top, 1, bottom - top, kInk);
}

} // namespace

void EDIT_paint(QPL_Surface *surface) {
    if (!surface || !surface->pixels || surface->width <= 0 || surface->height <= 0) return;
    std::lock_guard<std::mutex> hold(g.lock);
    g.paintAgain = g.dirty = false;
    if (!g.created) return;
    const TXT_Pixels px{surface->pixels, surface->width, surface->height, surface->stride};
    for (int i : {kSingle, kMulti})
        if (g.ov[i].visible) paintOverlay(px, i, g.ov[i], g.focused == i);
}

void EDIT_redrawVisible() {
    std::lock_guard<std::mutex> hold(g.lock);
    if (g.created && (g.ov[kSingle].visible || g.ov[kMulti].visible)) g.paintAgain = true;
}

void EDIT_restoreFocus() {
    std::lock_guard<std::mutex> hold(g.lock);
    if (g.remembered < 0 || !g.created) return;
    const int index = g.remembered;
    g.remembered = -1;
    Overlay &o = g.ov[index];
    if (!o.visible) return;
    g.focused = index;
    if (g.rememberedCaret < 0) {
        o.anchor = 0;
        o.caret = length(o);
    } else {
        collapse(o, g.rememberedCaret);
    }
    keepCaretVisible(o, index);
    g.changed = g.dirty = true;
}
