/* qpl_types.h - the records the Quillpane engine and its hosts share (libqplib.so).
 *
 * qplib.h includes this; the engine's own layers include it alone, so a drawing or platform
 * module needs the records without the whole library interface.
 */
#ifndef QPL_TYPES_H
#define QPL_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t QPL_Window;          /* host window handle; opaque to the engine */

typedef struct QPL_Surface {           /* what QPL_paint draws into */
    int32_t   version;                 /* 1; 2: the pixels keep what the last QPL_paint into them
                                          left, and only what changed since is painted */
    int32_t   width, height;           /* pixels */
    int32_t   stride;                  /* bytes per row */
    uint32_t *pixels;                  /* 0x00RRGGBB, top row first */
} QPL_Surface;

#define QPL_STATUS_VERSION 20          /* the QPL_Status layout below: every field is written */

typedef struct QPL_Status {            /* caller-owned block filled by QPL_update */
    int32_t version, viewWidth, viewHeight, offsetX, offsetY, state;
    const char *url, *view;
    int32_t error, inputPanel;
} QPL_Status;

/* The host's data server: the engine asks the host for process values (value-access modes 0 and
 * 2) and the web server serves the host's values through it.
 * Threads: the callbacks are called on the engine thread (a page's values, its writes), on the web
 * server's thread while it runs (its value services, concurrently with the engine thread), and on
 * the host's own thread inside its QPL_read and QPL_write of process values. They must be safe for
 * that, return quickly (the engine waits for them; each value is asked once per redraw), and must
 * never wait for the host's own thread, which may itself be waiting in a QPL_ call for the engine.
 * pReadVal fills value (a buffer of size bytes: 256, up to 4096 for the web server's service call)
 * and returns 1 when it gave the controller's raw text (the engine then scales and formats it by the
 * name's symbol), another non-zero value for a text shown as it stands, and 0 when it does not know
 * the name (the value reads empty).
 * pWriteVal returns non-zero when it took the value; in value-access mode 2 a 0 sends the value on
 * to the controller. Either member may be NULL. */
typedef struct QPL_DataservCallbacks { /* the engine copies only these members */
    int32_t version;                   /* at least 100 */
    int (*pReadVal)(const char *name, char *value, int size);
    int (*pWriteVal)(const char *name, const char *value);
} QPL_DataservCallbacks;

#ifdef __cplusplus
}
#endif

#endif /* QPL_TYPES_H */
