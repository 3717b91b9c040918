// The RFID bridge: another local program (an RFID reader service) hands the running viewer a
// text. The viewer keeps it in the container "CO_RFID"; a text that begins with the tag prefix
// "eWFMobileHdwIntV1.0/" carries a tag, which goes to "TagContent" and to the WebFactory server
// of the current target, whose answer fills "ActionString" and "ActionId".
//
// Texts arrive over a Unix stream socket in the user's runtime folder (rfid_socket.h), mode
// 0600, taken only from processes of the same user (peer credentials); a text's length is
// checked before it is read.
#pragma once

#include "desktop/rfid_socket.h"

constexpr const char *RFID_TAG_PREFIX = "eWFMobileHdwIntV1.0/";

int RFID_start(int instance); // the listener thread; 1 listening
void RFID_stop();             // ends the thread and removes the socket

void RFID_onCopyData(const char *text); // a received text (UTF-8): containers, and a tag's request
void RFID_handleTag(const char *tag);
// Reads the server's reply to the action request: 1 with the action text (at most 255
// characters, into answer of 256 bytes) and id, 0 when the server refused or the reply has no result.
int RFID_parseActionReply(const char *reply, char *answer, int *id);
int RFID_copyUntilTag(const char *text, char *buffer); // up to '<' or the end, at most 255; characters read
