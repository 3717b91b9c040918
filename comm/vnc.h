// VNC client.
#pragma once

#include <cstdint>

// The next framebuffer-update request asks for this view rectangle in full.
void vnc_setUpdateRect(int16_t x, int16_t y, int16_t width, int16_t height);
