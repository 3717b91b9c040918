// Station list "QP_STATION.xml": the controllers and servers a panel may connect to.
//
// A station is a group of containers "QP_STATION.url[i].name", ".href", ".pwd", ".uname",
// ".upass", ".uid" and any further field; pages show and edit them and drive the list
// through the command containers "QP_STATION_save", "_Set", "_Del", "_Up" and "_Dw". The file
// (UTF-8 XML in the working folder) is written owner-only through a temporary, because it
// holds passwords; a station's password goes only to that station's host.
#pragma once

constexpr const char *STN_FILE_NAME = "QP_STATION.xml";

int STN_init();                              // load the file, make the command containers; the count read
int STN_load(const char *path);              // stations read (0 when the file cannot be opened)
int STN_save(const char *path, int count);   // stations 0..count-1; the entries counted (-1 not written)
void STN_clear();                            // empty name, href and credentials of every station
int STN_findByUid(const char *uid);          // first station with that "uid", else -1
int STN_count();                             // "QP_STATION_Nr" (0 when missing)
void STN_raiseCount(int count);              // the station count becomes at least count
