/* text_host.c - a plain C host of libqplib.so that shows text of its own with Pango, as every
 * toolkit program does, while the engine shows a page, then ends the engine and its own life.
 *
 *   text_host PAGE CODE
 *
 * Draws its own caption, runs the engine on PAGE until a frame of the shown page is painted,
 * draws the caption again, ends the engine (QPL_setWndHandle(0), QPL_close, a pause, QPL_uninit),
 * draws once more and returns CODE. 2: the engine did not start; 3: no frame of the page came.
 */
#include "qplib.h"

#include <pango/pangocairo.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

enum { W = 320, H = 240 };

/* Pango's font caches live as long as the process (LeakSanitizer builds). */
const char *__lsan_default_suppressions(void) {
    return "leak:libfontconfig.so\n";
}

static void pause20ms(void) {
    const struct timespec t = {0, 20 * 1000 * 1000};
    nanosleep(&t, NULL);
}

/* The host's own caption, drawn through Pango (and so fontconfig). */
static void caption(cairo_surface_t *surface, const char *text) {
    cairo_t *cr = cairo_create(surface);
    PangoLayout *layout = pango_cairo_create_layout(cr);
    PangoFontDescription *font = pango_font_description_from_string("Sans 12");
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text, -1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
}

int main(int argc, char **argv) {
    if (argc != 3) return 64;
    cairo_surface_t *own = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 40);
    caption(own, "batch 12");

    QPL_Status st = {0};
    st.version = 20;
    if (!QPL_init(0)) return 2;
    QPL_setURL(argv[1]);
    QPL_onSize(W, H);
    QPL_start();
    static uint32_t pixels[W * H];
    QPL_Surface dc = {2, W, H, W * 4, pixels};
    int painted = 0;
    for (int i = 0; i < 3000 && !painted; i++) { /* a minute at most */
        if (QPL_update(&st) == QPL_UPDATE_PAINT && st.state >= 5) painted = QPL_paint(&dc, W, H);
        pause20ms();
    }
    caption(own, "batch 12 shown");

    QPL_setWndHandle(0);
    QPL_close();
    pause20ms();
    QPL_uninit();
    caption(own, "batch 12 done");
    cairo_surface_destroy(own);
    return painted ? atoi(argv[2]) : 3;
}
