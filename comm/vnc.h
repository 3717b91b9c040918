// The VNC session: a "vnc:" address turns the view into a remote desktop. The session parses the
// address, drives the connection through its states (handshake, password, update loop, read
// errors, reconnects), scrolls the view over a larger remote screen by the "vnc_" containers and
// turns keys, keypad buttons and pointer actions into protocol messages. Engine thread only,
// except vnc_stripPassword, which the host's thread may call.
//
// Address: "vnc:" slashes host ["/" depth ["." bits] ["/" password]]; port 5900 unless the host
// names one. The password never reaches the stored, shown or logged address: vnc_stripPassword
// takes it out and keeps it for the session that opens that address.
#pragma once

#include <cstdint>

// ---- Addresses -----------------------------------------------------------------------------------------
struct VNC_Address {
    char host[256];     // "host" or "host:port" as written
    char server[300];   // "host:port" that is connected to
    int depth, bits;    // 0 when not given
    char password[64];  // "" when none
};
// Parses the text after "vnc:" (slashes allowed before the host); 1, or 0 without a host.
int vnc_parseAddress(const char *text, VNC_Address *out);
// In a "vnc:" URL, removes the password part in place and keeps it for vnc_open of the same host
// and depth. 1 when a password was removed. Any thread.
int vnc_stripPassword(char *url);

// ---- Session ---------------------------------------------------------------------------------------------
// Opens the session on host (the rest of the address after its '/'); 0 connected and started, -1
// a bad address or no memory, -2 the server could not be reached (vnc_connectError says why).
int vnc_open(const char *host, const char *path);
int vnc_connectError(); // the socket layer's error of the last open that could not connect
void vnc_close();                                 // disconnects and releases the session
int vnc_run();            // one step per redraw; 1 when the view must be cleared first
int vnc_updateSocket();   // the running session's socket, whose data starts the next step; else -1

// ---- Input ---------------------------------------------------------------------------------------------
// Key: flags 0x80 for a press, bits 0..5 the modifiers (1 Shift, 2 Control, 4 Alt, 8 right Alt);
// code a character (0 for a named key); name the key's name or null.
void vnc_sendKey(int flags, int code, const char *name);
// A key of the keypad page (its key text and the keypad's shift state); 1 when the session took it.
int vnc_keypadKey(const char *key, int shift);
// Pointer: button mask, view position; move 1 for a move.
void vnc_sendPointerEvent(int buttons, int x, int y, int move);
// The next framebuffer-update request asks for this view rectangle in full.
void vnc_setUpdateRect(int16_t x, int16_t y, int16_t width, int16_t height);
void vnc_onDialogClosed(); // a dialog page closed: the password is taken, or its area redrawn
uint32_t vnc_keySymbol(int code, const char *name); // X key symbol of a key (0 for none)
