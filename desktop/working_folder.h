// Where the desktop program keeps its files. A program installed into the system's folders
// (/usr, /opt) cannot write next to itself: its working folder moves to the user's data folder
// ($XDG_DATA_HOME/Kestrelwork/Quillpane/), which the first run fills with the start project
// shipped beside the program ("uqstart.zip", the folder "qp_config").
#pragma once

constexpr int APP_FOLDER_STAYS = 0;
constexpr int APP_FOLDER_MOVED = 26; // the user's data folder was chosen

// The folder the program computes before that: the current folder while the registry value
// "Settings"/"cwd_en" (default 1) is on, else the program's own folder; ending in '/'.
int APP_computedFolder(char *out, int size);
// folder (in/out, size bytes, ending in '/'): APP_FOLDER_MOVED when it was replaced by the data
// folder (and prepared for the first run), else APP_FOLDER_STAYS.
int APP_prepareWorkingFolder(char *folder, int size);
// The same with the system folders given (tests): prefixes of folders a program cannot write to.
int APP_prepareWorkingFolderIn(char *folder, int size, const char *const *systemFolders, int count);
// Copies every file (not the sub-folders) of source into target, both ending in '/'; files
// copied, -1 when memory ran out.
int APP_copyFolderFiles(const char *target, const char *source);
