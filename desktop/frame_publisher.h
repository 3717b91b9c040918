// The window image: how a GTK program shows the engine's frames without the engine thread ever
// touching GTK. Reusable by any GTK host that compiles the engine in (the desktop program, the
// embeddable control).
//
// The engine thread, at the end of every redraw, copies the published frame into the window
// image under the engine's paint lock (with the page transition a page action asked for) and
// asks the main loop to redraw the widget. The main thread takes the image under the same lock
// and paints it with cairo. The image exists only while a widget is bound: unbinding frees it
// under the paint lock, so the engine never copies into memory that went away with the window.
//
// Threads: FP_bind, FP_unbind, FP_draw and FP_takeSize belong to the main thread (GTK's);
// FP_present runs on the engine thread (it is the engine's present hook).
#pragma once

#include <cstdint>

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;

// The widget that shows the image (null: an image without a widget, painted by FP_draw on
// request only); installs the present hook.
void FP_bind(GtkWidget *widget);
void FP_unbind();                // frees the image under the paint lock; the engine stops copying
// Main thread: told after the widget took a new size of the image, and whether a page's frame
// (not a notice drawn before the first page) gave it (null: nobody).
void FP_setSizeHook(void (*hook)(int width, int height, int ofPage));

// Engine thread: the frame just published (and its transition) into the window image, then a
// redraw of the widget asked of the main loop. Nothing while no widget is bound.
void FP_present();

// Main thread: paints the image at its origin (the shown edit overlays over it) and the rest of
// the clip with background (0x00RRGGBB). 1 when an image was painted.
int FP_draw(cairo_t *cr, uint32_t background);
// Any thread: the engine's background colour (0x00BBGGRR) as it was at the last frame.
uint32_t FP_background();
// Main thread: where FP_draw puts the image's top-left corner in the widget (0,0 until set).
void FP_setOrigin(int x, int y);
// Main thread: the part of the image that changed since the last call (1, box written), else 0.
int FP_takeDamage(int *x, int *y, int *width, int *height);
// Main thread: the image's size changed since the last call, or the first page came at the size
// of the notice before it (1, size written, and in ofPage whether a page's frame gave it), else 0.
int FP_takeSize(int *width, int *height, int *ofPage = nullptr);
// Main thread: the image's size (0 x 0 without one).
void FP_size(int *width, int *height);
// Main thread: 1 and the size when a page's frame gave the image its size; 0 before (a notice's).
int FP_pageSize(int *width, int *height);
// Any thread: a copy of the window image as it stands (0x00RRGGBB, w x h); 1 when one exists.
// The caller frees *pixels with delete[].
int FP_snapshot(uint32_t **pixels, int *width, int *height);
