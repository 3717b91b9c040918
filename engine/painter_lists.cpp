// Painter lists: reading action records, repaint records and function-key names.
#include "engine/painter_lists.h"
#include "engine/action_exec.h"

#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/strings.h"

#include <cstring>

namespace {

// Registers the text of an operand read from the page: the text is the operand's own
// heap-1 copy, which registration may rewrite in place (a symbol becomes its address).
void registerOperand(int reg, const SRC_Operand &op) {
    // Colour and font operands are passed over, since their value is not text to register. An
    // operand whose text was left out of the record has a null pointer and is passed over too.
    if (op.kind != SRC_KIND_COLOR && op.kind != SRC_KIND_FONT && op.text)
        PPO_registerText(reg, op.kind, const_cast<char *>(op.text));
}

// Reads a typed string into an operand's text; 0 at the end of the stream or without room.
int readText(RES_Handle h, SRC_Operand *op, int32_t kind) {
    char *text = nullptr;
    int r = TEQ_readTypedString(h, &text, kind);
    // The pointer is stored even when the read fails, so the result, not op->text, tells the
    // caller whether to go on.
    op->text = text;
    return r && text;
}

// The largest count a list field holds.
constexpr int32_t kMaxCount = 65535;

// A count of the version's form: a number from version 105, else one byte. -1 on failure.
int32_t readCount(RES_Handle h) {
    // Errors are found by comparing the error number before and after a read, so an error that was
    // already set does not count as a new one here.
    int32_t err = TEQ_getErrno();
    if (TEQ_getVersion() >= 105) {
        int32_t n = TEQ_readVarInt(h);
        if (TEQ_getErrno() != err) return -1;
        // The callers store the count in 16 bits. Without this limit 65536 would become 0, and the
        // records that follow would be read as something else.
        if (n < 0 || n > kMaxCount) {
            TEQ_fail(TEQ_ERR_FORMAT);
            return -1;
        }
        return n;
    }
    int32_t b = TEQ_getByte(h);
    if (b < 0) TEQ_fail(TEQ_ERR_EOS);
    return b;
}

bool skipByte(RES_Handle h) {
    if (TEQ_getByte(h) >= 0) return true;
    TEQ_fail(TEQ_ERR_EOS);
    return false;
}

// n records of size bytes in heap 1 (zeroed); null when heap 1 is full.
void *allocArray(int32_t n, size_t size) {
    // A count of 0 gives null just as a full heap does, so callers deal with an empty list before
    // they call. The division keeps n * size from wrapping round to a small block.
    if (n <= 0 || static_cast<size_t>(n) > SIZE_MAX / size) return nullptr;
    return MU_allocHeap1(static_cast<size_t>(n) * size);
}

// The body of an operand before version 100: the text, then its kind byte.
int readTextAndKind(RES_Handle h, SRC_Operand *op) {
    if (!readText(h, op, 0)) return 0;
    int32_t k = TEQ_getByte(h);
    if (k < 0) {
        TEQ_fail(TEQ_ERR_EOS);
        return 0;
    }
    op->kind = static_cast<uint8_t>(k);
    return 1;
}

// The operand of records of editor version 99: a byte, the text, the kind byte.
int readOldOperand(RES_Handle h, SRC_Operand *op) {
    return skipByte(h) && readTextAndKind(h, op) ? 1 : 0;
}

// Used for the main operands of actions and repaints. Below version 100 these begin with one
// unused byte instead of a flags number; an action's extra operands go straight to TEQ_readOperand
// in each version.
int readRecordOperand(RES_Handle h, SRC_Operand *op) {
    return TEQ_getVersion() < 100 ? readOldOperand(h, op) : TEQ_readOperand(h, op);
}

// The condition of a record, chosen by its header number.
int readCondition(RES_Handle h, int32_t r, COND_Record *c) {
    if (r == 0) return 1; // none: the zero record is always true
    if (r == 1) return COND_readSingle(h, c);
    return COND_readTree(h, c);
}

// Reads one action in stream order: header number, optional extension, event, type, destination,
// source, extra operands, condition. The header is kept to the end because it chooses the form of
// the condition.
int readAction(RES_Handle h, ACT_Record *a, OB_Object *ob) {
    int32_t err = TEQ_getErrno();
    int32_t r = TEQ_readVarInt(h);
    if (r == -1 || TEQ_getErrno() != err) return 0;
    if ((r & 0x40) && TEQ_skipExtension(h) < 0) return 0;
    int32_t event = TEQ_readVarInt(h);
    int32_t type = TEQ_readVarInt(h);
    if (TEQ_getErrno() != err) return 0;
    a->event = static_cast<int16_t>(event);
    a->type = static_cast<int16_t>(type);
    // The state bits record on the object that it has an action for these events. They are set as
    // soon as the event is known, and stay set if the rest of the record fails.
    if (ob) {
        if (event == GAINED_FOCUS) ob->state |= OB_STATE_GAINED_ACT;
        if (event == LOST_FOCUS) ob->state |= OB_STATE_LOST_ACT;
        if (event == REPAINT) ob->state |= OB_STATE_REPAINT_ACT;
    }
    if (!readRecordOperand(h, &a->dst) || !readRecordOperand(h, &a->src)) return 0;
    int32_t n;
    if (TEQ_getVersion() >= 105) {
        n = TEQ_readVarInt(h);
        if (TEQ_getErrno() != err) return 0;
        if (type == ACT_DRAW_FUNCTION && ob) ob->state |= OB_STATE_DRAW_FN;
    } else {
        // Before version 105 an unused byte comes ahead of the one-byte count, and both must be
        // consumed to stay in step.
        if (!skipByte(h)) return 0;
        n = TEQ_getByte(h);
        if (n < 0) {
            TEQ_fail(TEQ_ERR_EOS);
            return 0;
        }
    }
    if (n < 0 || n > kMaxCount) {
        TEQ_fail(TEQ_ERR_FORMAT);
        return 0;
    }
    a->extraCount = static_cast<uint16_t>(n);
    if (n > 0) {
        a->extra = static_cast<SRC_Operand *>(allocArray(n, sizeof(SRC_Operand)));
        if (!a->extra) return 0;
        for (int32_t i = 0; i < n; i++)
            if (!TEQ_readOperand(h, &a->extra[i])) return 0;
    }
    // This has to wait until the destination, source and extra operands are read, because it
    // registers their texts and may change the type on the strength of them.
    ACT_normalize(a);
    return readCondition(h, r, &a->cond);
}

// Extension entries of a repaint record fill its option word.
int readRepaintOptions(RES_Handle h, RP_Record *rp) {
    int32_t err = TEQ_getErrno();
    int32_t n = TEQ_readVarInt(h);
    if (TEQ_getErrno() != err) return 0;
    // Each entry is a tag, a length and that many bytes. Unknown tags, and known ones shorter than
    // 4 bytes, are stepped over by their length, so new entries do not break the reading.
    for (int32_t i = 0; i < n; i++) {
        int32_t tag = TEQ_readVarInt(h);
        int32_t len = TEQ_readVarInt(h);
        if (TEQ_getErrno() != err || tag < 0 || len < 0) return 0;
        if (tag >= 8 && tag <= 12 && len >= 4) {
            uint32_t v = TEQ_readU32(h);
            if (TEQ_getErrno() != err) return 0;
            // What is left of the length is skipped after the switch: an entry of length 6 gives 4
            // bytes to the value and 2 to the skip.
            len -= 4;
            // Clamping keeps a value above INT32_MAX from turning negative in the signed copy that
            // is scaled below.
            int32_t sv = v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
            switch (tag) {
            case 8:
                if (v <= 2) rp->options = (rp->options & ~0x7u) | v;
                break;
            case 9:
                // The old field is cleared first, so a repeated tag replaces the value instead of
                // mixing bits. With options at 0, a value of 50 is stored as 50 << 3 = 400; 101 is
                // ignored and the field keeps what it had.
                if (v <= 100) rp->options = (rp->options & ~(0x7Fu << 3)) | v << 3;
                break;
            case 10:
                if (v <= 15) rp->options = (rp->options & ~(0xFu << 10)) | v << 10;
                break;
            case 11:
                if (TEQ_isScaled(1)) TEQ_scaleInt(&sv, 1);
                // The range is tested after scaling, since the scaled value is what must fit the
                // nine bits. If 300 were scaled to 600, the field would be left unchanged rather
                // than spill into its neighbour.
                if (sv >= 0 && sv <= 511)
                    rp->options = (rp->options & ~(0x1FFu << 14)) | static_cast<uint32_t>(sv) << 14;
                break;
            case 12:
                if (TEQ_isScaled(2)) TEQ_scaleInt(&sv, 2);
                if (sv >= 0 && sv <= 511)
                    rp->options = (rp->options & ~(0x1FFu << 23)) | static_cast<uint32_t>(sv) << 23;
                break;
            }
        }
        for (int32_t j = 0; j < len; j++)
            if (!skipByte(h)) return 0;
    }
    return 1;
}

int readRepaint(RES_Handle h, RP_Record *rp) {
    int32_t err = TEQ_getErrno();
    int32_t r = TEQ_readVarInt(h);
    if (r == -1 || TEQ_getErrno() != err) return 0;
    if ((r & 0x40) && !readRepaintOptions(h, rp)) return 0;
    int32_t type = TEQ_readVarInt(h);
    if (TEQ_getErrno() != err) return 0;
    rp->type = static_cast<int16_t>(type);
    if (!readRecordOperand(h, &rp->op)) return 0;
    // A repaint only reads its operand, so it is registered at once with 1, as action sources are.
    // No later step compares its text.
    registerOperand(1, rp->op);
    return readCondition(h, r, &rp->cond);
}

// Reads count records into a new array; 0 read, -1 read failure, -2 heap 1 exhausted.
template <typename T, typename ReadFn>
int32_t readList(T **array, int32_t count, const char *oomMessage, ReadFn read) {
    *array = nullptr;
    // An empty list is a success with a null array. Going on would get null from allocArray and
    // report a full heap.
    if (count == 0) return 0;
    *array = static_cast<T *>(allocArray(count, sizeof(T)));
    if (!*array) {
        LOG_errorInt(0, oomMessage, count);
        return -2;
    }
    // The first failure stops the list. The array stays attached with its remaining records
    // zeroed, while the caller has already stored the full count.
    for (int32_t i = 0; i < count; i++)
        if (!read((*array)[i])) return -1;
    return 0;
}

} // namespace

// Fills names in order and stops at the first bad one. Later entries are not touched, so they stay
// null in the zeroed array that MP_loadMPainter passes.
int MP_readFunctionKeyNames(RES_Handle h, char **names, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        int32_t err = TEQ_getErrno();
        int32_t hdr = TEQ_readVarInt(h);
        if (hdr == -1 || TEQ_getErrno() != err) return 0;
        if ((hdr & 0x40) && TEQ_skipExtension(h) < 0) return 0;
        if (!TEQ_readTypedString(h, &names[i], 0)) return 0;
    }
    return 1;
}

// Reads the common header, then actions, repaints and function-key names in that fixed order.
// Nothing marks where a list starts, so one field read in the wrong form shifts everything after
// it. A nonzero result leaves the lists partly filled.
int32_t MP_loadMPainter(RES_Handle h, ACT_List *list, OB_Object *ob) {
    int32_t v = TEQ_getVersion();
    int32_t err = TEQ_getErrno();
    int32_t hdr = TEQ_readVarInt(h);
    if (hdr == -1 || TEQ_getErrno() != err) return -1;
    if (ob) ob->listFlags = static_cast<uint8_t>(hdr & 0x3F);
    // This field is not kept, but its form depends on the version, so the right one must be
    // consumed to reach the lists.
    if (v <= 103) {
        TEQ_skipString(h);
        TEQ_skip4(h);
    } else if (v == 104) {
        TEQ_skip4(h);
    } else {
        TEQ_readVarInt(h);
    }
    if (TEQ_getErrno() != err) return -1;
    if (v >= 105 && (hdr & 0x40) && TEQ_skipExtension(h) < 0) return -1;
    // A header of 4 or less means that an unused byte precedes each of the three counts. Header 3
    // skips three bytes in all; header 5 skips none.
    bool old = hdr <= 4;

    if (old && !skipByte(h)) return -1;
    int32_t n = readCount(h);
    if (n < 0) return -1;
    list->actionCount = static_cast<uint16_t>(n);
    int32_t r =
        readList(&list->actions, n, "MP_loadMPainter(), out of memory in heap1!\n Nr of actions: %u\n",
                 [&](ACT_Record &a) { return readAction(h, &a, ob); });
    // The result is passed on unchanged, so the caller can tell a read failure (-1) from a full
    // heap (-2).
    if (r != 0) return r;

    if (old && !skipByte(h)) return -1;
    n = readCount(h);
    if (n < 0) return -1;
    list->repaintCount = static_cast<uint16_t>(n);
    r = readList(&list->repaints, n, "MP_loadMPainter(), out of memory in heap1!\n Nr of repaints: %u\n",
                 [&](RP_Record &rp) { return readRepaint(h, &rp); });
    if (r != 0) return r;

    if (old && !skipByte(h)) return -1;
    n = readCount(h);
    if (n < 0) return -1;
    list->fkeyCount = static_cast<uint16_t>(n);
    list->fkeys = nullptr;
    if (n > 0) {
        list->fkeys = static_cast<char **>(allocArray(n, sizeof(char *)));
        if (!list->fkeys) {
            LOG_errorInt(0, "MP_loadMPainter(), out of memory in heap1!\n Nr of FKey: %u\n", n);
            return -2;
        }
        // An early end of the names does not fail the lists; a truncated stream still does.
        MP_readFunctionKeyNames(h, list->fkeys, n);
        if (TEQ_getErrno() == TEQ_ERR_EOS) return -1;
    }
    list->runtime = 0;
    return 0;
}

// Same work and results as MP_loadMPainter, with the object and the list given in the other order.
int32_t MP_loadMPainterChecked(RES_Handle h, OB_Object *ob, ACT_List *list) {
    return MP_loadMPainter(h, list, ob);
}

int TEQ_readOperand(RES_Handle h, SRC_Operand *op) {
    *op = {};
    int32_t err = TEQ_getErrno();
    int32_t f = TEQ_readVarInt(h);
    if (f == -1 || TEQ_getErrno() != err) return 0;
    if ((f & 0x40) && TEQ_skipExtension(h) < 0) return 0;
    op->flags = static_cast<uint8_t>(f);
    int32_t v = TEQ_getVersion();
    // Here the text comes before its kind, so it is read with kind 0; from version 100 the kind is
    // known first and is passed to the string reader.
    if (v < 100) return readTextAndKind(h, op);
    int32_t k = TEQ_getByte(h);
    if (k < 0) {
        TEQ_fail(TEQ_ERR_EOS);
        return 0;
    }
    // The top bit of the kind byte announces one more number after the value. A byte of 0x85 means
    // kind 5 with such a number.
    bool trailing = k & 0x80;
    op->kind = static_cast<uint8_t>(k & 0x7F);
    if (op->kind == SRC_KIND_COLOR) {
        // Once a byte is missing the later ones are not read and become -1, so testing b covers
        // all three.
        int32_t r = TEQ_getByte(h), g = r < 0 ? -1 : TEQ_getByte(h), b = g < 0 ? -1 : TEQ_getByte(h);
        if (b < 0) {
            TEQ_fail(TEQ_ERR_EOS);
            return 0;
        }
        // Red goes in the lowest byte: 0x10, 0x20, 0x30 gives 0x302010.
        op->colour = static_cast<uintptr_t>(r | g << 8 | b << 16);
    } else if (op->kind == SRC_KIND_FONT) {
        op->font = TEQ_readFont(h, v < 105 ? 11 : 32);
        if (!op->font) return 0;
    } else if (op->kind == SRC_KIND_UNDEFINED) {
        const OB_Object *t = TEQ_getTemplate();
        // In version 100 an undefined operand has no text in the record when the template has no
        // PLC id. Reading one anyway would swallow the bytes of the next field. The text then
        // stays null.
        bool noText = v == 100 && (!t || t->plcId == 0);
        if (!noText && !readText(h, op, 0)) return 0;
    } else {
        if (!readText(h, op, op->kind)) return 0;
    }
    // The number is dropped; it is read only to leave the stream at the next field.
    if (trailing) {
        if (v == 104)
            TEQ_skip4(h);
        else
            TEQ_readVarInt(h);
        if (TEQ_getErrno() != err) return 0;
    }
    return 1;
}

// Turns some WRITE actions with special names into types of their own, then registers the operand
// texts. The comparisons must come first, because registration may rewrite a text in place and the
// names would no longer match.
void ACT_normalize(ACT_Record *r) {
    if (!r) return;
    if (r->type == ACT_WRITE && r->dst.kind == SRC_KIND_CO) {
        if (STR_equal(r->dst.text, "@FOCUS"))
            r->type = ACT_FOCUS_HERE;
        else if (STR_equal(r->dst.text, "@POINTS_OBJECT"))
            r->type = ACT_CLICK_HERE;
    }
    if (r->type == ACT_WRITE && r->dst.kind == SRC_KIND_TEQINDEX && r->src.kind == SRC_KIND_CO &&
        STR_equal(r->src.text, "@LAST_PAGE")) {
        // Only the file name counts, after the last slash of either kind: "pages/MsgBox.teq" is
        // compared as "MsgBox.teq". On other pages the action remains an ordinary write.
        const char *path = TEQ_getPagePath();
        const char *base = path;
        for (const char *p = path; *p; p++)
            if (*p == '/' || *p == '\\') base = p + 1;
        if (STR_equalNoCase(base, "MsgBox.teq")) r->type = ACT_CLOSE_MSGBOX;
    }
    registerOperand(1, r->src);
    // These types work on the value already in the destination, so it is registered with 1 like a
    // source; the other types register it with 0.
    bool readsDestination = r->type == ACT_INCREMENT || r->type == ACT_APPEND || r->type == ACT_REMOVE ||
                            r->type == ACT_REMOVE_LINE;
    registerOperand(readsDestination ? 1 : 0, r->dst);
    // The test of r->extra covers a record that has a count but no array.
    for (uint16_t i = 0; i < r->extraCount && r->extra; i++)
        registerOperand(1, r->extra[i]);
}
