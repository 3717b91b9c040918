// Windows, processes and facts of the operating system.
#pragma once

#include <cstdint>

// Resizes the host's main window to a page size in kiosk modes 5 and 6;
// otherwise returns the kiosk value and does nothing.
int SYS_resizeMainWindow(int32_t width, int32_t height);
