// Item lists: one XML request names every process value of the page, one XML reply carries them
// all; a write sends the same kind of request with the action "Write". Also the server's
// capability lines ("cgi-bin/GetSrvInfo.exe"), which choose between the own CGI programs and item
// lists and configure both.
//
// Requests run under the HTTP client's lock (the same as the CGI requests): the request text,
// the reply buffer and the connection slots are single instances.
#pragma once

#include <string>

struct SLIST_List;
struct ProcessPoint;

constexpr int ILR_PATH_SIZE = 260;
constexpr int ILR_METHOD_GET = 1, ILR_METHOD_POST = 2, ILR_METHOD_HEAP = 3;

struct ILR_State {
    char path[ILR_PATH_SIZE]; // request path without a leading '/'
    int method;               // ILR_METHOD_
    int utf8;                 // names and values travel in UTF-8 (else Windows-1252)
    int delayEnabled;         // the server takes a "<delay>" element
    unsigned pendingDelayMs;  // page "DO_SLEEP" time, sent with the next written item
    int serverVersion;        // major * 256 + (minor % 256)
    int serverInfoDone;       // the capabilities were read
    int logErrors;            // 0 while a probe runs: "ILR failed!" texts are silent
    char namePrefix[20];      // "TargetPPOPrefix": before every name sent, off reply names
    int announced;            // the capabilities named an item-list service
};

ILR_State *ILR_state(); // the one instance (engine thread)

// Receives each reply item instead of its storing (the trend graph's sample lists).
typedef void (*ILR_ItemCallback)(SLIST_List *list, const char *name, const char *value, int length);

// ---- Requests -------------------------------------------------------------------------------------
// The path prefix of every controller request: "CGI_RELATIVTOROOT", the page's base path, the
// remote-access portal's "remote/<id>/[relay/<name>/]", or empty. Returns out.
char *ILR_pathPrefix(char *out, int size);
const char *ILR_webServicePage(); // TargetType 20: the page that answers the values ("<page>_xml.htm")
int ILR_poll(const char *host, SLIST_List *list); // the poll of item-list targets; 1 or 0
int ILR_readValues(const char *host, SLIST_List *list, const char *path, int method, ILR_ItemCallback callback);
// Writes one value; record (string kinds only) selects the word-array forms. 1 for a whole 200 reply.
int ILR_writeValues(const char *host, const char *address, const char *value, ProcessPoint *record);
int ILR_writeWebService(const char *host, const char *address, const char *value); // 1 for 200
void ILR_addDelay(unsigned ms); // page sleep time while the server takes delays

// ---- Texts (pure: also the fuzz target's) ----------------------------------------------------------
// The request text of a read (every point of list) or of a write (one item, with the pending
// delay); its length, or -1. Names and values are XML-escaped.
int ILR_buildRead(std::string &out, SLIST_List *list, const char *pageName);
int ILR_buildWrite(std::string &out, const char *address, const char *value, ProcessPoint *record,
                   const char *pageName);
// Stores the items of a reply (list null or callback: by name; text is changed in place); the
// items taken, or -1 when the reply has no "<body>".
int ILR_parseReply(SLIST_List *list, char *text, ILR_ItemCallback callback);
int ILR_urlEncode(char *out, int size, const char *text); // the web-service write's encoding; length or -1

// ---- Server capabilities ---------------------------------------------------------------------------
int ILR_getServerInfo(const char *host);    // reads them once; 1 when a 200 reply was parsed
int ILR_ensureServerInfo(const char *host); // 1 unless they must be read and that failed
void ILR_parseServerInfo(char *text);       // applies the capability lines
void ILR_parseWebService(const char *line); // applies one item-list line ("WebService" too)
void ILR_selectMode();                      // once the start page's parameters are read
int ILR_parseVersion(const char *text);     // "2.02" -> 514
int ILR_isLsWebServer();                    // the server is of the "LSWEBSERVER" kind
int ILR_udpVersion();                       // UDP transport version (0: off)

// ---- Test hooks: observers and stand-ins for the tests, no engine caller -------------------
void ILR_reset();        // defaults: read path, POST, nothing read yet
