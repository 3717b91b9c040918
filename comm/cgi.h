// The controller's own CGI programs: the request driver and the value front ends.
//
// A controller's web server reads and writes process values, orders the list of values a page
// needs, reads alarm and trend data and answers its capabilities through a small family of CGI
// programs ("cgi-bin/readVal.exe" ...). CGI_request builds and sends one such request by its
// action number and judges the reply; the front ends turn the value poll of the process points
// into order, read and write requests and store the reply lines into the points.
//
// Every request runs under the HTTP client's lock (CGI_lock): the request and reply buffers, the
// connection slots and the item-list requests share it, whichever thread asks.
#pragma once

#include <string>
#include <vector>

struct SLIST_List; // the process-point list
struct SLIST_Node;

// ---- Actions ---------------------------------------------------------------------------------------
// Numbers 13 to 22 are also the request kinds of the platform HTTP path's link layer (KLHTTP_);
// those it alone sends have no CGI request of their own.
enum CGI_Action : int {
    CGI_READ_VALUE = 0,     // "cgi-bin/readVal.X?" prefix + address
    CGI_WRITE_VALUE = 1,    // "cgi-bin/writeVal.X?" prefix + address, '+' (".exe") or '=' (".cgi"), value
    CGI_READ_FILE = 2,      // "cgi-bin/ReadFile.X?" list name
    CGI_ORDER = 3,          // "cgi-bin/OrderValues.X?" order string
    CGI_ALARM = 6,          // "cgi-bin/alarm.X?" query
    CGI_TREND = 7,          // "cgi-bin/trend.X?" query
    CGI_RAW = 8,            // the buffer's path (reply not copied back)
    CGI_RAW_POST = 9,       // the buffer's path; its query is posted as the body
    CGI_ALARM2 = 10,        // "cgi-bin/alarm2.X?" query
    CGI_PLC = 11,           // "plc?" query
    CGI_ITEM_LIST = 13,     // link layer: the item-list request
    CGI_ORDER_POST = 14,    // "cgi-bin/OrderValues.X", the order string posted
    CGI_READ_TIMESTAMP = 15, // "cgi-bin/readTimestamp.X"
    CGI_SERVER_INFO = 16,   // "cgi-bin/GetSrvInfo.exe", always ".exe"
    CGI_FORM_POST = 16,     // link layer: a form post whose status and reply are kept (KLHTTP_lastPost)
    CGI_LOCAL_COMMAND = 17, // link layer: a command to the local HMI host
    CGI_PLC_PAGE_WRITE = 18, // link layer: the PLC page's write to "plcpost", its status reported
    CGI_S7_READ = 19,       // link layer: an S7 read job ("__S7Sys/get/...")
    CGI_S7_WRITE = 20,      // link layer: an S7 write job ("__S7Sys/put/...")
    CGI_POST_COLLECT = 21,  // link layer: a post whose reply body is collected into the output
    CGI_UPLOAD = 22,        // link layer: a file uploaded to the controller
    CGI_TBOX_WRITE = 81,    // "TBoxWriteReturn.html?" address "=" value "&%24="
    CGI_RAW_QUERY = 82,     // the query unchanged
};

constexpr int CGI_ORDER_LIMIT_DEFAULT = 1500; // "cgiOrderListMaxSize"
constexpr int CGI_ORDER_LIMIT_MIN = 100;
constexpr int CGI_ORDER_LIMIT_MAX = 16384;
constexpr int CGI_POSTED_PART_LIMIT = 16384; // a posted order part stays below this
// The path of one request behind the CGI prefix: a program's name and a GET order part of the
// largest limit a page may ask for.
constexpr int CGI_PATH_SIZE = CGI_ORDER_LIMIT_MAX + 1024;

// ---- Request driver ------------------------------------------------------------------------------
// One request: host null is the current target; query is the address, list name or query text
// the action needs; buffer (size bytes) carries the value of a write in and the reply text out.
// 1 for a reply with status 200, 301, 302, 303, 305 or 307; 0 otherwise (and for an unknown
// action, with "Relay URL: Undefined command !\n" in the buffer).
int CGI_request(const char *host, int action, const char *query, char *buffer, int size);
int KL_request(const char *host, int action, const char *query, char *buffer, int size); // the same, unlocked
void CGI_lock();   // the HTTP client's lock (recursive): waits for the request in progress
void CGI_unlock();
struct CGI_Guard {
    CGI_Guard() { CGI_lock(); }
    ~CGI_Guard() { CGI_unlock(); }
    CGI_Guard(const CGI_Guard &) = delete;
    CGI_Guard &operator=(const CGI_Guard &) = delete;
};
int CGI_lastStatus();      // status of the calling thread's last CGI reply (0: none arrived)
const char *CGI_lastBody(); // body of the last 200 reply (in the shared reply buffer), or null
int CGI_lastBodyLength();   // its length in bytes (it may hold NUL bytes)
void CGI_clearLastBody();
int CGI_knownAction(int action); // 1 for the actions of the table above
// The request path of an action (without the CGI path prefix); 1, or 0 for an unknown action or
// a path that does not fit. For tests and the benchmark: the driver's own table.
int CGI_buildPath(int action, const char *query, const char *buffer, char *path, int size);
// Replies without a controller, for the fuzz targets of the reply parsers: while a source is set
// every CGI request is answered by it (1 with its reply in buffer, 0 failed). null: the network.
using CGI_ReplySource = int (*)(int action, const char *query, char *buffer, int size);
// The libcurl path ("mfc_http_en" bit 1, or an https target): requests go there instead.
int CGI_platformPath();
std::string CGI_platformUrl(const char *host, const char *prefix, const char *path); // host null: the target
// One request through libcurl (a body posts it); the status or a WI_ERR_ code. A 200 reply is in
// the shared reply buffer, terminated, its length in length; one that does not fit is refused.
int CGI_platformExchange(const char *host, const char *prefix, const char *path, const char *body, int bodyLength,
                         const char *contentType, int quiet, int *length);

// ---- Value front ends ----------------------------------------------------------------------------
extern int CGI_encodingUtf8; // values travel in UTF-8 (else Windows-1252)

// Orders the values of the list by the target type; 1 on success, 0 on failure.
int PPO_orderValues(const char *host, const char *order, char *reply, int size, SLIST_List *list);
// Reads all values of the list by the target type and stores them; 1 on success, 0 on failure.
int PPO_readValues(const char *host, const char *listName, char *buffer, int size, SLIST_List *list);
int CGI_readAllParts(const char *host, char *listName, char *buffer, int size, SLIST_List *list);
// Stores the lines "name=value\n" of text (length bytes) into the points from the list position
// on, moving the position past the points whose lines came; the count of values stored.
int CGI_parseReply(const char *text, int length, SLIST_Node **position);
int CGI_orderValues(const char *host, const char *order, char *reply, int size, SLIST_List *list);
// A value poll made apart from the page, for a thread of its own: the engine thread builds it
// from the list (CGI_buildPoll: the order's parts when order is given, else the standing order's
// part names), any thread sends it (CGI_sendPoll, request by request under the client's lock),
// and the engine thread stores its answers (CGI_storePoll), as a read of the parts would have,
// by their names: 1 when every part came and stored what its list expects.
struct CGI_Poll {
    std::string host; // the controller as the engine named it when the poll was built
    bool posted = false;
    std::vector<std::string> order; // parts sent first; empty when the standing order is read
    std::vector<std::string> reads; // names of the parts read
    int ordered = 0;                // sent: every order part was acknowledged
    std::vector<std::string> replies; // sent: the bodies of the parts read, up to the first that failed
    int status = 0;                 // sent: the HTTP status the client noted last (0: none)
};
void CGI_buildPoll(CGI_Poll *poll, const char *host, const char *order, const char *listName, SLIST_List *list);
void CGI_sendPoll(CGI_Poll *poll);
int CGI_storePoll(const CGI_Poll *poll, SLIST_List *list);
// Writes one value by the target type; 1 on success (the value buffer may be converted in place).
int CGI_writeValue(const char *host, const char *name, char *value, int size);
int CGI_readValue(const char *host, const char *name, char *buffer, int size); // one value ("readVal")
int CGI_sendByMethod(const char *host, const char *method, char *command, int size); // raw command
int CGI_sendLocal(const char *method, const char *command); // a command through the second HTTP path
int CGI_alarm(int mode, const char *query, char *reply, int size);
int CGI_alarm2(const char *query, char *reply, int size); // 0 ok, -1 failed, or the reply's error code
int CGI_trend(const char *query, char *reply, int size);  // 0 ok, else the error code (-1 failed)
void CGI_readParams();      // "cgiOrderListMaxSize" and "EncodingPPO" of the start page
void CGI_setPostedOrders(int on); // orders are posted (servers with capability version 256 and above)
void CGI_resetReadLog();    // log the first ten value-read requests after a change again
void CGI_clearAsyncState(); // forget a pending asynchronous reply and its list generation

// ---- Test hooks: observers and stand-ins for the tests, no engine caller -------------------
void CGI_setReplySource(CGI_ReplySource source);
