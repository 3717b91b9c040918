// TEQ page reader: turns the byte stream of a TEQ page into page objects.
//
// A page is a version number followed by element codes; drawing attributes carry
// over from one painter to the next in the drawing template, and every painter
// element creates one object through the painter factory. The primitives below
// (numbers, strings, points, extension blocks, fonts) are also used by the painter
// loaders, the painter lists and the condition reader while they read their own
// records from the same stream. Every primitive checks the end of the stream: a
// truncated page sets the reader's error and never reads past its data.
//
// The reader state is module-global: one page is read at a time, on the engine thread.
// Declared elsewhere too: PPO_ also in comm/protocols.h, values/process_points.h,
// values/value_access.h; TEQ_ also in engine/painter_factory.h, engine/painter_lists.h; VM_ also in
// engine/dialog_views.h, engine/main_loop.h, engine/page_loading.h, engine/painter_factory.h,
// engine/view_addresses.h, engine/view_manager.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/streams.h"

struct OB_Object;
struct FC_Font;

// ---- Reader errors (TEQ_getErrno) ---------------------------------------------------------------
constexpr int32_t TEQ_OK = 0;
constexpr int32_t TEQ_ERR_FORMAT = 1;        // format error
constexpr int32_t TEQ_ERR_EOS = 2;           // end of stream inside an element
constexpr int32_t TEQ_END_MARKER = 255;      // end marker seen (not an error once the page ends)
constexpr int32_t TEQ_ERR_NO_END = -1;       // version 105+: the stream ended without the end marker
constexpr int32_t TEQ_ERR_MANUFACTURER = -3; // manufacturer id not accepted (element 37)
constexpr int32_t TEQ_ERR_BAD_END = -35;     // end marker not followed by 255

// ---- Bytes -----------------------------------------------------------------------------------------
// The reader takes stream handles of the stream layer: files, the RAM disk, and memory streams
// (a page fetched over HTTP).
int32_t TEQ_getByte(RES_Handle h); // next byte (0..255), -1 at the end

// ---- Reader state -------------------------------------------------------------------------------
int32_t TEQ_getErrno();
void TEQ_fail(int32_t code); // sets the error unless one is set already (the first one holds)
int32_t TEQ_getVersion();    // editor version of the page being read
OB_Object *TEQ_getTemplate();           // the drawing template of the page being read, or null
void TEQ_setPagePath(const char *path); // name used in messages (set by page loading)
const char *TEQ_getPagePath();
void TEQ_getMainRawSize(int16_t *w, int16_t *h);
void TEQ_getDialogSize(int16_t *w, int16_t *h);
void TEQ_getDialogOffset(int16_t *x, int16_t *y);
void TEQ_setDialogOffset(int16_t x, int16_t y);

// ---- Primitives (stream first; every read of -1 is the end of the stream) ---------------------
int32_t TEQ_readVarInt(RES_Handle h);                          // -1 for the byte 255; 0 at the end (error 2)
int32_t TEQ_readVarIntCounted(RES_Handle h, int32_t *counter); // adds the bytes read to *counter
uint32_t TEQ_readU16(RES_Handle h);                            // big-endian; 0 at the end
uint32_t TEQ_readU32(RES_Handle h);
int32_t TEQ_skip4(RES_Handle h); // the last byte
// Short string (1 length byte): at most size-1 bytes kept, terminated; all bytes consumed;
// null buffer skips. Returns the stored length, -1 at the end of the stream.
int32_t TEQ_readShortString(RES_Handle h, char *buffer, int32_t size);
int32_t TEQ_skipShortString(RES_Handle h);                    // the last byte read
int32_t TEQ_readBytes(RES_Handle h, char *buffer, int32_t n); // n bytes, terminated (buffer n+1); count read
// Long string (uint16 length): at most size-1 bytes kept, terminated; the whole stored length
// is consumed so the stream stays in step. Returns the stored length, -1 at the end.
int32_t TEQ_readString(RES_Handle h, char *buffer, int32_t size);
int32_t TEQ_skipString(RES_Handle h); // bytes skipped
// Long string into a new heap-1 block for an operand of the given kind: 1, or 0 (end of
// stream, or heap 1 exhausted: *text null).
int TEQ_readTypedString(RES_Handle h, char **text, int32_t kind);
int32_t TEQ_readPoint(RES_Handle h, int16_t *x, int16_t *y);       // bytes read, 0 on failure
int32_t TEQ_readScaledPoint(RES_Handle h, int16_t *x, int16_t *y); // then scaled by the page factors
int32_t TEQ_skipExtension(RES_Handle h);                           // 0, or -1
void TEQ_skipTypedText(RES_Handle h);                              // text of a condition operand
FC_Font *TEQ_readFont(RES_Handle h, int32_t code);                 // code 11 or 32; null: no font

// ---- Scaling ---------------------------------------------------------------------------------------
void TEQ_setScale(float factor, int32_t which); // 0 both, 1 x, 2 y; negative or NaN ignored
float TEQ_getScale(int32_t which);              // fy for 2, else fx
int32_t TEQ_isScaled(int32_t which);            // 0 either differs from 1.0, 1 fx, 2 fy
void TEQ_scaleCoord(int16_t *v, int32_t which); // 1 fx, 2 fy, 3 smaller, 4 larger; rounded half away
void TEQ_scaleInt(int32_t *v, int32_t which);   // 1-4 truncated; 5 divides by fx, 6 by fy
// How pages are fitted to the host: 0 fit (one factor), -1 stretch (one per axis), another
// value a fixed factor. Set by the host interface; 1.0 until then.
void TEQ_setScaleMode(float mode);
float TEQ_getScaleMode();
// The size the host reported; 0 x 0 means the screen size.
int32_t VM_getHostWidth();
int32_t VM_getHostHeight();

// ---- Text registration ----------------------------------------------------------------------------
// Makes the process values a page text names known to the process-point list: kind 1 (and 9
// in CODESYS modes) one name, registered with reg set, else only mapped through the symbol
// table; kinds 2 and 4 with reg set: every name of a "#PPO_", "#PPOFF_", "@PPO_" or "@PPOFF_"
// placeholder. The text may be replaced in place by the name to use.
void PPO_registerText(int reg, int32_t kind, char *text);
// A heap-1 copy of len bytes of text, terminated; for process values (kinds 1 and 9) with room
// for the controller address of a symbol. Null when heap 1 is exhausted.
char *TEQ_copyText(const char *text, size_t len, int32_t kind);

// ---- Painter header (element 23) ------------------------------------------------------------------
struct TEQ_PainterHeader {
    int32_t flags; // header flags H
    int16_t x, y, width, height;
    uint8_t painterByte; // painter flag byte
    uint8_t plcId;
    int32_t classId;     // 1..16, 0 named by text, -1 none
    char className[33];  // at most 32 bytes
    char altName[32];    // versions 99 to 103
    uint32_t recordSize; // bytes of the class record (to skip a class without loader)
};
int TEQ_readPainterHeader(RES_Handle h, TEQ_PainterHeader *hdr); // 1, or 0 when it ended early

// ---- Page read --------------------------------------------------------------------------------------
int32_t TEQ_loadFile(RES_Handle h); // 0 read, -1 failed
void TEQ_skipRest();                 // the read ends after this element; the page counts as read

// ---- Test hooks: observers and stand-ins for the tests, no engine caller -------------------
// The reader as a page header of that version leaves it (no error), for tests that read single
// records without a page around them.
void TEQ_setReaderState(int32_t version);
