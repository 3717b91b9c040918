// Alarm lists: a file viewer whose container source is an alarm macro name shows a list of the
// controller's alarm program ("cgi-bin/alarm.exe", or "cgi-bin/alarm2.exe" for the second
// generation). Buttons and fields of the page drive it by writing its control containers.
#pragma once

struct ALR_ListContext;
struct FV_Layout;

// Offers a write of an "@MACROALR" name to the alarm macros; they may replace the text
// (a buffer of size bytes) and request a redraw. 1 when they acted on it.
int ALR_dispatchMacro(const char *name, char *text, int size);

// ---- Alarm lists shown in a file viewer -----------------------------------------------------------
// A viewer's container source: when the name is one of the alarm macros, the macro runs for the
// viewer (its context made on first use into *context, its 256-byte text buffer the short reply)
// and its kind is returned; 0 for any other container, which the viewer shows as text.
int ALR_runViewerMacro(FV_Layout *viewer, ALR_ListContext **context, char *textBuffer, const char *name, int kind);
// Draws the alarm list of the context into the viewer's rows.
void ALR_loadViewerFile(ALR_ListContext *context, FV_Layout *viewer, const char *text);
// History lists: a write to a filter container (trimmed) that changes it makes the list reload.
void ALR_hookFilters(ALR_ListContext *context);    // the list's name became known
void ALR_unhookFilters(ALR_ListContext *context);  // the viewer lost the focus
void ALR_releaseContext(ALR_ListContext *context); // the viewer goes: its list goes with it
// Where a paged list's rows lie in the controller's whole list, for the viewer's scroll bar.
struct ALR_Paging {
    int page, maxPage; // shown, last
    int pageRows;      // lines a page holds
    int size;          // lines the controller holds
    int lines;         // lines of the block shown
};
// 1 with the paging of a paged list (overview or history) whose size is known, else 0.
int ALR_paging(const ALR_ListContext *context, ALR_Paging *out);
// Shows another page (clamped to the list): the next drawing asks the controller for its block.
void ALR_showPage(ALR_ListContext *context, int page);
// The viewer asked to take the key focus by a list command ("FOCUSALRLST"); cleared by reading.
int ALR_takeFocusRequest(ALR_ListContext *context);
