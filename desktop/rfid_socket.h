// Both ends of the RFID bridge's socket: where the viewer listens, and a sender for other
// programs (an RFID reader service, a script through the program quillpane-rfid).
//
// The socket is $XDG_RUNTIME_DIR/quillpane-rfid, or quillpane-rfid-N for the instance N. One text
// per connection: its length as 4 bytes (big-endian), then that many bytes of UTF-8, at most
// RFID_MAX_TEXT. The viewer closes the connection once it handled the text.
#pragma once

constexpr int RFID_MAX_TEXT = 4096;

// The socket's path for an instance; its length, 0 when there is no runtime folder.
int RFID_socketPath(int instance, char *out, int size);
// Hands a text (UTF-8, 1 to RFID_MAX_TEXT bytes) to the viewer of this instance and waits until
// the viewer handled it (at most timeoutMs). 1 done, 0 no viewer, or it did not take the text.
int RFID_send(int instance, const char *text, int timeoutMs);
