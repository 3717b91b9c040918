// The desktop program's command line and the documents it opens.
//
// Options begin with '-' ("-http_port 8090", "-appDir /path", "-i 2", "-v"); '/' introduces one
// only when the word is exactly an option's name, so that an absolute path stays a document.
// Names are compared exactly. The first plain argument is the document to open: an address, a
// ".url" shortcut file or an HTML page. "--help" (or "-h") and "--version" ask for the usage or
// the version instead of a window, as other programs of the system answer them.
#pragma once

#include "foundation/platform_files.h"

struct CMD_Line {
    int httpPort = 0;                  // "http_port" N: when above 0
    char appDir[SYS_PATH_SIZE] = "";   // "appDir" PATH: the working folder
    int instance = 0;                  // "i" N: which window placement the frame keeps
    int verbose = 0;                   // "v": log lines also on standard output
    char document[1024] = "";          // the first plain argument
    int argCount = 0;                  // arguments with the program's own name
    int help = 0;                      // "--help", "-h": the usage, no window
    int version = 0;                   // "--version": the version, no window
};
void CMD_parse(int argc, const char *const *argv, CMD_Line *out);
// The usage text of "--help" (program: the name it was started by).
void CMD_printUsage(const char *program, const char *version);

// What opening a document means.
enum class DOC_Kind {
    Shortcut, // a ".url" file: its "URL=" line of the "[InternetShortcut]" section
    Url,      // an address (http, https, vnc, rtsp): url holds it with '/' separators
    HtmlPage, // an HTML file: folder becomes the HMI folder, url is the bare file name
    Other,    // accepted, nothing opened
};
struct DOC_Route {
    DOC_Kind kind = DOC_Kind::Other;
    char url[1024] = "";
    char folder[SYS_PATH_SIZE] = "";
};
DOC_Route DOC_route(const char *name);
// The URL of a shortcut file; 1 when the section and its "URL=" line were found. A URL longer
// than its line may be (1,020 bytes) or than size holds is refused with an error: 0.
int DOC_readShortcut(const char *path, char *url, int size);
