// Platform windows, processes and operating-system facts.
#pragma once

const char *SYS_osName();    // operating-system name text, made once
const char *SYS_osVersion(); // operating-system version text, made once
int SYS_screenWidth();       // screen size in pixels, 0 without a display
int SYS_screenHeight();
int SYS_screenBpp(); // colour depth in bits per pixel, 0 without a display
