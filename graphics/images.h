// Image cache: decoded pictures kept by file name, and the contract every picture
// decoder keeps: it receives a GW_PictureRef, obtains the picture's record with
// IMG_ofObject once it knows the size, draws the pixels into the record's bitmap
// between IMG_beginObjectDraw and IMG_endObjectDraw (GW_setPixel, or the bitmap's
// pixels directly), writes width and height back into the reference and returns 0 on
// success or a negative code.
#pragma once

#include <cstdint>

struct RS_Surface;

struct GW_Image {
    char *name;                 // owned copy of the file name, the cache key
    int32_t sizeEstimate;       // bytes
    RS_Surface *bitmap;         // the picture's pixels; null when held elsewhere
    int32_t x, y;               // where the picture was first placed
    int32_t width, height;      // pixel size (0 for a missing file)
    int32_t retries;            // 0 settled; 1 or 2 while it is to be loaded again
    uint32_t created;           // tick at creation
    uint32_t transparentColour; // colour, 0xffffffff for none
    int32_t format;             // 0 plain, 2 external premultiplied, 3 bitmap + alpha plane
    uint8_t *alphaPlane;        // width x height bytes for format 3
    void *external;             // picture object of the system loader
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
constexpr uint32_t IMG_NO_COLOUR = 0xffffffffu; // no transparent colour

// ---- Records ---------------------------------------------------------------------------
GW_Image *IMG_new(const char *name, int32_t x, int32_t y, int32_t w, int32_t h); // zeroed, named
GW_Image *IMG_ofObject(GW_PictureRef *picture, int32_t w, int32_t h); // the picture's record, sized
void IMG_free(GW_Image *image, int32_t whole); // releases pixels; whole: the record and name too
void IMG_beginObjectDraw(GW_PictureRef *picture); // drawing goes into the picture's bitmap
void IMG_endObjectDraw(GW_PictureRef *picture);   // back to the previous target, no copy
void IMG_clear(GW_Image *image, uint32_t colour); // fills the record's bitmap

// ---- Cache -----------------------------------------------------------------------------
int IMG_takeTrimRequest();  // 1 when the cache asked to be trimmed; clears the request
int IMG_cacheHoldsSeveral(); // 1 when the cache holds more than one picture
void IMG_clearCache();      // frees every cached picture
int IMG_drawFile(const char *name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch, int32_t angle); // 1 when drawn
int IMG_cacheRemove(const char *name); // the newest of that name loads again on its next draw; 1 when found
void IMG_setTransparentOverride(uint32_t colour); // used for the following draws; IMG_NO_COLOUR: each picture's own
int IMG_measure(const char *name, int16_t *size); // width, height of the picture (loaded when needed); 1 or 0
// The painters' picture calls: alternatives joined by '|' are tried in turn; 1 drawn.
int DR_drawImage(const char *name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch, int32_t cx,
                 int32_t cy, double angle);
int DR_drawImageSimple(const char *name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch);
