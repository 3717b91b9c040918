// Platform windows, processes and operating-system facts.
#pragma once

#include <cstdint>

const char *SYS_osName();    // operating-system name text, made once
const char *SYS_osVersion(); // operating-system version text, made once
int SYS_screenWidth();       // screen size in pixels, 0 without a display
int SYS_screenHeight();
int SYS_screenBpp(); // colour depth in bits per pixel, 0 without a display

// Resizes the host's main window to a page size in kiosk modes 5 and 6;
// otherwise returns the kiosk value and does nothing.
int SYS_resizeMainWindow(int32_t width, int32_t height);
