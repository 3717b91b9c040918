// Relay file table: remote files of the controller read through their cached copies.
#pragma once

// Relay handle (32 to 40, see foundation/streams.h), a local or network stream handle, 0 when
// the table is full, or -1.
int RLY_FileOpen(const char *path, const char *mode);
int RLY_FileClose(int handle, int flag, int keep); // 0
int RLY_fileSize(int handle);                      // size of the slot's cached copy in bytes
int RLY_localHandle(int handle); // file-handle-layer handle of the cached copy, -1 when not in use
// Before a URL of the remote-access portal is opened, the agent logs in there. 1 when it did.
int RLY_checkRemoteUrl(const char *url);
