// File-open dialog page: the engine's own "QPFileOpenDlg.teq" shown as a modal dialog view.
//
// The page reads and writes the dialog's state through "QP_FileOpenDlg." plus a field
// ("path", "filter", "fileList", "selectedFile", "enableEditBox", "scrollerType", "x", "y",
// "action"); this module keeps that state, fills the file list of the storage folder and
// calls the requester back with the chosen file. The state lives in heap 2 and is forgotten
// at every reset of the container store. A page may delete only a file of the current
// listing, inside the storage folder.
#pragma once

#include <cstdint>

constexpr const char *FOD_PAGE_NAME = "QPFileOpenDlg.teq";

// The requester: called with the chosen file's full path, or null when nothing was chosen.
struct FOD_Handler {
    void (*callback)(void *user, const char *path);
    void *user;
};

int FOD_open(const FOD_Handler *handler, const char *path, const char *filter); // 1, 0 when memory is short
// The fields are read and written under the engine lock, which the state changes of the engine
// thread take too: a host reads them on its own thread, copying the answer before letting go.
const char *FOD_readVar(const char *name);             // full name; null for no such field
int FOD_writeVar(const char *name, const char *value); // 1 handled, 0 for no such field
int16_t FOD_getX();                                    // the dialog's position while it is open, else 0
int16_t FOD_getY();
int FOD_isOpen();
void FOD_forgetState(); // forget the state record (its memory went with heap 2)
