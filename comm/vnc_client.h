// The remote framebuffer (RFB 3.3 to 3.8) client: the connection and its byte stream, the
// version and security handshake with VNC authentication, the initialisation with pixel format
// and encodings, update requests, Raw, RRE and Hextile rectangles drawn into a surface, the
// colour map, bell, cut text, and the key and pointer messages.
//
// Every function works on the caller's record: the session (comm/vnc.h) owns one, and the fuzz
// target and the tests make their own over a socket pair. Reads wait at most the socket layer's
// receive time-out per piece, and one server message at most VNC_MESSAGE_LIMIT_MS in all, so a
// slow or hostile server cannot hold the engine thread.
#pragma once

#include <cstdint>

struct RS_Surface;

constexpr int VNC_STATE_VERSION = 0;
constexpr int VNC_STATE_SECURITY = 1;
constexpr int VNC_STATE_ASK_PASSWORD = 2;
constexpr int VNC_STATE_PASSWORD_OPEN = 4;
constexpr int VNC_STATE_AUTH = 5;
constexpr int VNC_STATE_SECURITY_RESULT = 6;
constexpr int VNC_STATE_INIT = 7;
constexpr int VNC_STATE_RUNNING = 8;
constexpr int VNC_STATE_CLOSING = 9;
constexpr int VNC_STATE_CLOSED = 10;
constexpr int VNC_STATE_READ_ERROR = 11;
constexpr int VNC_STATE_RECONNECT = 12;

constexpr int VNC_MESSAGE_LIMIT_MS = 10000; // one server message must arrive whole within this
constexpr uint32_t VNC_TEXT_LIMIT = 4096;   // longest failure reason or server name accepted
constexpr uint32_t VNC_CUT_LIMIT = 1u << 20; // longest cut text accepted (read and dropped)
constexpr int VNC_MAX_SIDE = 16384;         // larger framebuffers are refused
constexpr int VNC_MESSAGES_PER_STEP = 16;   // a server that never pauses still lets the view be drawn

// The 16 bytes of a pixel format as on the wire (maxima in host order here).
struct VNC_PixelFormat {
    uint8_t bpp, depth, bigEndian, trueColour;
    uint16_t redMax, greenMax, blueMax;
    uint8_t redShift, greenShift, blueShift;
};

struct VNC_ServerInit {
    int32_t width, height;   // framebuffer size
    VNC_PixelFormat format;  // the server's own
    char name[256];          // server name (cut to fit)
};

struct VNC_Client {
    int state;          // session state (VNC_STATE_*)
    int major, minor;   // protocol version in use
    int incremental;    // 0: the next request asks for the whole area
    int viewMoved;      // a full update after a scroll or reset is pending
    int askedAhead;     // the next incremental update was asked for at the end of the last step
    int sock;           // -1 when not connected
    int failWaitMs;     // pause after a failed read before draining (500; tests use less)
    uint32_t deadline;  // tick by which the current server message must be read
    int deadlineOn;
    // Receive buffer.
    uint8_t rx[65536];
    int rxPos, rxFill;
    // Output buffer: messages of one step, sent at once.
    uint8_t tx[4096];
    int txFill;
    // The view: the surface drawn into and the part of the framebuffer it shows.
    RS_Surface *view;
    int viewW, viewH;
    int originX, originY;
    int changedX0, changedY0, changedX1, changedY1; // view box the rectangles drew into (x1 <= x0: none)
    int reqX, reqY, reqW, reqH; // next update request
    char address[300];          // "host:port"
    int noUpdateCount, errorCount, reconnectCount;
    int urlDepth, urlBits;      // from the address; 0 when none
    VNC_ServerInit server;
    VNC_PixelFormat format;     // in use
    int colourMapOn;
    uint32_t *colourMap;        // 65536 pixels (0x00RRGGBB), allocated by vnc_clientInit
    uint32_t *lut;              // 65536 pixels for 8 and 16 bpp formats
    uint32_t *row;              // VNC_MAX_SIDE * 16 pixels of scratch for decoding
    int beep;                   // 1: a Bell message sounds (the session's record)
    int bells, cutTexts;        // counters
    // Told around each rectangle drawn into the view, in view coordinates: before it (opaque: it
    // will write every pixel of the box) and after (whole: it did). The session keeps the view's
    // bitmaps in step by them; null in a record of its own (tests, fuzzing).
    void (*beforeRect)(int x, int y, int w, int h, int opaque);
    void (*afterRect)(int whole);
};

// ---- Record --------------------------------------------------------------------------------------
int vnc_clientInit(VNC_Client *c);        // zeroed record with its tables; 1, 0 without memory
void vnc_clientReset(VNC_Client *c);      // as vnc_clientInit leaves it, keeping its tables
void vnc_clientFree(VNC_Client *c);       // tables released, socket closed
void vnc_attachSocket(VNC_Client *c, int sock); // a connected socket (tests, fuzzing)

// ---- Pixel formats -------------------------------------------------------------------------------
// The format chosen by an address's depth and bits (32 or 24, 16 with 16 or 15, 8 with 8, 6
// or 3); 0 when the depth leaves the choice to the server.
int vnc_formatForDepth(int depth, int bits, VNC_PixelFormat *out);
int vnc_serverFormatUsable(const VNC_PixelFormat *f); // the server's own format is drawn as it is
void vnc_setFormat(VNC_Client *c, const VNC_PixelFormat *f); // in use from now (tables rebuilt)
uint32_t vnc_toPixel(const VNC_PixelFormat *f, uint32_t value); // 0x00RRGGBB of a true-colour value

// ---- Connection ------------------------------------------------------------------------------------
int vnc_connect(VNC_Client *c);    // to c->address: the socket, or -1
void vnc_disconnect(VNC_Client *c);
int vnc_flush(VNC_Client *c);      // sends the queued bytes; 1, or 0 with state 12

// ---- Handshake -------------------------------------------------------------------------------------
int vnc_exchangeVersion(VNC_Client *c);                    // 0 success, 1 failure
int vnc_negotiateSecurity(VNC_Client *c);                  // 1 none, 2 VNC authentication, 0 failure
int vnc_sendAuthResponse(VNC_Client *c, const char *password); // 1 sent
int vnc_readSecurityResult(VNC_Client *c);                 // 0 accepted
int vnc_init(VNC_Client *c);                               // 0 success, -1 failure

// ---- Running ---------------------------------------------------------------------------------------
int vnc_requestUpdate(VNC_Client *c);     // queues and sends the request; 1 sent
int vnc_readServerMessage(VNC_Client *c); // 1 when an update drew a rectangle (or cut text came)
// The first message as vnc_readServerMessage, then every further one already waiting (at most
// VNC_MESSAGES_PER_STEP in all); 1 when any drew.
int vnc_readServerMessages(VNC_Client *c);
// The view box the rectangles drew into since the last take (x, y, w, h); 0 when none.
int vnc_takeChanged(VNC_Client *c, int *x, int *y, int *w, int *h);
void vnc_keyEvent(VNC_Client *c, int down, uint32_t key);             // queued
void vnc_pointerEvent(VNC_Client *c, int buttons, int x, int y);     // queued, framebuffer position
