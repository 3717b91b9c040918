// Image cache: decoded pictures kept by file name, and the contract every picture
// decoder keeps: it receives a GW_PictureRef, checks the picture's size against
// IMG_MAX_SIDE before it allocates anything, obtains the picture's record with
// IMG_ofObject once it knows the size, draws the pixels into the record's bitmap
// between IMG_beginObjectDraw and IMG_endObjectDraw (GW_setPixel, or the bitmap's
// pixels directly), writes width and height back into the reference and returns 0 on
// success or a negative code.
//
// Pictures are drawn plainly, stretched, with a transparent colour (format 0), with the
// premultiplied alpha of the system loader's pictures (format 2) or an alpha plane
// (format 3), and rotated. Engine thread only: nothing here is locked.
// Declared elsewhere too: DR_ also in graphics/fonts.h, graphics/primitives.h, graphics/shapes.h,
// graphics/view.h.
#pragma once

#include <cstdint>

struct RS_Surface;
struct RS_State;
struct IMG_External;

// The widest and tallest picture the engine accepts, in the cache and in every decoder:
// larger pictures are refused before anything is allocated for them.
constexpr int32_t IMG_MAX_SIDE = 8192;
// The one rule every decoder keeps before it allocates: both sides from 1 to IMG_MAX_SIDE, and
// the pixels (4 bytes each) within the picture memory ("img_mem_max"), since a file of a few
// bytes may declare hundreds of megabytes. A refusal is logged with the declared size.
bool IMG_sizeAllowed(int64_t w, int64_t h);

constexpr uint32_t IMG_NO_COLOUR = 0xffffffffu; // no transparent colour

struct GW_Image {
    char *name;                 // owned copy of the file name, the cache key
    int32_t sizeEstimate;       // bytes: width x height x 4 + name length + 169; 0 for a missing file
    RS_Surface *bitmap;         // the picture's pixels; null when held elsewhere
    int32_t x, y;               // where the picture was first placed
    int32_t width, height;      // pixel size (0 for a missing file)
    int32_t retries;            // 0 settled; 1 or 2 while it is to be loaded again
    uint32_t created;           // tick at creation
    uint32_t transparentColour; // colour, IMG_NO_COLOUR for none
    int32_t format;             // 0 plain, 2 external premultiplied, 3 bitmap + alpha plane
    uint8_t *alphaPlane;        // width x height bytes for format 3
    IMG_External *external;     // picture object of the system loader
    int64_t order;              // place in the cache: a larger value is newer
};

// A page object's reference to its picture, or one built on the stack for one call.
struct GW_PictureRef {
    const char *name;           // the picture's file name
    int16_t x, y, width, height; // target rectangle; decoders write the picture's size back
    int32_t imageCount;         // images decoded from a file that holds several
    uint32_t info;              // bit 0: report the size only, do not decode
    uint8_t transparent;        // the transparent colour applies
    uint8_t transparentIndex;   // palette index of the transparent colour
    uint32_t transparentColour; // colour
    GW_Image *image;            // the object's record, created on first draw
};

constexpr uint32_t IMG_INFO_ONLY = 1;   // GW_PictureRef::info: size query

// ---- Records ---------------------------------------------------------------------------
GW_Image *IMG_new(const char *name, int32_t x, int32_t y, int32_t w, int32_t h); // zeroed, named
GW_Image *IMG_ofObject(GW_PictureRef *picture, int32_t w, int32_t h); // the picture's record, sized; null above the limit
void IMG_free(GW_Image *image, int32_t whole); // releases pixels; whole: the record and name too
void IMG_freeWhole(GW_Image *image);           // IMG_free (image, 1)
void IMG_deleteBitmap(GW_Image *image);        // only the bitmap
void IMG_beginObjectDraw(GW_PictureRef *picture); // drawing goes into the picture's bitmap
void IMG_endObjectDraw(GW_PictureRef *picture);   // back to the previous target, no copy
void IMG_clear(GW_Image *image, uint32_t colour); // fills the record's bitmap

// ---- Cache -----------------------------------------------------------------------------
void IMG_newList();                  // an empty cache
void IMG_clearCache();               // frees every cached picture
GW_Image *IMG_cacheFind(int32_t w, int32_t h, const char *name); // newest of that name (any case); w, h 0: any size
int IMG_cacheAdd(GW_Image *image);   // 1 cached; 0 for "nocache..." names (the record is freed)
int IMG_cacheRemove(const char *name); // the newest of that name loads again on its next draw; 1 when found
int IMG_takeTrimRequest();           // 1 when the cache passed its limit; clears the request
int IMG_cacheHoldsSeveral();         // 1 when the cache holds more than one picture
uint64_t IMG_cacheTotal();           // the size estimates of the cached pictures, in bytes; any thread
void IMG_setTransparentOverride(uint32_t colour); // used for the following draws; IMG_NO_COLOUR: each picture's own
uint32_t IMG_transparentOverride();

// ---- Loading and drawing by name ----------------------------------------------------------
// Draws the named picture, loading it into the cache first: 1 drawn (or settled with nothing
// to draw), 0 not found (tried again on the next two draws, unless the server said 404).
// stretch scales to w x h;
// cx, cy and angle (degrees) rotate about (cx, cy).
int IMG_drawFile(const char *name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch, int32_t cx,
                 int32_t cy, double angle);
int IMG_loadFile(GW_PictureRef *picture, int32_t stretch, int32_t cx, int32_t cy, double angle); // 1 loaded and drawn
int IMG_getSize(const char *name, int16_t *size); // width, height of the picture (loaded when needed); 1 or 0
int IMG_measure(const char *name, int16_t *size); // the same; SVG files are measured by their loader, once
// The painters' picture calls: alternatives joined by '|' are tried in turn; 1 drawn.
int DR_drawImage(const char *name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch, int32_t cx,
                 int32_t cy, double angle);
int DR_drawImageSimple(const char *name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch);
int DR_drawImageFile(const char *name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch, int32_t cx,
                     int32_t cy, double angle); // XBM files first, then the cache

// ---- Drawing a record (into the view's draw target, once per clip rectangle) ------------------
int IMG_draw(GW_Image *image, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch); // plain, keyed
int IMG_drawTransparent(GW_Image *image, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch,
                        uint32_t colour);
// Per-pixel composition: transparent colour, alpha plane or premultiplied alpha, rotation.
int IMG_drawScaled(GW_Image *image, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch, int32_t cx,
                   int32_t cy, double angle);
int IMG_drawPlugin(GW_Image *image, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch); // external picture

// ---- External pictures: the plug-in's exports when bound, else the engine's own ----------------
// 0 drawn, -2 drawing failed, -1 without picture.
int IMG_extDraw(GW_Image *image, int32_t x, int32_t y, RS_State *hdc);
// The same onto an off-screen surface whose pixels' top byte receives the blended alpha.
int IMG_extDrawAlpha(GW_Image *image, int32_t x, int32_t y, RS_State *hdc);
int IMG_extDrawBlt(GW_Image *image, int32_t sx, int32_t sy, RS_State *hdc, int32_t x, int32_t y, int32_t w,
                   int32_t h);
int IMG_extStretch(GW_Image *image, int32_t x, int32_t y, int32_t w, int32_t h, RS_State *hdc);
int IMG_extRelease(GW_Image *image);

// ---- System picture loader ----------------------------------------------------------------------
RS_Surface *IMG_loadFromMemory(GW_Image *image); // JPEG as a bitmap; PNG into image->external (null)
bool IMG_loadViaImageClass(GW_Image *image, const uint8_t *bytes, int64_t count); // PNG: external, premultiplied
int IMG_premultiplyAlpha(IMG_External *picture, int32_t rounding); // -1 without picture, else 0

// ---- Image plug-in ---------------------------------------------------------------------------------
void IMG_loadPlugin();   // binds libkwkimgapi.so from the program's folder, when it is there
int IMG_unloadPlugin();  // 1 when a bound plug-in was let go
int IMG_pluginBound();   // 1 while a plug-in is bound
