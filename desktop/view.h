// The desktop view: the engine's page in a drawing area inside a scrolled window. It shows the
// window image of the frame publisher, gives the engine the size of the window's page area,
// turns pointer, touch and key events into the engine's input (with the key state machine),
// and carries the view's commands: refresh, web server, keypad, fit to window, capture, print.
//
// Main thread only.
#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

GtkWidget *VIEW_create(); // the scrolled window (the drawing area inside is the focus widget)
GtkWidget *VIEW_area();   // the drawing area, or null before VIEW_create / after it went away
// The engine is told the page area's first size (640 x 480, before a page tells its own) while
// no window exists yet: it starts before the window.
void VIEW_reportFirstSize();

// Commands.
void VIEW_refresh();
void VIEW_startWebServer();
void VIEW_stopWebServer();
void VIEW_toggleKeypad();
int VIEW_keypadChecked(); // the built-in keypad page is used ("sip" 0)
void VIEW_fitToWindow();
int VIEW_fitChecked();
void VIEW_capture();
// One page, the view scaled to the paper's width. exportPdf: printed into that PDF file without a
// dialog; null: the print dialog. 1 when the page went to the printer (or file).
int VIEW_print(GtkWindow *parent, const char *exportPdf);

// In full screen the page is aligned on the screen as "view_alignment" says.
void VIEW_setFullScreen(int on);

// What the hot keys ask of the frame (About) is registered by it.
void VIEW_setAboutHandler(void (*about)());
