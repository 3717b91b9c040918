// GW_View: the engine's one off-screen drawing surface. The engine thread
// draws into the draw bitmap; publishing a frame copies it into the shown
// bitmap under the paint mutex, and the host copies only the shown bitmap.
// Declared elsewhere too: DR_ also in graphics/fonts.h, graphics/images.h, graphics/primitives.h,
// graphics/shapes.h; GW_ also in graphics/fonts.h, graphics/gdi.h, graphics/notices.h,
// graphics/primitives.h.
#pragma once

#include <cstdint>

#include "port/raster/raster.h"

struct GW_Image;
struct QPL_Surface;

// A part of the view by its corners, empty when x1 <= x0 or y1 <= y0: what changed since a copy.
// Adding grows it to the smallest box that holds both.
struct GW_Extent {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    void add(const GW_Extent &o) {
        if (o.empty()) return;
        if (empty()) *this = o;
        else x0 = x0 < o.x0 ? x0 : o.x0, y0 = y0 < o.y0 ? y0 : o.y0, x1 = x1 > o.x1 ? x1 : o.x1, y1 = y1 > o.y1 ? y1 : o.y1;
    }
    void addRect(int32_t x, int32_t y, int32_t w, int32_t h) { add(GW_Extent{x, y, x + w, y + h}); }
    GW_Extent within(int32_t w, int32_t h) const { // cut to a w x h image
        return GW_Extent{x0 > 0 ? x0 : 0, y0 > 0 ? y0 : 0, x1 < w ? x1 : w, y1 < h ? y1 : h};
    }
};

// ---- Surface life cycle ----------------------------------------------------
void GW_CreateVirtualHDC();       // the draw target and both view bitmaps of width x height
void GDW_ClearAll();              // releases everything; the view can be created again
void GW_InvalidateView();         // full host redraw, clear pending, view released
void GW_createViewIfWindow();     // GW_CreateVirtualHDC when a host surface is bound
int32_t GW_makeViewIfWindow();    // the same, filled with the background; 1 when there is a view
void GW_checkViewSize();          // start of every redraw: follows the display size
int32_t GW_isViewReady();         // 1 once the view bitmaps exist
uint32_t GW_viewGeneration();     // changes each time the view is made anew (empty)
RS_State *GW_getScreenDC();       // the host's surface state, else the screen reference
RS_State *GW_drawTarget();        // where primitives draw; null while there is no view
// The same for a drawer that reports every rectangle it writes (GW_addFrameChange): a frame that
// nothing else drew into reaches the other bitmap and the host as that box only.
RS_State *GW_drawTargetByRects();
void GW_addFrameChange(int32_t x, int32_t y, int32_t w, int32_t h);
// The same for a drawer that writes rectangles whole (a remote screen's updates), so that the
// shown frame need not be copied where they go: the target taken with the shown frame owed
// (GW_drawTargetDeferred), then before each rectangle x, y, w, h whose every pixel it writes
// GW_drawTargetOver, which gives the shown frame around it, and GW_drewOver once it was written
// whole. Whatever stays owed reaches the draw bitmap before anything else draws or a frame is shown.
RS_State *GW_drawTargetDeferred();
RS_State *GW_drawTargetOver(int32_t x, int32_t y, int32_t w, int32_t h);
void GW_drewOver();
RS_State *GW_drawState(); // the same to read pixels or set clip, pen and text state: no drawing
void GW_setHostSurface(RS_Surface *s); // the desktop program's own window surface (null: none)
// A window's client size becomes the view's size while none is set (before the first page), so
// that the notices shown before it have a view to draw into. Any thread.
void GW_takeWindowSize(int32_t w, int32_t h);
int32_t GW_hasHostSurface();      // 1 while a host window surface is bound (notices draw only then)

// ---- Frames -------------------------------------------------------------------
void GW_finishFrame();            // end of every redraw: publish and count a frame that changed
// The draw bitmap is shown, the bitmaps change places; 0 without view, and 0 when its pixels are
// the shown frame's where anything drew (nothing is then published).
int32_t GW_publishFrame();
int32_t GW_drawMatchesShown();    // 1 when the draw bitmap holds the shown frame's pixels
int32_t GW_frameDrawnInto();      // 1 when something drew since the last publish or equal compare
int32_t GW_publishRect(const int16_t *rect); // x, y, w, h of the draw target -> shown bitmap now
// Host copy; 1 when a frame was copied. A surface of version 2 keeps what the last copy into it
// left: it gets only what changed since, while it is the same surface at the same place.
int32_t GW_paintView(QPL_Surface *hdc);
// The box (x, y, w, h) of the host's surface the last GW_paintView wrote; 1 when not empty. Under
// the paint lock held across both, it is that copy's.
int32_t GW_hostCopyBox(int32_t box[4]);
// A host that shows every frame itself (the desktop program) is called on the engine thread
// right after each frame was published; it copies the shown bitmap (GW_paintView) into its own
// window image. Null: none, the host polls instead.
void GW_setPresentHook(void (*present)());
// A host with a window surface of its own (GW_setHostSurface) is called on the engine thread after
// a rectangle was published outside a frame (a notice, a pressed button), so that it shows at
// once; it copies the shown bitmap as for a frame, without a page transition.
void GW_setPresentRectHook(void (*present)());
int32_t GW_framesPublished();     // frames since the last GW_paintView
// What the host holds, by one rule: it is owed the standing frame when a frame was published
// since its last copy, when its window was made or sized anew (GW_hostWindowChanged), or when it
// would show the view elsewhere than it last got it: another offset (GW_setHostPos), or another
// surface, size or stride. GW_paintView then copies it whole. An unchanged screen with an
// unchanged host owes nothing. surface null: asks about the offset alone (a host's poll).
int32_t GW_frameOwed(const QPL_Surface *surface);
void GW_hostWindowChanged();      // the host's window was made, sized or shown anew
// A redraw that published nothing: a host with a window surface of its own (GW_setPresentHook)
// still gets the standing frame when it is owed one (a window surface bound anew).
void GW_presentIfOwed();
void GW_setClearPending();
int32_t GW_takeClearPending();    // the flag, cleared
int32_t GW_takeHostRedraw();      // host redraw request (1 full, 2 screen followed page), reset
void GW_drawDragFrame(int32_t onDisplay, int32_t x, int32_t y, int32_t w, int32_t h);
void GW_drawXorFrame(RS_State *hdc, int32_t x, int32_t y, int32_t w, int32_t h);
void GW_drawFocusFrame();
void GW_getFrameTicks(uint32_t *redrawStart, uint32_t *redrawEnd, uint32_t *copyEnd); // statistics

// ---- Drawing into a picture --------------------------------------------------
void GW_beginBitmapDraw(GW_Image *image);
void GW_endBitmapDraw(GW_Image *image, int32_t blit);
void GW_restoreRect(const RS_Surface *bitmap, int32_t x, int32_t y, int32_t w, int32_t h);

// ---- Sizes and positions --------------------------------------------------------
void GW_getDisplaySize(int32_t *w, int32_t *h);
void GW_getViewSize(int32_t *w, int32_t *h);   // size of the existing view (0 x 0 without)
void GW_getHostPos(int32_t *x, int32_t *y);
void GW_setHostPos(int32_t x, int32_t y);      // the host's view offset
void GW_getScreenPos(int32_t *pair);           // host position + alignment; remembered
void GW_alignToScreen(int32_t *x, int32_t *y);
void GW_getScreenSize(int32_t *w, int32_t *h);
void GW_readScreenMetrics();
void GW_logDeviceCaps();
void GW_probePixelFormat();
uint32_t GW_rgbToPixel(uint32_t colour);
void GW_pixelToRgb(uint8_t *red, uint32_t pixel, uint8_t *green, uint8_t *blue);

// ---- Page state of the DR_ layer --------------------------------------------------
void DR_setTeqSize(int32_t w, int32_t h);
void DR_getTeqSize(int32_t *w, int32_t *h);      // null pointers allowed
void DR_getVisibleSize(int32_t *w, int32_t *h);  // page size limited to the screen the host shows it on
void DR_lockTeqSize(int32_t on);
void DR_requestFullRedraw();
void DR_setBackgroundColor(uint32_t colour);
uint32_t DR_getBackgroundColor();
char DR_getRedrawHold();                         // first character of the setting bg_color
int32_t DR_resetView();
void DR_clearView();
void DR_clearRect(int32_t x, int32_t y, int32_t w, int32_t h);

// ---- Page state the drawing layer asks ------------------------------------------------
// The drawing layer lies below the engine: what it needs to know of the page, the objects and
// the controller it asks through this record, which the engine registers at start. Until then
// every question gets the answer of an empty engine (no page, no objects, no lock to take).
struct GW_PageHooks {
    int (*paintLock)(int lock);                  // the paint mutex: 1 take, 0 give back
    int (*screenFollowsPage)();                  // 1 when the screen size follows the page size
    int (*isFirstRedraw)();                      // 1 during the first redraw after a page change
    int (*isKeypadOpen)();                       // 1 while a keypad view is open
    void (*requestFullRedraw)();                 // the next redraw draws the whole page
    void (*forcedDisplaySize)(int32_t *w, int32_t *h); // settings' forced size (0: none)
    void (*drawFocus)();                         // mark the focused object
    const char *(*pageName)();                   // the requested page's name
    unsigned (*period)();                        // the main loop's period in ms
    int16_t (*objectCount)();                    // objects of the page
    void (*notifyTooltip)();                     // the tooltip message to the current layer
    void (*pointerPos)(int16_t *x, int16_t *y);  // the hover point
    int (*readValue)(const char *name, char *out, int size); // a system variable's text; 1 found
    int (*initMode)();                           // 1 while a page's initial values load
    int (*lastHttpStatus)();                     // status of the last HTTP answer (0: none)
    void (*clearHttpStatus)();
    void (*fetchPicture)(const char *name);      // a compressed CODESYS picture is fetched first
    void (*hostSize)(int32_t *w, int32_t *h);     // the size the host shows the view at (0: not told)
};
void GW_setPageHooks(const GW_PageHooks *hooks); // a static record
const GW_PageHooks *GW_page();                   // the registered record, or the empty engine's
