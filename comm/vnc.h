// VNC client.
#pragma once

#include <cstdint>

// The next framebuffer-update request asks for this view rectangle in full.
void vnc_setUpdateRect(int16_t x, int16_t y, int16_t width, int16_t height);
int vnc_open(const char *host, const char *path); // 0 when the session started, else a failure
void vnc_onDialogClosed(); // the password dialog closed: its input is taken and the session goes on
// Pointer event to the VNC server: button mask, view position; move 1 for a move.
void vnc_sendPointerEvent(int buttons, int x, int y, int move);
// Key event: flags are the modifiers (0x80 set for a press), code a character (0 for a named key).
void vnc_sendKey(int flags, int code, const char *name);
// A key of the keypad page (its key text and the keypad's shift state) for the VNC server;
// 1 when the VNC connection took it.
int vnc_keypadKey(const char *key, int shift);
