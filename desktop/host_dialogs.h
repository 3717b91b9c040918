// The engine's dialogs as GTK shows them: message boxes, the start-up address prompt
// ("Configuration"), the open and save dialogs, the folder browser, and the clipboard. The
// engine may ask from any thread; the dialogs run on the main thread (a caller on another
// thread waits, until shutdown cuts the wait short and the dialog counts as cancelled).
#pragma once

typedef struct _GtkWindow GtkWindow;

void DLG_install(GtkWindow *parent); // the hooks of the engine; parent of every dialog (may be null)
void DLG_setParent(GtkWindow *parent);
// A message box on the main thread: the button pressed (HOST_ID_...).
int DLG_messageBox(const char *text, const char *caption, int style);
