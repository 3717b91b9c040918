// File commander pages: two two-pane file managers that a page builds from text fields, buttons
// and file viewers bound to system variables. The local commander ("QP_LOCAL_FT.") works between
// two folders of the panel, the HTTP commander ("QP_HTTP_FT.") between a local folder and a
// folder of the controller ("cgi-bin/FileOps.exe" lists, deletes and renames there; HTTP
// downloads and uploads copy). Each pane writes its listing into a RAM-disk file that a file
// viewer shows; the page selects by writing the pane's variables and starts commands by "cmd".
//
// Local panes stay inside the folder of the setting "file_commander_root": a pane's path is
// read below it ('\' or '/' as separator), and whatever would leave it is refused.
#pragma once

#include <string>

int LFT_readVariable(const char *name, char *out);               // name after "QP_LOCAL_FT."; 1, 0 unknown
int LFT_writeVariable(const char *name, const char *text, int init); // 1 taken, 0 unknown
int HFT_readVariable(const char *name, char *out);               // name after "QP_HTTP_FT."
int HFT_writeVariable(const char *name, const char *text, int init);
int LFT_runCommand(const char *command); // 1 when it succeeded
int HFT_runCommand(const char *command);

// ---- Controller listings (pure: also the fuzz target's) ----------------------------------------------
// The pane's text of a "cmd=dir" reply: its plain names, folders ("/name") first; any other line is
// dropped.
std::string HFT_paneListing(const std::string &reply);
// Where a line of a "cmd=rdir" reply for the controller folder source is copied to below the local
// folder target: the local path, or "" when the line lies outside source or holds more than plain
// names below it.
std::string HFT_treeTarget(const std::string &source, const std::string &target, const std::string &line);
