// Relay files: files of the controller's web server read through their RAM-disk copies (the page
// cache), handed to the stream layer as relay handles; and the login at the remote-access portal.
//
// Nine slots; the stream layer sees slot n as the relay handle RES_RELAY_FIRST + n - 1. Engine
// thread (taking and freeing a slot is locked).
#pragma once

constexpr int RLY_SLOTS = 9;

// Opens path for the stream layer: "file://" paths as local files; others, with controller access,
// fetched into the RAM disk ("rt" takes a byte-order mark) or, with mode "ru", as a streamed
// download. A relay handle or a stream handle, 0 when the table is full, or -1.
int RLY_FileOpen(const char *path, const char *mode);
// Closes the copy and frees the slot: drop deletes the copy, keep keeps it; otherwise ".teq" pages
// (and the files of a CODESYS V2 project) stay in the cache while "teq_cache" is on, as does every
// copy while a dialog view is open or a project is walked. 0.
int RLY_FileClose(int handle, int drop, int keep);
int RLY_fileSize(int handle);    // size of the slot's copy in bytes
int RLY_localHandle(int handle); // file-handle-layer handle of the copy, -1 when not in use
int getFreeFileHandle();         // a free slot 1..9, or 0 (logged) when all are taken
void RLY_freeFileHandle(int slot);
void RLY_reset(); // every slot closed and freed (the client's reset)

// Before a URL of the remote-access portal ("http(s)://host/remote/...") is opened, logs in at the
// portal with "ovt_user" and "ovt_pass". 1 when logged in.
int RLY_checkRemoteUrl(const char *url);
int RLY_portalLogin(const char *host, int https); // 1 when the portal left a cookie
