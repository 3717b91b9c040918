// Alarm lists.
#pragma once

// Offers a write of an "@MACROALR" name to the alarm macros; they may replace the text
// (a buffer of size bytes) and request a redraw. 1 when they acted on it.
int ALR_dispatchMacro(const char *name, char *text, int size);
