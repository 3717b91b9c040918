// TEQ page reader: reader state, the element loop, page dimension and the painter header.
#include "engine/teq_reader.h"

#include "engine/dialog_views.h"
#include "engine/objects.h"
#include "engine/painter_factory.h"
#include "engine/teq_reader_internal.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "graphics/fonts.h"
#include "graphics/notices.h"
#include "graphics/view.h"
#include "painters/rectangle.h"
#include "values/containers.h"
#include "values/keypad.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// A page size times its scale factor, saturated to what a coordinate can hold: a huge factor
// from the settings must not wrap into a negative view size.
int32_t scaledSize(int32_t v, float f) {
    // The negated test also catches NaN, which fails any comparison. 800 * 1.5 gives 1200, while
    // 800 * 50 = 40000 is held at 32767.
    const double d = static_cast<double>(v) * static_cast<double>(f);
    if (!(d > 0)) return 0;
    return d >= 32767.0 ? 32767 : static_cast<int32_t>(d);
}

// State shared by the element loop and the primitives. readPage resets it for a new page except
// for pagePath and the raw main size, which outlive a read so that a dialog page can be fitted
// against the main page below it.
struct ReaderState {
    int32_t err;
    int32_t version;
    OB_Object *templ;
    char pagePath[260];
    std::atomic<int16_t> mainRawW, mainRawH; // "QP_TEQ_WIDTH"/"HEIGHT": a host reads them on its thread
    // Dialog size after scaling; zero until the page's dimension element has been read.
    int16_t dialogW, dialogH;
    int16_t dialogX, dialogY;
    bool factorsSaved;
    // Page factors from before a dialog changed them; valid while factorsSaved is set and put back
    // at the end of readPage.
    float savedFx, savedFy;
    // Set by element 18 and used up by the next element 20.
    bool markNextGroup;
    bool skipRest; // the object table filled up: the rest of the page is not read
};

ReaderState s_r = {};

bool tracing() {
    return OEM_debugFlags() & 0x20;
}

// A dialog page's background colour becomes a plain rectangle under its objects.
void addDialogBackdrop(int16_t w, int16_t h, uint32_t colour) {
    const int16_t box[4] = {0, 0, w, h};
    XRectangleP_createPlain(box, colour, colour);
}

int32_t readColour(RES_Handle h, uint32_t *colour) {
    // Once one byte fails the later ones are not read and become -1 too, so testing b covers the
    // three. The first byte ends up lowest: 11 22 33 gives 0x00332211.
    int32_t r = TEQ_getByte(h), g = r < 0 ? -1 : TEQ_getByte(h), b = g < 0 ? -1 : TEQ_getByte(h);
    if (b < 0) {
        TEQ_fail(TEQ_ERR_EOS);
        return 0;
    }
    *colour = static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
    return 1;
}

void logColour(const char *format, uint32_t colour) {
    if (!tracing()) return;
    // The trace shows the colour as it is stored (0x00BBGGRR).
    LOG_printInt(0, format, static_cast<int>(colour));
}

void logLine(const char *text) {
    // Passed as an argument and not as the format, so a percent sign in the text is printed as it
    // is.
    LOG_printStr(0, "%s", text);
}

void skipPoints(RES_Handle h, int n) {
    // Points take 3 to 6 bytes, so they have to be decoded to be skipped. The error test ends a
    // large count at the first truncated point.
    for (int i = 0; i < n && !TEQ_getErrno(); i++)
        TEQ_readScaledPoint(h, nullptr, nullptr);
}

void skipBytes(RES_Handle h, int n) {
    for (int i = 0; i < n; i++)
        if (TEQ_getByte(h) < 0) {
            TEQ_fail(TEQ_ERR_EOS);
            return;
        }
}

// Factors of the page size (w, h) against (aw, ah): mode 0 one factor for both, -1 one per
// axis. Returns 0 for a size that cannot be fitted.
bool fitFactors(float mode, int32_t aw, int32_t ah, int32_t w, int32_t h, float *fx, float *fy) {
    if (w <= 0 || h <= 0) return false;
    float x = static_cast<float>(aw) / static_cast<float>(w),
          y = static_cast<float>(ah) / static_cast<float>(h);
    // A page of 800 x 600 on a host of 1200 x 1200 gives 1.5 and 2.0. Mode 0 takes 1.5 for both,
    // so the whole page fits undistorted; mode -1 keeps the two factors.
    if (mode == 0.0f) x = y = x < y ? x : y;
    *fx = x;
    *fy = y;
    return true;
}

// Element 16. On the main layer it records the raw size and sets the page factors; on the dialog
// layer it sets the dialog's size and position and changes the factors only when the dialog does
// not fit the view. Other layers, and the main layer in init mode, just consume the point.
void readDimension(RES_Handle h) {
    int16_t w = 0, hh = 0;
    if (!TEQ_readPoint(h, &w, &hh)) return;
    uint8_t layer = VM_getLayerMode();
    bool init = CO_isInitMode();
    // Factors left by the previous main page must not carry over, as some of the paths below set
    // none.
    if (layer == VM_LAYER_MAIN && !init) TEQ_setScale(1.0f, 0);
    int16_t sw = w, sh = hh;
    if (TEQ_isScaled(1)) TEQ_scaleCoord(&sw, 1);
    if (TEQ_isScaled(2)) TEQ_scaleCoord(&sh, 2);
    if (tracing()) {
        LOG_printInt(0, "TEQ Dimension (%d,", w);
        LOG_printInt(0, " %d)\n", hh);
    }
    float mode = TEQ_getScaleMode();
    // Exact comparison is fine here: 0 and -1 are mode codes, not computed values.
    bool automatic = mode == 0.0f || mode == -1.0f;
    if (layer == VM_LAYER_DIALOG) {
        s_r.dialogW = sw;
        s_r.dialogH = sh;
        int16_t ox = 0, oy = 0;
        if (VM_getDialogKind() == DLG_KEYPAD) { // its size is the dialog size read here
            KP_getPosition(&ox, &oy);
            TEQ_scaleCoord(&ox, 1);
            TEQ_scaleCoord(&oy, 2);
        }
        s_r.dialogX = ox;
        s_r.dialogY = oy;
        int32_t vw = 0, vh = 0;
        GW_getViewSize(&vw, &vh);
        // The dialog fits at the current factors, so it is shown at the same scale as the page
        // around it.
        if (ox + sw <= vw && oy + sh <= vh) return;
        if (automatic) {
            // Saved once per page read: a second dimension element would otherwise save factors
            // this branch has already changed, and the main page would not get its own back.
            if (!s_r.factorsSaved) {
                s_r.factorsSaved = true;
                s_r.savedFx = TEQ_getScale(1);
                s_r.savedFy = TEQ_getScale(2);
            }
            // Back to the raw size, because the new factors are applied to it below; scaling sw
            // and sh again would apply two factors.
            s_r.dialogW = w;
            s_r.dialogH = hh;
            // The area to fit is at least the raw main page, so a small dialog is not scaled up
            // beyond the factors that page would get in this view.
            const int32_t aw = std::max<int32_t>(w + ox, s_r.mainRawW);
            const int32_t ah = std::max<int32_t>(hh + oy, s_r.mainRawH);
            float fx, fy;
            if (fitFactors(mode, vw, vh, aw, ah, &fx, &fy)) {
                TEQ_setScale(fx, 1);
                TEQ_setScale(fy, 2);
                TEQ_scaleCoord(&s_r.dialogW, 1);
                TEQ_scaleCoord(&s_r.dialogH, 2);
            }
        } else {
            // With a fixed factor the scale stays and the drawing size grows instead, to the
            // larger of the view and the dialog's far edge.
            DR_setTeqSize(vw > w + ox ? vw : w + ox, vh > hh + oy ? vh : hh + oy);
        }
        return;
    }
    if (layer != VM_LAYER_MAIN || init) return;
    // Kept unscaled: the dialog branch above divides the view size by it, and TEQ_getMainRawSize
    // hands it out.
    s_r.mainRawW = w;
    s_r.mainRawH = hh;
    int32_t pw = w, ph = hh;
    char line[96];
    if (automatic) {
        float fx, fy;
        // A page without size cannot be fitted: it keeps the factors 1.0.
        if (fitFactors(mode, VM_getHostWidth(), VM_getHostHeight(), w, hh, &fx, &fy)) {
            if (mode == 0.0f) {
                std::snprintf(line, sizeof line, "Set scale factor: %g\n", static_cast<double>(fx));
                logLine(line);
                // Index 0 sets both factors. For 800 x 600 at 1.5 the drawing size becomes 1200 x
                // 900, which may leave part of the host area uncovered.
                TEQ_setScale(fx, 0);
                pw = scaledSize(w, fx);
                ph = scaledSize(hh, fx);
            } else {
                std::snprintf(line, sizeof line, "Set scale factors: (%g, %g)\n", static_cast<double>(fx),
                              static_cast<double>(fy));
                logLine(line);
                TEQ_setScale(fx, 1);
                TEQ_setScale(fy, 2);
                // Stretching fills the host exactly, so its size is taken directly and not
                // recomputed through rounded factors.
                pw = VM_getHostWidth();
                ph = VM_getHostHeight();
            }
        }
        if (QP_Settings.kiosk == 6) CFG_setLocked(&CFG_Settings::kiosk, 5);
    } else if (mode != 1.0f && mode > 0.0f) {
        // A fixed factor of 1.0 needs no step, since the factors were reset above. Negative modes
        // other than -1 also end with the raw size.
        TEQ_setScale(mode, 0);
        pw = scaledSize(w, mode);
        ph = scaledSize(hh, mode);
    }
    DR_setTeqSize(pw, ph);
}

void readBackground(RES_Handle h) {
    uint32_t colour = 0;
    if (!readColour(h, &colour)) return;
    logColour("TEQ Background Color #%06X\n", colour);
    uint8_t layer = VM_getLayerMode();
    if (layer == VM_LAYER_MAIN && !CO_isInitMode()) {
        DR_setBackgroundColor(colour);
    } else if (layer == VM_LAYER_DIALOG) {
        int32_t tw = 0, th = 0;
        DR_getTeqSize(&tw, &th);
        // Grows the drawing size to hold the dialog and does not shrink it. The dialog size comes
        // from element 16, which therefore has to precede the background element in the page.
        DR_setTeqSize(tw > s_r.dialogW ? tw : s_r.dialogW, th > s_r.dialogH ? th : s_r.dialogH);
        addDialogBackdrop(s_r.dialogW, s_r.dialogH, colour);
    }
}

// Elements 1, 2, 4 and 5: a drawing flag of the template on or off.
void switchDrawFlag(OB_Object *t, uint8_t flag, bool on, const char *traceLine) {
    if (on)
        t->drawFlags |= flag;
    else
        t->drawFlags &= static_cast<uint8_t>(~flag);
    if (tracing()) logLine(traceLine);
}

// Elements 3 and 6: a colour of the template; left as it was when the colour cannot be read.
void readColourInto(RES_Handle h, uint32_t *target, const char *traceFormat) {
    uint32_t colour = 0;
    if (!readColour(h, &colour)) return;
    *target = colour;
    logColour(traceFormat, colour);
}

// One element; the code is a single byte.
void readElement(RES_Handle h, int32_t code) {
    // Attribute elements change this template and painters are loaded with it, so the order of
    // elements in the stream matters. Elements have no common length field: even those that draw
    // nothing must consume exactly their own bytes, or the next code is read from the wrong place.
    OB_Object *t = s_r.templ;
    switch (code) {
    case 1:
        switchDrawFlag(t, OB_DRAW_OUTLINE, false, "TEQ Outline OFF\n");
        break;
    case 2:
        switchDrawFlag(t, OB_DRAW_OUTLINE, true, "TEQ Outline ON\n");
        break;
    case 3:
        readColourInto(h, &t->outlineColour, "TEQ Outline Color #%06X\n");
        break;
    case 4:
        switchDrawFlag(t, OB_DRAW_INTERIOR, false, "TEQ Interior OFF\n");
        break;
    case 5:
        switchDrawFlag(t, OB_DRAW_INTERIOR, true, "TEQ Interior ON\n");
        break;
    case 6:
        readColourInto(h, &t->interiorColour, "TEQ Interior Color #%06X\n");
        break;
    case 7:
    case 8:
    case 10:
        skipPoints(h, 2);
        break;
    case 9: {
        // Four bytes are stored but the low 16 bits count: 0x00010003 means 3 points.
        uint32_t n = TEQ_readU32(h) & 0xFFFF;
        skipPoints(h, static_cast<int>(n));
        break;
    }
    case 11:
    case 32:
        t->font = TEQ_readFont(h, code);
        break;
    case 12:
    case 13:
        skipPoints(h, 1);
        TEQ_skipShortString(h);
        break;
    case 14:
    case 15:
    case 17:
    case 19:
        skipPoints(h, 2);
        TEQ_skipShortString(h);
        break;
    case 16:
        readDimension(h);
        break;
    case 18:
        skipPoints(h, 2);
        TEQ_skipShortString(h);
        s_r.markNextGroup = true;
        break;
    case 20:
        skipPoints(h, 2);
        skipBytes(h, 8);
        skipPoints(h, 2);
        // A truncated group header must not open a group, as the read stops here and no closing
        // element would follow.
        if (TEQ_getErrno()) break;
        OB_beginGroup(s_r.markNextGroup);
        // The mark applies to one group, so it is cleared as soon as it has been handed over.
        s_r.markNextGroup = false;
        if (tracing()) logLine("TEQ Group {\n");
        break;
    case 21:
        OB_endGroup();
        if (tracing()) logLine("TEQ Group }\n");
        break;
    case 22:
        readBackground(h);
        break;
    case 23:
        if (tracing()) LOG_printInt(0, "TEQ Load Painter[%d], ", OB_getCount());
        GW_statCountPainter();
        // The loader reads the painter's record from this same stream and must leave it at the
        // next element code.
        MP_loadPainter(h, t);
        break;
    case 24:
        skipPoints(h, 3);
        TEQ_skipShortString(h);
        break;
    case 25:
        skipPoints(h, 2);
        skipBytes(h, 2);
        TEQ_skipShortString(h);
        break;
    case 27:
        TEQ_readLayer(h);
        break;
    case 30: {
        int32_t b = TEQ_getByte(h);
        if (b < 0) {
            TEQ_fail(TEQ_ERR_EOS);
            break;
        }
        t->lineStyle = static_cast<uint8_t>(b);
        if (tracing()) LOG_printInt(0, "TEQ Line style: %d\n", b);
        break;
    }
    case 31: {
        int32_t b = TEQ_getByte(h);
        if (b < 0) {
            TEQ_fail(TEQ_ERR_EOS);
            break;
        }
        int32_t width = b;
        // A stored width of 0 stays 0, while a visible line must not vanish when scaled down: 1 at
        // factor 0.5 truncates to 0 and is raised to 1.
        if (width >= 1) {
            TEQ_scaleInt(&width, 3);
            if (width == 0) width = 1;
        }
        // Capped for the 8-bit field: 200 at factor 2 is 400 and would otherwise wrap to 144.
        t->lineWidth = static_cast<uint8_t>(width > 255 ? 255 : width);
        if (tracing()) LOG_printInt(0, "TEQ Line width: %d\n", b);
        break;
    }
    case 33:
        skipBytes(h, 2);
        break;
    case 34:
        skipPoints(h, 1);
        TEQ_skipString(h);
        break;
    case 35: {
        int32_t b = TEQ_getByte(h);
        // The end marker travels through the error code, because that is what stops the loop in
        // readPage. From version 105 on, readPage then turns TEQ_END_MARKER into success; a
        // missing second byte counts as a bad end.
        TEQ_fail(b == 255 ? TEQ_END_MARKER : TEQ_ERR_BAD_END);
        break;
    }
    case 36:
        if (TEQ_skipExtension(h) < 0) TEQ_fail(TEQ_ERR_FORMAT);
        break;
    case 37:
        LOG_error(0, "Failed to parse TEQ file,\n due to unknown Manufacturer ID\n", nullptr);
        TEQ_fail(TEQ_ERR_MANUFACTURER);
        break;
    default: {
        // An unknown code has no known length, so there is no way to find the next element and the
        // read has to stop.
        char line[64];
        std::snprintf(line, sizeof line, "Parsing TEQ file failed,\n unknown element: H'%.2X\n", code);
        LOG_error(0, "%s", line);
        TEQ_fail(TEQ_ERR_FORMAT);
        break;
    }
    }
}

} // namespace

// ---- Reader state -------------------------------------------------------------------------------------

int32_t TEQ_getErrno() {
    return s_r.err;
}
void TEQ_fail(int32_t code) {
    // Keeping the first code preserves the cause: a caller that adds TEQ_ERR_FORMAT after a failed
    // step does not hide the end of the stream found inside it.
    if (s_r.err == 0) s_r.err = code;
}
int32_t TEQ_getVersion() {
    return s_r.version;
}
void TEQ_setReaderState(int32_t version) {
    s_r.version = version;
    s_r.err = 0;
}
OB_Object *TEQ_getTemplate() {
    return s_r.templ;
}
void TEQ_setPagePath(const char *path) {
    STR_copy(s_r.pagePath, path ? path : "", sizeof s_r.pagePath);
}
const char *TEQ_getPagePath() {
    return s_r.pagePath;
}
void TEQ_getMainRawSize(int16_t *w, int16_t *h) {
    if (w) *w = s_r.mainRawW;
    if (h) *h = s_r.mainRawH;
}
void TEQ_getDialogSize(int16_t *w, int16_t *h) {
    if (w) *w = s_r.dialogW;
    if (h) *h = s_r.dialogH;
}
void TEQ_getDialogOffset(int16_t *x, int16_t *y) {
    if (x) *x = s_r.dialogX;
    if (y) *y = s_r.dialogY;
}
void TEQ_setDialogOffset(int16_t x, int16_t y) {
    // Holds until the next dialog dimension element or the next page read sets the offset anew.
    s_r.dialogX = x;
    s_r.dialogY = y;
}

// ---- Painter header -------------------------------------------------------------------------------------

int TEQ_readPainterHeader(RES_Handle h, TEQ_PainterHeader *hdr) {
    *hdr = {};
    // Distinguishes a header that carries no id from id 0, which means that the class name follows
    // as text.
    hdr->classId = -1;
    int32_t v = TEQ_getVersion();
    int32_t err = TEQ_getErrno();
    int32_t flags;
    if (v >= 105) {
        flags = TEQ_readVarInt(h);
        // -1 would have every flag bit set, so it is refused before the bits are used.
        if (flags == -1 || TEQ_getErrno() != err) return 0;
    } else {
        // Older versions store no flags, so their fixed layout is expressed as flags for the code
        // below: 0x17 is rectangle, record size, PLC id and painter byte; 7 lacks the painter
        // byte; 3 also lacks the PLC id.
        flags = v == 104 ? 0x17 : v >= 100 ? 7 : 3;
    }
    hdr->flags = flags;
    if (flags & 0x01) {
        if (!TEQ_readScaledPoint(h, &hdr->x, &hdr->y) || !TEQ_readScaledPoint(h, &hdr->width, &hdr->height))
            return 0;
    } else {
        hdr->width = hdr->height = 10;
    }
    if (v >= 104) {
        if (flags & 0x10) {
            // Version 104 stores a plain byte, later ones a variable-length number. The two differ
            // from 0x80 up: 0xC8 is 200 as a byte but announces two more bytes as a number.
            int32_t b = v == 104 ? TEQ_getByte(h) : TEQ_readVarInt(h);
            if (v == 104 && b < 0) TEQ_fail(TEQ_ERR_EOS);
            if (TEQ_getErrno() != err) return 0;
            hdr->painterByte = static_cast<uint8_t>(b);
        }
        if (flags & 0x08) {
            if (TEQ_readString(h, hdr->className, sizeof hdr->className) < 0) return 0;
        } else {
            int32_t id = TEQ_readVarInt(h);
            if (TEQ_getErrno() != err) return 0;
            hdr->classId = id;
            if (id == 0) {
                if (TEQ_readString(h, hdr->className, sizeof hdr->className) < 0) return 0;
            } else if (const char *name = MP_className(id)) {
                STR_copy(hdr->className, name, sizeof hdr->className);
            } else {
                // Not a failure: the name stays empty and reading goes on, so that recordSize is
                // known and the record can be skipped.
                LOG_printInt(0, "Unknown PLC-ID: %d\n", id);
            }
        }
    } else {
        if (TEQ_readShortString(h, hdr->className, 32) < 0) return 0;
        if (TEQ_readShortString(h, hdr->altName, 32) < 0) return 0;
    }
    if (flags & 0x04) {
        int32_t plc = TEQ_readVarInt(h);
        if (TEQ_getErrno() != err) return 0;
        // The byte 255 reads as -1. It is logged and replaced by 0 so the painter can still be
        // loaded.
        if (plc == -1) {
            LOG_printInt(0, "Error: Invalid PLC-ID: %d, ", plc);
            LOG_printStr(0, "for \"%s\"!\n", hdr->className);
            plc = 0;
        }
        hdr->plcId = static_cast<uint8_t>(plc);
    }
    // Two optional numbers that are read and dropped. The list order is their order in the stream.
    for (int32_t bit : {0x80, 0x100}) {
        if (!(flags & bit)) continue;
        int32_t skipped = TEQ_readVarInt(h);
        if (skipped == -1 || TEQ_getErrno() != err) return 0;
    }
    // TEQ_skipString returns a byte count that cannot show a failure, so the comma expression
    // tests the error code instead.
    if ((flags & 0x200) && (TEQ_skipString(h), TEQ_getErrno() != err)) return 0;
    if ((flags & 0x40) && TEQ_skipExtension(h) < 0) return 0;
    // Up to version 104 the size is a fixed four-byte field; later it is optional, and stays 0
    // when its flag is clear or the number is negative.
    if (v <= 104) {
        hdr->recordSize = TEQ_readU32(h);
    } else if (flags & 0x02) {
        int32_t size = TEQ_readVarInt(h);
        hdr->recordSize = size < 0 ? 0 : static_cast<uint32_t>(size);
    }
    return TEQ_getErrno() == err;
}

// ---- Page read
// ----------------------------------------------------------------------------------------------

void TEQ_skipRest() {
    s_r.skipRest = true;
}

namespace {
int32_t readPage(RES_Handle h);
}

int32_t TEQ_loadFile(RES_Handle h) {
    // The page is read from the stream a block at a time (the caller closes it after the read).
    struct ReadAhead {
        TEQ_ReadAhead r;
        // Tied to the scope because readPage has several returns: the block lives on this stack
        // frame, and s_ahead must not point to it afterwards.
        explicit ReadAhead(RES_Handle h) { TEQ_beginReadAhead(&r, h); }
        ~ReadAhead() { TEQ_endReadAhead(&r); }
    } ahead(h);
    return readPage(h);
}

namespace {
// Reads the version, then one element after another until an error, the end marker, TEQ_skipRest
// or the end of the stream. Objects are created along the way, so a page that fails late may leave
// those made before the failure.
int32_t readPage(RES_Handle h) {
    // Must come first: TEQ_fail keeps an existing code, so one left from the previous page would
    // hide new errors.
    s_r.err = 0;
    s_r.dialogW = s_r.dialogH = s_r.dialogX = s_r.dialogY = 0;
    s_r.factorsSaved = false;
    s_r.markNextGroup = false;
    s_r.skipRest = false;
    s_r.templ = nullptr;
    // A variable-length number: version 104 is the single byte 0x68, version 200 the two bytes
    // 0x80 0xC8.
    s_r.version = TEQ_readVarInt(h);
    if (s_r.version == -1) {
        LOG_printStr(0, "TEQ file is empty, \"%s\"\n", s_r.pagePath);
        return -1;
    }
    // A stream without bytes reads as version 0 with TEQ_ERR_EOS set, so it is refused here and
    // that code is logged.
    if (s_r.version < 99 || s_r.version > 255) {
        LOG_printInt(0, "Parsing TEQ file failed,\n invalid editor version: %d\n", s_r.version);
        if (s_r.err) LOG_printInt(0, " teq_errno: %d\n", s_r.err);
        return -1;
    }
    if (tracing()) LOG_printStr(0, "\nTEQ === [%s] ===\n", s_r.pagePath);
    s_r.templ = OB_newTemplate();
    if (!s_r.templ) return -1;
    // Paired with OB_clearCritical below. There is no return between the two, and an early exit
    // added to the loop must keep it that way.
    OB_setCritical();
    for (;;) {
        int32_t code = TEQ_getByte(h);
        // The end of the stream between two elements sets no error; up to version 104 it is the
        // normal end of a page.
        if (code < 0) break;
        readElement(h, code);
        if (s_r.err || s_r.skipRest) break;
    }
    if (s_r.factorsSaved) {
        // A dialog may have changed the factors for itself; the main page needs its own again.
        TEQ_setScale(s_r.savedFx, 1);
        TEQ_setScale(s_r.savedFy, 2);
        s_r.factorsSaved = false;
    }
    OB_clearCritical();
    // From version 105 on a page must close with the end marker, so that a file cut between two
    // elements is noticed. After TEQ_skipRest the marker was not reached, and its absence means
    // nothing.
    if (s_r.version >= 105 && !s_r.skipRest) {
        if (s_r.err == TEQ_END_MARKER)
            s_r.err = 0;
        else if (s_r.err == 0)
            s_r.err = TEQ_ERR_NO_END;
    }
    if (tracing()) {
        LOG_printInt(0, "TEQ Nr. of painters: %d\n", OB_getCount());
        LOG_printInt(0, "TEQ End of file, err: %d\n======\n", s_r.err);
    }
    LOG_flush();
    if (s_r.err) {
        LOG_error(s_r.err, "Failed to load TEQ file:\n %s\n", s_r.pagePath);
        return -1;
    }
    return 0;
}
} // namespace

// ---- Fonts
// --------------------------------------------------------------------------------------------------------

FC_Font *teqFontFor(const char *name, int32_t style, int32_t size) {
    FC_Font *f = FC_getFont(name ? name : "", style, size);
    // The cache matches underline and strike-out fonts by their base style; a page that asks
    // for them gets a copy of its own that keeps the style it asked for.
    if (f && (style & 0xC) && f->style != style) {
        auto *copy = static_cast<FC_Font *>(MU_allocHeap1(sizeof(FC_Font)));
        // With heap 1 exhausted the cached font is used as it is: the text loses its line but
        // still has a font.
        if (copy) {
            *copy = *f;
            // Set on the copy, since the cached font may be shared by other texts that want the
            // base style.
            copy->style = static_cast<int16_t>(style);
            return copy;
        }
    }
    return f;
}
