// Image cache: decoded pictures kept by file name.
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

int IMG_takeTrimRequest();  // 1 when the cache asked to be trimmed; clears the request
int IMG_cacheHoldsSeveral(); // 1 when the cache holds more than one picture
void IMG_clearCache();      // frees every cached picture
int IMG_drawFile(const char *name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t stretch, int32_t angle); // 1 when drawn
