// Action lists and the action executor.
#include "engine/action_exec.h"

#include "comm/http.h"
#include "comm/http_curl.h"
#include "comm/item_lists.h"
#include "engine/conditions.h"
#include "engine/engine_flags.h"
#include "engine/focus.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "engine/painter_lists.h"
#include "engine/pointer.h"
#include "engine/urls.h"
#include "engine/value_ops.h"
#include "engine/dialog_views.h"
#include "engine/view_manager.h"
#include "foundation/log.h"
#include "foundation/platform_files.h"
#include "foundation/platform_sound.h"
#include "foundation/platform_system.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "graphics/primitives.h"
#include "painters/event_painter.h"
#include "values/containers.h"
#include "values/input_validation.h"
#include "values/persistent.h"
#include "values/placeholders.h"
#include "values/process_points.h"
#include "values/value_kinds.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

char g_result[ACT_RESULT_SIZE]; // the executor's shared result buffer
std::atomic<int> g_eventAction{0};
std::atomic<uint32_t> g_executed{0}; // records executed so far
ACT_TextInputFn g_textInput = nullptr;     // the text-field painter's input of types 3 and 4

int debugLevel() {
    return QP_Settings.debug_level & 0xFF;
}

// Log lines about bad actions: the object's first 20 repaints only, so a broken page does not
// flood the log.
bool fewRepaints(const OB_Object *ob) {
    return !ob || OB_repaintCount(ob) < 20;
}

const char *valueOf(const SRC_Operand &op) {
    return op.kind == SRC_KIND_COLOR || op.kind == SRC_KIND_FONT ? nullptr : SRC_getValue(op.text, op.kind);
}

const char *extraValue(const ACT_Record *r, int i) {
    return r->extra && i < r->extraCount ? valueOf(r->extra[i]) : nullptr;
}

const char *textOf(const SRC_Operand &op) {
    return op.kind == SRC_KIND_COLOR || op.kind == SRC_KIND_FONT || !op.text ? "" : op.text;
}

int readInt(const char *s) {
    return s ? std::atoi(s) : 0;
}

bool isWhole(double d) {
    return std::isfinite(d) && std::fabs(d) < 2147483648.0 && d == std::trunc(d);
}

void dumpForError(const ACT_Record *r, int event) {
    if (debugLevel() < 3) ACT_logAction(r, event);
}

const char *typeName(int type) {
    switch (type) {
    case ACT_WRITE: return "WRITE";
    case ACT_DOWNLOADSOURCE: return "DOWNLOADSOURCE";
    case ACT_INCREMENT: return "INCREMENT";
    case ACT_APPEND: return "APPEND";
    case ACT_REMOVE: return "REMOVE";
    case ACT_REMOVE_LINE: return "REMOVE LINE";
    case ACT_TOGGLE: return "TOGGLE";
    case ACT_OPERATION: return "OPERATION_TO_DEST";
    case ACT_INHERIT_FORMAT: return "INHERIT FORMAT";
    case ACT_DO_SLEEP: return "DO_SLEEP";
    case ACT_DRAW_FUNCTION: return "CALL_DRAW_FUNCTION";
    default: return nullptr;
    }
}

// ---- Types ------------------------------------------------------------------------------------------

void doWrite(ACT_Record *r) {
    if (!r->src.kind || !r->dst.kind) return;
    if (r->src.kind == SRC_KIND_FILE) {
        SRC_loadFile(r->dst.text, r->dst.kind, r->src.text);
        return;
    }
    // A copy: the source may be the destination's own live text.
    const char *v = valueOf(r->src);
    std::string value = v ? v : "";
    if (r->dst.kind == SRC_KIND_TEQINDEX) {
        const char *e0 = extraValue(r, 0);
        if (e0) {
            const char *dir = STR_startsWith("S:", e0) ? e0 + 2 : e0;
            if (*dir == 'U' || *dir == 'D' || *dir == 'L' || *dir == 'R') DR_setDirection(dir);
        }
    }
    DST_setValue(value.c_str(), r->dst.text, r->dst.kind);
}

void doIncrement(ACT_Record *r, char *result) {
    if (!r->src.kind || !r->dst.kind) return;
    const char *s = valueOf(r->src);
    if (!s) return;
    double a = 0, b = 0;
    std::sscanf(s, "%lf", &a);
    if (SRC_readValue(result, r->dst.text, r->dst.kind)) std::sscanf(result, "%lf", &b);
    char out[ACT_RESULT_SIZE];
    if (isWhole(a) && isWhole(b)) {
        std::snprintf(out, sizeof out, "%d", static_cast<int>(a) + static_cast<int>(b));
        // Two integer parts may still overflow 32 bits together.
        if (std::fabs(a + b) >= 2147483648.0) std::snprintf(out, sizeof out, "%.0f", a + b);
    } else {
        std::snprintf(out, sizeof out, "%G", a + b);
        FMT_trimExponent(out);
    }
    DST_setValue(out, r->dst.text, r->dst.kind);
}

// Appends what of s (sLen bytes) fits to the text in dst, a buffer of cap bytes, without
// splitting a UTF-8 sequence. False when no room is left (dst unchanged).
bool appendFitting(char *dst, int32_t cap, const char *s, size_t sLen) {
    size_t vLen = std::strlen(dst);
    long take = static_cast<long>(sLen);
    if (static_cast<long>(sLen + vLen) >= cap) take = static_cast<long>(cap) - static_cast<long>(vLen) - 1;
    if (take < 1) return false;
    take = STR_utf8FitLength(s, static_cast<int>(sLen), static_cast<int>(take));
    std::memmove(dst + vLen, s, static_cast<size_t>(take));
    dst[vLen + static_cast<size_t>(take)] = 0;
    return true;
}

void doAppend(ACT_Record *r, char *result) {
    const char *s = valueOf(r->src);
    if (!s || !*s) return;
    int32_t cap = SRC_capacity(r->dst.text, r->dst.kind);
    size_t sLen = std::strlen(s);
    bool container = SRC_isContainerKind(r->dst.kind);
    if (container) {
        char *live = const_cast<char *>(SRC_getValue(r->dst.text, r->dst.kind));
        if (live) {
            if (appendFitting(live, cap, s, sLen) && STR_startsWith("QP_PERCO_", r->dst.text))
                PCO_markDirty();
            return;
        }
    }
    if (!SRC_readValue(result, r->dst.text, r->dst.kind)) return;
    if (cap > ACT_RESULT_SIZE) cap = ACT_RESULT_SIZE;
    if (!appendFitting(result, cap, s, sLen)) return;
    DST_setValue(result, r->dst.text, r->dst.kind);
}

void doRemove(ACT_Record *r, char *result) {
    const char *s = valueOf(r->src);
    if (!s || !*s) return;
    std::string pattern = s;
    if (!SRC_readValue(result, r->dst.text, r->dst.kind)) return;
    for (char *hit = std::strstr(result, pattern.c_str()); hit; hit = std::strstr(result, pattern.c_str()))
        std::memmove(hit, hit + pattern.size(), std::strlen(hit + pattern.size()) + 1);
    DST_setValue(result, r->dst.text, r->dst.kind);
}

void doToggle(const OB_Object *ob, ACT_Record *r, int event) {
    const char *v = valueOf(r->src);
    if (!v) {
        LOG_printStr(1, "Toggle action failed!\n Src: \"%s\"\n", textOf(r->src));
        if (fewRepaints(ob)) dumpForError(r, event);
        return;
    }
    const char *out;
    if (r->extraCount == 2 && r->extra) {
        const char *first = textOf(r->extra[0]), *second = textOf(r->extra[1]);
        out = std::strcmp(v, first) == 0 ? second : first;
    } else {
        out = std::atoi(v) != 0 ? "0" : "1";
    }
    DST_setValue(out, r->src.text, r->src.kind);
}

void dumpThunk(void *data) {
    auto *p = static_cast<std::pair<const ACT_Record *, int> *>(data);
    ACT_logAction(p->first, p->second);
}

void doOperation(OB_Object *ob, ACT_Record *r, char *result, int event) {
    if (!r->src.kind || !r->dst.kind) return;
    std::vector<std::string> values;
    std::vector<const char *> extra;
    for (int i = 0; i < r->extraCount; ++i) {
        const char *v = extraValue(r, i);
        values.emplace_back(v ? v : "");
        extra.push_back(v ? values.back().c_str() : nullptr);
    }
    // Pointers into values stay valid: no push after this point.
    for (int i = 0; i < r->extraCount; ++i)
        if (extra[static_cast<size_t>(i)]) extra[static_cast<size_t>(i)] = values[static_cast<size_t>(i)].c_str();
    const char *op = valueOf(r->src);
    std::string opText = op ? op : "";
    const char *dst = SRC_getValue(r->dst.text, r->dst.kind);
    std::string dstText = dst ? dst : "";
    std::pair<const ACT_Record *, int> dumpData{r, event};
    VOP_Call call{};
    call.op = op ? opText.c_str() : nullptr;
    call.extra = extra.data();
    call.extraCount = r->extraCount;
    call.dstValue = dst ? dstText.c_str() : nullptr;
    call.bIsDestination = r->extraCount >= 2 && r->extra && SRC_sameOperand(&r->extra[1], &r->dst);
    call.repaintCount = ob ? OB_repaintCount(ob) : 0;
    for (int i = 0; i < r->extraCount && i < 32; ++i)
        if (SRC_isPasswordKind(r->extra[i].kind)) call.secretMask |= 1u << i;
    call.dump = dumpThunk;
    call.dumpData = &dumpData;
    if (VOP_operate(&call, result)) DST_setValue(result, r->dst.text, r->dst.kind);
}

void doWriteFile(ACT_Record *r, const char *mode) {
    if (r->dst.kind != SRC_KIND_FILE) return;
    const char *path = PH_resolveAll(textOf(r->dst));
    if (!path) path = textOf(r->dst);
    // A page (content from a controller) writes only inside the storage folder: no absolute
    // name, no "..", no link that leads out of it.
    char folder[SYS_PATH_SIZE], full[SYS_PATH_SIZE];
    SYS_makeAbsPath(folder, QP_Settings.storage_path[0] ? QP_Settings.storage_path : "./");
    FILE *f = SYS_joinConfined(full, sizeof full, folder, path) ? SYS_fopenInside(folder, full, mode) : nullptr;
    if (!f) {
        LOG_printStr(0, "Write file refused or failed: %s\n", path);
        return;
    }
    if (const char *v = valueOf(r->src)) std::fwrite(v, 1, std::strlen(v), f);
    std::fclose(f);
}

// A page-requested sleep is capped and taken in short steps, so that a close of the engine is
// not held up by it.
void doSleep(ACT_Record *r) {
    const char *v = valueOf(r->src);
    if (!v) return;
    int n = std::atoi(v);
    if (debugLevel() > 1) LOG_printInt(1, "DO_SLEEP %d ms\n", n);
    if (n <= 0) return;
    ILR_addDelay(unsigned(n)); // item-list servers that take delays hear of it with the next write
    if (n > ACT_SLEEP_MAX_MS) {
        LOG_printInt(1, "DO_SLEEP cut to %d ms\n", ACT_SLEEP_MAX_MS);
        n = ACT_SLEEP_MAX_MS;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(n);
    while (std::chrono::steady_clock::now() < end && !ENG_hasFlag(ENG_FLAG_STOP))
        std::this_thread::sleep_until(std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
}

void doInheritFormat(ACT_Record *r) {
    if (!r->src.kind) return;
    unsigned mask = 15;
    if (r->extra && r->extraCount >= 1) {
        const char *t = textOf(r->extra[0]);
        mask = STR_startsWith("0x", t) ? static_cast<unsigned>(std::strtoul(t + 2, nullptr, 16))
                                       : static_cast<unsigned>(std::atoi(t));
    }
    VAL_copyFormatToContainer(&r->src, &r->dst, static_cast<int>(mask & 0xFF));
}

} // namespace

// ---- Executor --------------------------------------------------------------------------------------------

int ACT_execute(OB_Object *ob, ACT_List *list, ACT_Record *r, int32_t *counter, char *result, int event) {
    int32_t local = 0;
    if (!counter) counter = &local;
    if (!result) result = g_result;
    if (!r) return *counter;
    g_executed.fetch_add(1, std::memory_order_relaxed);
    if (debugLevel() >= 3) ACT_logAction(r, event);
    switch (r->type) {
    case ACT_WRITE: doWrite(r); ++*counter; break;
    case ACT_DOWNLOADSOURCE:
        if (debugLevel() > 1) LOG_printStr(1, "DOWNLOADSOURCE\n", nullptr);
        if (r->extraCount > 0) {
            const char *e0 = extraValue(r, 0);
            if (e0 && *e0) {
                LOG_error(0, "Action DOWNLOADSOURCE with service [%s] is not supported!\n", e0);
                if (const char *e1 = extraValue(r, 1)) LOG_error(0, " Destination path [%s]\n", e1);
            }
        } else if (r->dst.kind) {
            if (SRC_readValue(result, r->dst.text, r->dst.kind)) WI_uploadChosenFile(result);
        } else {
            WI_uploadChosenFile(nullptr);
        }
        ++*counter;
        break;
    case ACT_BEEP: SND_playMarked("beep.wav"); break;
    case ACT_INCREMENT: doIncrement(r, result); ++*counter; break;
    case ACT_APPEND: doAppend(r, result); ++*counter; break;
    case ACT_REMOVE: doRemove(r, result); ++*counter; break;
    case ACT_REMOVE_LINE: {
        const char *v = valueOf(r->src);
        int n = -1;
        if (v && std::sscanf(v, "%d", &n) == 1) {
            char *live = const_cast<char *>(SRC_getValue(r->dst.text, r->dst.kind));
            if (live) ACT_removeLine(live, n);
        }
        ++*counter;
        break;
    }
    case ACT_TOGGLE: doToggle(ob, r, event); ++*counter; break;
    case ACT_OPERATION: doOperation(ob, r, result, event); ++*counter; break;
    case ACT_WRITE_FILE: doWriteFile(r, "wb"); break;
    case ACT_APPEND_FILE: doWriteFile(r, "ab"); break;
    case ACT_CHOOSE_FILE:
    case ACT_CHOOSE_FOLDER:
        if (r->dst.kind == SRC_KIND_CO || r->dst.kind == SRC_KIND_PPO) {
            char path[SYS_PATH_SIZE] = "";
            const char *title = r->src.kind ? valueOf(r->src) : nullptr;
            int ok = r->type == ACT_CHOOSE_FILE ? SYS_openFileDialog(path, nullptr) : SYS_browseFolder(path, title);
            if (ok) DST_setValue(path, r->dst.text, r->dst.kind);
        }
        break;
    case ACT_COUNTED_27:
    case ACT_COUNTED_41: ++*counter; break;
    case ACT_GEOMETRY_X:
    case ACT_GEOMETRY_Y:
    case ACT_GEOMETRY_W:
    case ACT_GEOMETRY_H:
        if (r->dst.kind && list) {
            int v = r->type == ACT_GEOMETRY_X   ? list->x
                    : r->type == ACT_GEOMETRY_Y ? list->y
                    : r->type == ACT_GEOMETRY_W ? list->width
                                                : list->height;
            char out[16];
            std::snprintf(out, sizeof out, "%d", v);
            DST_setValue(out, r->dst.text, r->dst.kind);
        }
        break;
    case ACT_INHERIT_FORMAT: doInheritFormat(r); ++*counter; break;
    case ACT_DO_SLEEP: doSleep(r); ++*counter; break;
    case ACT_FOCUS_HERE:
        if (ob) OB_focusAt(ob->x, ob->y);
        ++*counter;
        break;
    case ACT_CLICK_HERE:
        if (ob) MH_click(ob->x, ob->y);
        ++*counter;
        break;
    case ACT_CLOSE_MSGBOX:
        ERR_clear();
        VM_cancelDialog();
        ++*counter;
        break;
    case ACT_DRAW_FUNCTION:
        if (fewRepaints(ob)) {
            LOG_printStr(1, "Error: Unexpected action (CALL_DRAW_FUNCTION) for event %s\n", ACT_eventName(event));
            dumpForError(r, event);
        }
        break;
    case ACT_WRITE_NAME:
        if (r->src.kind >= SRC_KIND_PPO && r->src.kind <= SRC_KIND_PWCO &&
            (SRC_isProcessValueKind(r->dst.kind) || SRC_isContainerKind(r->dst.kind))) {
            if (DST_setValue(textOf(r->src), r->dst.text, r->dst.kind) > 0) ++*counter;
        }
        break;
    // Nothing here: data records, event blocks, the long press, text input and the navigation
    // link are read by the walkers and the painters; loops never reach the executor.
    case ACT_UNUSED_0:
    case ACT_TEXT_INPUT_A:
    case ACT_TEXT_INPUT_B:
    case ACT_BLOCK_A:
    case ACT_BLOCK_B:
    case ACT_UNUSED_25:
    case ACT_UNUSED_36:
    case ACT_UNUSED_39:
    case ACT_LONG_PRESS:
    case ACT_NAV_LINK:
    case ACT_UNUSED_48:
    case ACT_LOOP_BEGIN:
    case ACT_LOOP_END:
    case ACT_DRAG:
    case ACT_MOTION:
    case ACT_SWIPE: break;
    default:
        if (fewRepaints(ob)) {
            dumpForError(r, event);
            LOG_printInt(1, "Error: Unknown action type: %d\n", r->type);
        }
        break;
    }
    return *counter;
}

// ---- Conditions around one record ---------------------------------------------------------------------

int ACT_runIfTrue(OB_Object *ob, ACT_List *list, ACT_Record *r, int32_t *counter, int event, int resolve) {
    int32_t critical = 0;
    if (!OB_evalConditionEx(&r->cond, &critical, resolve)) return 0;
    g_result[0] = 0;
    // Range errors of written values are only logged while an action runs.
    VAL_setErrorBoxMode(0);
    int n = ACT_execute(ob, list, r, counter, g_result, event);
    VAL_setErrorBoxMode(1);
    return n;
}

int ACT_runOne(ACT_Record *r, int event, OB_Object *ob, ACT_List *list, int resolve) {
    if (!r || r->event == NO_EVENT) return 0;
    int32_t counter = 0;
    return ACT_runIfTrue(ob, list, r, &counter, event, resolve);
}

int ACT_runChecked(OB_Object *ob, ACT_List *list, ACT_Record *r, int32_t *counter) {
    if (!OB_evalCondition(&r->cond)) return 0;
    g_result[0] = 0;
    g_eventAction.store(1);
    int n = ACT_execute(ob, list, r, counter, g_result, r->event);
    g_eventAction.store(0);
    return n;
}

uint32_t ACT_executedCount() {
    return g_executed.load(std::memory_order_relaxed);
}

int ACT_isEventActionRunning() {
    return g_eventAction.load();
}

void ACT_setTextInputHandler(ACT_TextInputFn handler) {
    g_textInput = handler;
}

// ---- Loops ----------------------------------------------------------------------------------------------

namespace {

// Walks a loop body again and again while the loop container stays below end. A body that
// never moves the container would run for ever: the loop stops when the value stays the same
// for ACT_LOOP_STALL_PASSES passes in a row, or after ACT_LOOP_MAX_PASSES passes.
template <typename Walk> void runLoop(ACT_Record *loop, int end, Walk walkBody) {
    const char *name = loop->src.text;
    std::string last;
    int stalled = 0;
    for (int pass = 0;; ++pass) {
        const char *v = CO_getValue(name);
        if (!v || std::atoi(v) >= end) return;
        if (pass > 0 && last == v) {
            if (++stalled >= ACT_LOOP_STALL_PASSES) {
                LOG_printStr(1, "Loop of \"%s\" stopped: its container does not change\n", name);
                return;
            }
        } else {
            stalled = 0;
        }
        if (pass >= ACT_LOOP_MAX_PASSES) {
            LOG_printStr(1, "Loop of \"%s\" stopped after too many passes\n", name);
            return;
        }
        last = v;
        walkBody();
    }
}

// Type 53: returns the records consumed by the block (the 53, its body and the closing 54).
template <typename WalkFn>
int walkLoopBlock(ACT_Record *r, int event, int run, uint16_t remaining, WalkFn walk) {
    int start = 0, end = 0;
    bool loops = false;
    if (run && r->event == event && r->src.kind == SRC_KIND_CO && r->extraCount >= 2 && r->extra &&
        OB_evalCondition(&r->cond) && CO_getValue(r->src.text)) {
        const char *e0 = extraValue(r, 0), *e1 = extraValue(r, 1);
        start = readInt(e0);
        end = readInt(e1);
        char text[16];
        std::snprintf(text, sizeof text, "%d", start);
        CO_writeValue(r->src.text, text);
        loops = start < end;
    }
    // The body's length: a walk with run cleared only skips records.
    int bodyLen = walk(r + 1, static_cast<uint16_t>(remaining - 1), 0, nullptr);
    if (loops) runLoop(r, end, [&] { walk(r + 1, static_cast<uint16_t>(bodyLen), 1, r); });
    int consumed = 1 + bodyLen;
    if (consumed < remaining) ++consumed; // the closing 54
    return consumed;
}

// Runs a record through runOne(record, resolve). Inside a loop body it runs a copy whose names
// are resolved for this pass, so the list keeps its placeholders for the next one.
template <typename RunFn> void runInPass(ACT_Record *r, ACT_Record *loop, RunFn runOne) {
    if (loop) {
        ACT_Record copy = *r;
        ACT_resolveNames(&copy);
        runOne(&copy, 1);
    } else {
        runOne(r, 0);
    }
}

// The walk both action walks share: n records from first, a loop block (53 to 54) repeating its
// body, a 54 ending the walk. With run set, each record of `event` that is not a data record goes
// to visit(r). walk(first, n, run, loop) is the caller's own walk, for loop bodies. Returns the
// records consumed.
template <typename WalkFn, typename VisitFn>
int walkRecords(int event, ACT_Record *first, int n, int run, WalkFn walk, VisitFn visit) {
    uint16_t total = static_cast<uint16_t>(n);
    uint16_t c = 0;
    while (c < total) {
        ACT_Record *r = first + c;
        if (r->type == ACT_LOOP_BEGIN) {
            int consumed = walkLoopBlock(r, event, run, static_cast<uint16_t>(total - c), walk);
            c = static_cast<uint16_t>(c + consumed);
            continue;
        }
        if (r->type == ACT_LOOP_END) return c;
        if (run && r->event == event && !ACT_isDataRecord(r->type)) visit(r);
        ++c;
    }
    return c;
}

} // namespace

int OB_walkActions(OB_Object *ob, ACT_List *list, int event, ACT_Record *first, int n, int run,
                   ACT_Record *loop) {
    auto walk = [&](ACT_Record *f, uint16_t k, int rn, ACT_Record *lp) {
        return OB_walkActions(ob, list, event, f, k, rn, lp);
    };
    return walkRecords(event, first, n, run, walk, [&](ACT_Record *r) {
        if (r->type == ACT_TEXT_INPUT_A || r->type == ACT_TEXT_INPUT_B) {
            if (!loop && ob && g_textInput) {
                g_executed.fetch_add(1, std::memory_order_relaxed);
                g_textInput(ob, r, event);
            }
            return;
        }
        runInPass(r, loop, [&](ACT_Record *x, int resolve) { ACT_runOne(x, event, ob, list, resolve); });
    });
}

int ACT_walkEventList(OB_Object *ob, ACT_List *list, int event, void *eventData, ACT_Record *first, int n, int run,
                      int32_t *counter, ACT_Record *loop) {
    auto walk = [&](ACT_Record *f, uint16_t k, int rn, ACT_Record *lp) {
        return ACT_walkEventList(ob, list, event, eventData, f, k, rn, counter, lp);
    };
    return walkRecords(event, first, n, run, walk, [&](ACT_Record *r) {
        if (r->type == ACT_DRAG) {
            if (!loop && event == MOUSE_DOWN && ob && OB_evalCondition(&r->cond)) {
                const int first = readInt(extraValue(r, 2)) & 1;
                if (VM_sendMessage231(ob->id, r, first, static_cast<MH_DragRecord *>(eventData)) != 0) ++*counter;
            }
            return;
        }
        runInPass(r, loop, [&](ACT_Record *x, int) { ACT_runChecked(ob, list, x, counter); });
    });
}

// ---- Entry points of the painters ---------------------------------------------------------------------

namespace {

// A blocking record whose condition holds, or cannot be read, blocks the whole list.
bool blockedByRecord(const ACT_List *list) {
    for (int i = 0; list->actions && i < list->actionCount; ++i) {
        const ACT_Record &r = list->actions[i];
        if (r.type != ACT_BLOCK_A && r.type != ACT_BLOCK_B) continue;
        int32_t critical = 0;
        if (OB_evalConditionEx(&r.cond, &critical, 0) || critical) return true;
    }
    return false;
}

} // namespace

int ACT_isEventBlocked(OB_Object *ob, ACT_List *list) {
    if (ob && !OB_inCurrentLayer(ob->id) && !(EventP_isEventObject(ob) && VM_dialogKeepsSize()))
        return 1;
    if (!list) return 0;
    if (RP_isDisabled(list)) return 1;
    return blockedByRecord(list) ? 1 : 0;
}

int OB_runActions(OB_Object *ob, ACT_List *list, int event) {
    if (!PPO_valuesValid()) return 0;
    if (!list || ACT_isEventBlocked(ob, list)) return 1;
    return OB_walkActions(ob, list, event, list->actions, list->actionCount, 1, nullptr);
}

int OB_runEventActions(OB_Object *ob, ACT_List *list, int event, void *eventData) {
    if (!list || ACT_isEventBlocked(nullptr, list)) return 0;
    int32_t counter = 0;
    ACT_walkEventList(ob, list, event, eventData, list->actions, list->actionCount, 1, &counter, nullptr);
    return counter;
}

void OB_runLeaveEditActions(OB_Object *ob) {
    ACT_List *list = OB_listOf(ob);
    if (!list || !list->actions) return;
    for (int i = 0; i < list->actionCount; ++i) {
        if (list->actions[i].event == LEAVE_EDIT_MODE) {
            OB_runEventActions(ob, list, LEAVE_EDIT_MODE, nullptr);
            return;
        }
    }
}

int OB_hasActiveMouseAction(ACT_List *list, int flag, int32_t *longPress) {
    int32_t scratch = 0;
    if (!longPress) longPress = &scratch;
    if (!list || !list->actions || list->actionCount == 0) return 0;
    if (RP_isDisabled(list)) return 0;
    if (blockedByRecord(list)) return 0;
    for (int i = 0; i < list->actionCount; ++i) {
        const ACT_Record &r = list->actions[i];
        bool mouse = r.event == MOUSE_DOWN || r.event == MOUSE_UP;
        if (mouse && r.type == ACT_LONG_PRESS) {
            if (flag == 0 && OB_evalCondition(&r.cond)) *longPress = 1;
            continue;
        }
        bool counts = false;
        if (mouse) {
            counts = !ACT_isDataRecord(r.type) && r.type != ACT_LONG_PRESS;
        } else if (r.event == NO_EVENT) {
            counts = r.type == ACT_SELECT_ROW_NUMBER || r.type == ACT_SELECT_ROW_TEXT || r.type == ACT_SELECT_CELL;
        }
        if (counts && OB_evalCondition(&r.cond)) {
            *longPress = 0;
            return 1;
        }
    }
    if (*longPress == 1) {
        MH_setLongPressMarker(1);
        return 1;
    }
    return 0;
}

// ---- Names in loops ---------------------------------------------------------------------------------------

const char *ACT_resolveText(const char *text, int32_t kind) {
    if (!text) return nullptr;
    if (kind == SRC_KIND_PPO && (std::strstr(text, "@CO") || std::strstr(text, "#CO"))) {
        const char *resolved = PH_resolve(text);
        if (!resolved) return nullptr;
        if (!PPO_find(resolved)) {
            LOG_printStr(1, "MP: Add PPO \"%s\"\n", resolved);
            PPO_add(resolved, nullptr);
        }
        ProcessPoint *p = PPO_find(resolved);
        return p ? p->name : resolved;
    }
    if (kind == SRC_KIND_LANG && std::strstr(text, "@PPO") && std::strstr(text, "#CO")) {
        const char *resolved = PH_resolve(text);
        if (!resolved) return nullptr;
        // Every process value named by a placeholder in the result is registered.
        for (const char *p = resolved; *p; ++p) {
            if (*p != '@' && *p != '#') continue;
            const char *name = nullptr;
            if (STR_startsWith("PPOFF_", p + 1)) name = p + 7;
            else if (STR_startsWith("PPO_", p + 1)) name = p + 5;
            if (!name) continue;
            const char *close = PH_findClose(name, *p);
            if (!close) continue;
            std::string n(name, static_cast<size_t>(close - name));
            if (!PPO_find(n.c_str())) {
                LOG_printStr(1, "MP: Add PPO \"%s\"\n", n.c_str());
                PPO_add(n.c_str(), nullptr);
            }
            p = close;
        }
        return resolved;
    }
    return nullptr;
}

void ACT_resolveNames(ACT_Record *copy) {
    if (!copy) return;
    if (const char *s = ACT_resolveText(copy->src.text, copy->src.kind)) copy->src.text = s;
    switch (copy->type) {
    case ACT_INCREMENT:
    case ACT_APPEND:
    case ACT_REMOVE:
    case ACT_REMOVE_LINE:
        if (const char *d = ACT_resolveText(copy->dst.text, copy->dst.kind)) copy->dst.text = d;
        break;
    default: break;
    }
}

// ---- Removing a line --------------------------------------------------------------------------------------

int ACT_removeLine(char *text, int n) {
    if (!text || !*text) return 0;
    char *out = text;
    const char *in = text;
    int number = 0, dropped = 0;
    bool keptSp = false;
    while (*in) {
        const char *lineStart = in;
        // One line: up to and with its line feed (0xA2 counts as one).
        const char *end = in;
        while (*end && *end != '\n' && static_cast<unsigned char>(*end) != 0xA2) ++end;
        bool hasFeed = *end != 0;
        bool drop;
        if (STR_startsWith("#sp;", lineStart)) {
            drop = keptSp;
            keptSp = true;
        } else {
            drop = number++ == n;
        }
        size_t len = static_cast<size_t>(end - lineStart);
        if (!drop) {
            std::memmove(out, lineStart, len);
            out += len;
            if (hasFeed) *out++ = '\n';
        } else {
            dropped = 1;
        }
        in = hasFeed ? end + 1 : end;
    }
    *out = 0;
    return dropped;
}

// ---- Logging ----------------------------------------------------------------------------------------------

const char *ACT_eventName(int event) {
    static const char *const kNames[] = {"MOUSE_DOWN",   "MOUSE_UP",   "REPAINT",        "NO_EVENT",
                                         "GAINED_FOCUS", "LOST_FOCUS", "INIT_EVENT",     "SWIPE_UP_EVENT",
                                         "SWIPE_VERT_EVENT", "LEAVE_EDIT_MODE"};
    if (event >= 0 && event < 10) return kNames[event];
    static thread_local char buf[16];
    std::snprintf(buf, sizeof buf, "%d", event);
    return buf;
}

// Password operands (kinds 9 and 10) are dumped by name only: their values never reach the log.
void ACT_logAction(const ACT_Record *r, int event) {
    if (!r) return;
    if (debugLevel() <= 3 && event == REPAINT && CO_isInitMode()) return;
    char line[512];
    const char *name = typeName(r->type);
    char number[16];
    if (!name) {
        std::snprintf(number, sizeof number, "%hu", static_cast<unsigned short>(r->type));
        name = number;
    }
    std::snprintf(line, sizeof line, "ACTION: %s: %son %s\n", name, event ? "(EventP) " : "", ACT_eventName(event));
    LOG_printStr(0, "%s", line);
    std::snprintf(line, sizeof line, " Source %s(\"%.40s\")\n", SRC_kindName(r->src.kind), textOf(r->src));
    LOG_printStr(0, "%s", line);
    std::snprintf(line, sizeof line, " Destination %s(\"%.40s\")\n", SRC_kindName(r->dst.kind), textOf(r->dst));
    LOG_printStr(0, "%s", line);
    for (int i = 0; r->extra && i < r->extraCount; ++i) {
        char item[128];
        std::snprintf(item, sizeof item, "[%hu] %s(\"%.40s\")", static_cast<unsigned short>(i),
                      SRC_kindName(r->extra[i].kind), textOf(r->extra[i]));
        std::snprintf(line, sizeof line, " InfoList%s\n", item);
        LOG_printStr(0, "%s", line);
    }
}

// ---- URL jumps that leave the engine ------------------------------------------------------------------

int ACT_openExternally(const char *url) {
    if (!url || !*url) return 0;
    bool web = STR_startsWithNoCase("http://", url) || STR_startsWithNoCase("https://", url);
    bool document = URL_isExternalDocument(url) || URL_isHostScheme(url);
    if (!web && !document) {
        // Pages are outside input: what they name is never run as a program.
        LOG_printStr(1, "URL jump to \"%s\" refused: not a web address or document\n", url);
        return 0;
    }
    return SYS_requestUrl(url);
}
