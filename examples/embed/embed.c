/* embed.c - the smallest C host of libqplib.so: it opens a start page, answers the engine's
 * value reads from a table of its own, paints the view into its own pixels and says what it saw.
 *
 *   cc embed.c $(pkg-config --cflags --libs qplib) -o embed
 *   ./embed demo-out/Start.html            (or http://192.168.0.10/Start.html)
 *
 * Exit code 0 once the page has shown its first frame; 1 when it did not within ten seconds.
 * A real host paints into its window on QPL_UPDATE_PAINT and hands the operator's pointer and
 * keys to QPL_mouseDown, QPL_mouseUp and QPL_setKeyEvent.
 */
#define _POSIX_C_SOURCE 200809L /* nanosleep */

#include <qplib.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

enum { WIDTH = 800, HEIGHT = 480 };

/* The process values the host serves; the engine asks for each once per redraw, on its thread. */
static const char *const values[][2] = {
    {"Temperature", "71.25"}, {"Pressure", "152300"}, {"Level", "24"}, {"Alarm", "1"}, {"Pump", "0"},
};

static int readVal(const char *name, char *value, int size) {
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i)
        if (strcmp(name, values[i][0]) == 0) {
            snprintf(value, (size_t)size, "%s", values[i][1]);
            return 1;
        }
    return 0; /* a value the host does not know */
}

static int writeVal(const char *name, const char *value) {
    printf("the page writes %s=%s\n", name, value);
    return 1;
}

int main(int argc, char **argv) {
    static uint32_t pixels[WIDTH * HEIGHT]; /* 0x00RRGGBB, top row first */
    QPL_Surface surface = {1, WIDTH, HEIGHT, WIDTH * 4, pixels};
    QPL_DataservCallbacks callbacks = {100, readVal, writeVal};
    QPL_Status status;
    const struct timespec poll = {0, 20 * 1000 * 1000};
    int shown = 0, frames = 0; /* frames painted since the page was shown */

    if (argc != 2) {
        fprintf(stderr, "usage: %s START-PAGE\n", argv[0]);
        return 2;
    }
    printf("libqplib.so version %d\n", QPL_getLibVersion());
    if (QPL_init(0) != 1) return 1;
    QPL_setDataservCallbacks(&callbacks);
    QPL_setURL(argv[1]);
    QPL_onSize(WIDTH, HEIGHT);
    QPL_start();

    memset(&status, 0, sizeof status);
    status.version = 20;
    /* Until the page's first frame was painted and the status carries the view's size (a poll
     * that brings a notice, such as the view's name, leaves the size to the next one). */
    for (int i = 0; i < 500 && (frames == 0 || status.viewWidth == 0) && status.error == 0; ++i) {
        if (QPL_update(&status) == QPL_UPDATE_VIEW) shown = 1;
        if (QPL_paint(&surface, WIDTH, HEIGHT) && shown) ++frames;
        nanosleep(&poll, NULL);
    }
    QPL_close();
    QPL_uninit();

    printf("view %dx%d, error %d, frames %d, pixel (400, 20) #%06X\n", status.viewWidth, status.viewHeight,
           status.error, frames, (unsigned)(pixels[20 * WIDTH + 400] & 0xFFFFFF));
    return frames > 0 ? 0 : 1;
}
