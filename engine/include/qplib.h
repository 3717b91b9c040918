/* qplib.h - the flat C interface of the Quillpane engine (libqplib.so).
 *
 * Every string is UTF-8. Records passed by pointer start with a version word.
 * Each side allocates and frees its own memory; the library copies what it keeps.
 * All QPL_ calls of a host come from one thread.
 */
#ifndef QPLIB_H
#define QPLIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QPL_API __attribute__((visibility("default")))
#else
#define QPL_API
#endif

/* ---- Types shared with hosts ------------------------------------------ */

typedef uintptr_t QPL_Window;          /* host window handle; opaque to the engine */

typedef struct QPL_Surface {           /* what QPL_paint draws into */
    int32_t   version;                 /* 1 */
    int32_t   width, height;           /* pixels */
    int32_t   stride;                  /* bytes per row */
    uint32_t *pixels;                  /* 0x00RRGGBB, top row first */
} QPL_Surface;

typedef struct QPL_Status {            /* caller-owned block filled by QPL_update */
    int32_t version, viewWidth, viewHeight, offsetX, offsetY, state;
    const char *url, *view;
    int32_t error, inputPanel;
} QPL_Status;

typedef struct QPL_DataservCallbacks { /* host data server; the engine copies only these members */
    int32_t version;                   /* at least 100 */
    int (*pReadVal)(const char *name, char *value, int size);
    int (*pWriteVal)(const char *name, const char *value);
} QPL_DataservCallbacks;

/* ---- Functions -------------------------------------------------------- */
/* (declared by the modules that build them, section by section) */

#ifdef __cplusplus
}
#endif

#endif /* QPLIB_H */
