// Notices, tooltips, statistics and view export: what the engine draws on
// its own account rather than for a page object.
// Declared elsewhere too: GW_ also in graphics/fonts.h, graphics/gdi.h, graphics/primitives.h,
// graphics/view.h.
#pragma once

#include <cstdint>

#include "graphics/fonts.h"

// ---- Notices --------------------------------------------------------------------
void GW_setLoadingIndicator(int on); // the view manager wants the "Loading..." notice now (or not)
void GW_drawLoadingIfOn();           // GW_drawLoading when wanted
void GW_drawLoading();               // the loading notice of the setting loading_msg
void GW_drawConnecting();            // "Trying to connect..." over the whole view
// The same as a frame of its own, finished for every host (a library host paints frames only).
void GW_drawConnectingScreen();
// The full-screen message the main loop shows ("Failed to load!" and the
// page name): a white view, text1 in dark red on line 1, text2 in black on
// line 3, text3 in black on line 5, centred; the frame is finished. Any text
// may be null.
void GW_drawMessageScreen(const char *text1, const char *text2, const char *text3 = nullptr);

// ---- Tooltips -----------------------------------------------------------------------
// The switches and looks the system variables QP_ShowTooltips ... set.
struct GW_TooltipConfig {
    int32_t show;          // non-zero: objects draw their own tooltips
    int32_t onTouch;       // non-zero: the tooltip shows at the explicit position
    uint32_t durationMs;   // display time (4000 by default)
    bool hasFont;          // false: the default font
    FC_Font font;          // a copy, so that no cache entry must outlive its page
    uint32_t textColour;   // black by default
    uint32_t background;   // white by default
};
GW_TooltipConfig *GW_tooltipConfig();                     // the live settings (engine thread)
void GW_setTooltip(const char *text);                     // the text under the pointer; a new text restarts its time
void GW_showTooltip(const char *text, int32_t x, int32_t y); // explicit position (touch), then GW_setTooltip
void GW_drawTooltip();                                    // end of frame: the tooltip while its time runs
int32_t GW_overlaysChange();                              // 1 while the tooltip or statistics box needs frames
void GW_drawTooltipBox(const char *text, int32_t x, int32_t y); // the box with its text near (x, y)

// ---- Statistics ---------------------------------------------------------------------
void GW_statBeginPage();            // a page load starts
void GW_statBeginTeqRead();         // one TEQ read starts (the first five are timed)
void GW_statEndTeqRead();
void GW_statCountPainter();         // the TEQ reader made a painter
void GW_statCountImage();           // the image cache added a picture
void GW_statTime(uint32_t *ticks);  // the current tick
void GW_statPrint();                // log the last page load (and redraw, above level 1)
void GW_setStatBoxValues(uint32_t periodMeasMs, uint32_t drawMs, uint32_t valueMs); // the main loop's measurements
void GW_drawStatBox();              // the statistics box while the debug-box level is not 0

// ---- Export -------------------------------------------------------------------------
// Writes the view as a 24-bit ".bmp" file (see notices.cpp for the name
// rules). Returns 1 when the file was written, 0 when not (reported in the log).
int GW_saveViewBmp(const char *path, int32_t width, int32_t height);
// The same inside a folder the host named (the conversion job's export path)
// rather than the setting export_path.
int GW_saveViewBmpIn(const char *folder, const char *path, int32_t width, int32_t height);
