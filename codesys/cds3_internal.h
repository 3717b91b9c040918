// Shared state of the CODESYS V3 client's sources (not part of its interface): the session
// record, the draw states, the reader of paint records and the helpers the sources share.
#pragma once

#include "codesys/cds3.h"
#include "foundation/bytebuf.h"
#include "graphics/gradients.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct GW_Image;
struct LST_List;
struct HT_Table;

// ---- Draw state ----------------------------------------------------------------------------------------
struct CDS3_DrawState {
    uint8_t fillOn = 1;
    uint8_t lineStyle = 0; // drawing-layer style; 5 means no line
    uint8_t lineWidth = 1;
    uint8_t fillAlpha = 255, lineAlpha = 255, textAlpha = 255;
    uint32_t fillColour = 0xFFFFFF, lineColour = 0, textColour = 0; // engine colours 0x00BBGGRR
    // The font by its triple: the font cache may be emptied while the session lives, so the
    // descriptor is asked for each time it is used.
    char fontName[32] = "Arial";
    int16_t fontStyle = 0, fontSize = 12;
    GRAD_Gradient gradient{255, 0, 0, 0, 255, 255, 0, 0};
};

struct CDS3_NativeControl {
    uint8_t visible = 0;
    int16_t x = 0, y = 0, width = 0, height = 0;
    char picture[128] = ""; // file name of the picture it shows, "" none
};

// A rectangle with both corners inside it (x1 <= x2, y1 <= y2).
struct CDS3_Rect {
    int32_t x1, y1, x2, y2;
};

// One pointer event waiting for the server (kind as CDS3_queueMouseEvent numbers them).
struct CDS3_PointerEvent {
    uint8_t kind;
    int16_t x, y;
};
constexpr int CDS3_POINTER_QUEUE = 64;

struct CDS3_RegisteredName {
    uint16_t id;
    std::string name; // lower-case dotted name
};

// Look-ups among the registered names, so that an image draw never walks them all. Built as names
// come; what was worked out from them is forgotten when names come or the image pool changes.
struct CDS3_NameIndex {
    std::unordered_map<std::string, std::vector<uint32_t>> places; // a name's places among them
    std::unordered_map<std::string, int32_t> leads;       // a prefix's first name, -1 none
    std::unordered_map<std::string, const char *> answers; // image names resolved (null: none)
    std::unordered_set<std::string> missing;               // image names logged as missing
};

// The one session. Reset (not reallocated) by every session start, so that reconnects reuse
// what they made before.
struct CDS3_Session {
    const char *servicePath = "WebVisuV3.bin";
    uint8_t emptyPaintCount = 0; // consecutive paint replies announcing 0 bytes
    uint8_t bigEndian = 0;       // the server's byte order
    uint8_t serverFlag = 0;      // fourth field of the server information
    uint8_t bestFit = 1, bestFitDialogs = 1, isotropic = 1;
    uint8_t colourAlpha = 0;  // colours carry their alpha byte (paint command 42)
    uint8_t registered = 0;   // nothing is sent before
    uint8_t editTextBusy = 0; // an edit text is being sent
    uint32_t clientId = 0;
    uint32_t clientInvalid = 0;
    int32_t serverValue1 = 0, failedPolls = 0, serverValue3 = 0;
    uint32_t sessionId = 0xABCD;
    uint32_t cryptoType = 0, challenge = 0;
    uint16_t loginResult = 0;
    uint8_t autoFontScaling = 0, textUtf8 = 0;
    CDS3_DrawState foreground, background;
    CDS3_DrawState *current = &foreground;
    uint8_t renderLocation = 0; // 0 the view, 1 the background surface
    LST_List *invalidated = nullptr, *clipRects = nullptr; // GW_Rect16 lists of the batch (heap 3)
    std::vector<uint16_t> measuredStrings;                  // width, line height pairs for event 518
    std::vector<uint16_t> measuredChars;                    // values for event 519
    uint32_t measureFlags = 0, measureCount = 0;
    std::vector<CDS3_RegisteredName> registeredNames; // paint command 49
    CDS3_NameIndex nameIndex;
    uint32_t registrationState = 0;
    CDS3_NativeControl native[10];
    int16_t clipOriginX = 0, clipOriginY = 0;
    int16_t runWidth = 0, runStartWidth = 0, runX = 0, runEndX = 0; // the current text run
    // Pointer events in the order they came: a release never gives way to a later move.
    CDS3_PointerEvent pointer[CDS3_POINTER_QUEUE];
    int pointerHead = 0, pointerCount = 0;
    GW_Image *backgroundSurface = nullptr;
    uint8_t drew = 0;         // a batch (or a clear) changed the view since the redraw looked
};

CDS3_Session &CDS3_session();

// ---- Paint data collection (one per session) -----------------------------------------------------------
constexpr uint32_t CDS3_PAINT_BUFFER = 80000;
struct CDS3_PaintData {
    uint32_t commandCount = 0, second = 0, total = 0, received = 0, continuationId = 0;
    uint8_t continuation = 0;
    uint8_t buffer[CDS3_PAINT_BUFFER];
};
CDS3_PaintData &CDS3_paint();
void CDS3_clearPaintData();

// ---- Byte buffers (protocol) ------------------------------------------------------------------------
constexpr int CDS3_COMM_BUFFER = 2800000; // request and reply; a reply keeps one byte for its terminator
uint8_t *CDS3_commBuffer();
BB_Buffer *CDS3_requestBuffer();
BB_Buffer *CDS3_replyBuffer();
void CDS3_bindBuffers(int bigEndian);

// ---- Transport ----------------------------------------------------------------------------------------------
int CDS3_openConnection();                                // handle, 0 on failure
int CDS3_post(int handle, const uint8_t *content, int length); // > 0 sent
int CDS3_receive(int handle, uint8_t *buffer, int *status); // body bytes (terminated), 0 none
void CDS3_closeConnection(int handle);
void CDS3_endTransport(); // the session ends: the kept connection goes
// One request from open to close: the body length of a 200 reply in the communication buffer, 0
// when the request failed. The request is CDS3_requestBuffer's bytes.
int CDS3_exchange();

// ---- Protocol -------------------------------------------------------------------------------------------
// Writes "id, padded size" so that both take headerLength bytes (4, or 2 for tag 0x10).
void CDS3_putTagHeader(BB_Buffer *b, uint32_t id, uint32_t size, int headerLength);
void CDS3_padTo4(BB_Buffer *b);
// Prefix [type 0 0 0]; for type 2 the service header (group from the low byte of groupInfo,
// additional info from bits 16..23).
void CDS3_putServiceHeader(uint32_t groupInfo, BB_Buffer *b, uint16_t serviceId, int type, uint32_t contentSize);
struct CDS3_Event {
    uint32_t id = 0, param1 = 0, param2 = 0;
    uint8_t hasRect = 0;
    int16_t x = 0, y = 0, width = 0, height = 0;
    uint32_t dataSize = 0;
    const uint8_t *data = nullptr;
};
uint32_t CDS3_eventContentSize(const CDS3_Event *e);
// One event request (service 4/4; the continuation request while one is pending) in the request
// buffer; its length.
int CDS3_buildEvent(const CDS3_Event *e);
// Builds and sends one event and parses its reply: 1 when the reply parsed with a result, 0 when it
// carried nothing the client waits for, -1 when no reply came.
int CDS3_sendEvent(const CDS3_Event *e);
int CDS3_getServerInfo();     // 1 known, 0 failed
int CDS3_login();             // 1 when a reply came
int CDS3_registerClient();    // 1 when a client id came
int CDS3_checkRegistration(); // 1 when a reply with a registration state came
// The session's login user and password (36 bytes each); either may be null.
void CDS3_loginFields(char *user, char *password);
// The login secret of the server (setting "cds3_login_key"): 1 when set.
int CDS3_haveLoginKey();

// ---- Paint commands ----------------------------------------------------------------------------------
// The reader of one record: a read past the record's end gives 0 and marks the record overrun.
struct CDS3_Reader {
    const uint8_t *data;
    uint32_t start, end, pos; // the record [start, end) in data; pos absolute
    int bigEndian;
    int overrun;
};
uint8_t CDS3_read8(CDS3_Reader *r);
uint16_t CDS3_read16(CDS3_Reader *r);
int16_t CDS3_readCoord(CDS3_Reader *r);
uint32_t CDS3_read32(CDS3_Reader *r);
float CDS3_readF32(CDS3_Reader *r);
int16_t CDS3_readF32Coord(CDS3_Reader *r); // truncated, kept within 16 bits
uint32_t CDS3_readColour(CDS3_Reader *r, uint8_t *alpha);
uint32_t CDS3_remaining(const CDS3_Reader *r);
// string8 into out (size bytes, terminated): UTF-8 as it is when the session says so, else from
// Windows-1252. The length given beyond the record is cut to what remains.
int CDS3_readString8(CDS3_Reader *r, char *out, int size);
int CDS3_readString16(CDS3_Reader *r, char *out, int size); // UTF-16 units as UTF-8
void CDS3_skip(CDS3_Reader *r, uint32_t n);

struct CDS3_Points {
    int16_t x[4], y[4];
};
void CDS3_readPoints(CDS3_Reader *r, CDS3_Points *p);
int CDS3_isRotated(const CDS3_Points *p);
void CDS3_boxOf(const CDS3_Points *p, int32_t *x, int32_t *y, int32_t *w, int32_t *h); // with the +1

using CDS3_Handler = void (*)(CDS3_Reader *r, uint32_t code, uint32_t size);
// The handlers of texts, images and controls (cds3_texts.cpp).
void CDS3_drawTextCommand(CDS3_Reader *r, uint32_t code, uint32_t size);
void CDS3_startMeasureCommand(CDS3_Reader *r, uint32_t code, uint32_t size);
void CDS3_measureStringCommand(CDS3_Reader *r, uint32_t code, uint32_t size);
void CDS3_measureCharsCommand(CDS3_Reader *r, uint32_t code, uint32_t size);
void CDS3_endMeasureCommand(CDS3_Reader *r, uint32_t code, uint32_t size);
void CDS3_drawImageCommand(CDS3_Reader *r, uint32_t code, uint32_t size);
void CDS3_registerImageNamesCommand(CDS3_Reader *r, uint32_t code, uint32_t size);
void CDS3_openEditControlCommand(CDS3_Reader *r, uint32_t code, uint32_t size);
void CDS3_editBoxResponseCommand(CDS3_Reader *r, uint32_t code, uint32_t size);
void CDS3_createNativeControlCommand(CDS3_Reader *r, uint32_t code, uint32_t size);
void CDS3_callNativeControlCommand(CDS3_Reader *r, uint32_t code, uint32_t size);
void CDS3_showNativeControlCommand(CDS3_Reader *r, uint32_t code, uint32_t size);
void CDS3_setVisualizationNameCommand(CDS3_Reader *r, uint32_t code, uint32_t size);
void CDS3_executeCommand(CDS3_Reader *r, uint32_t code, uint32_t size);
void CDS3_ignoredCommand(CDS3_Reader *r, uint32_t code, uint32_t size);
void CDS3_unknownCommand(CDS3_Reader *r, uint32_t code, uint32_t size);

int CDS3_traceOn();                              // trace bit 0x40000 of "debug.flags"
void CDS3_traceCommand(uint32_t code, const char *name); // "  %#.2x: name"
void CDS3_selectFont(const CDS3_DrawState *s);
void CDS3_drawNativeControls();
// A clip list of the batch (heap 3) and adding to it: the listed rectangles never overlap (up to
// some hundreds of them), so that a primitive drawn once per rectangle reaches each pixel once.
LST_List *CDS3_newRectList();
void CDS3_addRect(LST_List *list, CDS3_Rect r);
void CDS3_addIntersections(LST_List *to, const LST_List *from, CDS3_Rect box); // each of from within box
int CDS3_pageWidth();
int CDS3_pageHeight();

// Every primitive repeats over the clip list, and with many invalidated regions most of them miss
// a shape: while one lives, the clip list holds only the rectangles that the shape's box (grown
// by pad on every side) touches. skip() says that none does: nothing of the shape would show.
class CDS3_ShapeClip {
  public:
    CDS3_ShapeClip(int32_t x, int32_t y, int32_t w, int32_t h, int32_t pad);
    ~CDS3_ShapeClip();
    CDS3_ShapeClip(const CDS3_ShapeClip &) = delete;
    CDS3_ShapeClip &operator=(const CDS3_ShapeClip &) = delete;
    bool skip() const { return skip_; }

  private:
    LST_List *saved_ = nullptr;
    bool active_ = false, skip_ = false;
};

void CDS3_initSurfaces();   // draw states to their defaults, the background surface of the page size
void CDS3_releaseSurface(); // the background surface goes

// ---- Images -------------------------------------------------------------------------------------------
int CDS3_loadImagePool(int preload);
const char *CDS3_resolveImageName(const char *name);

// ---- Edit box ----------------------------------------------------------------------------------------
void CDS3_editBoxControl(int kind, int x, int y, int width, int height, int inputMode, const char *text);
void CDS3_createEditBox();
void CDS3_forgetEditBox();

// ---- Session -------------------------------------------------------------------------------------------
// Waits ms on the engine thread; false when the engine is told to stop meanwhile.
bool CDS3_pause(int ms);
int CDS3_startSession();
void CDS3_clearOutsidePage(); // with best fit off, the view beside and below the page
