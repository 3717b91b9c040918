// Remote-access agent transport: a buffered writer that can frame its output as HTTP chunked
// coding, a buffered reader that undoes it and reads HTTP response heads, and the agent's own
// connections (IPv4 TCP, with TLS over it for an "https://" portal).
//
// Writers and readers move bytes through a callback with a user value, so the same framing
// serves a socket, a TLS session or a RAM-disk file. All of it runs on the agent thread; the
// host's thread only reaches AGT_abortAll, which wakes every wait of the agent.
#pragma once

#include <cstddef>
#include <cstdint>

struct ssl_st;

using AGT_WriteFn = int (*)(void *user, const char *bytes, int n); // n when all went out, else < n
using AGT_ReadFn = int (*)(void *user, char *buffer, int size);    // bytes, 0 at the end, < 0 error

constexpr int AGT_HAS_LENGTH = 1; // reader: the response gave a content length
constexpr int AGT_CHUNKED = 2;    // writer and reader: chunked coding

struct AGT_Writer {
    void *user = nullptr;
    AGT_WriteFn write = nullptr;
    char *buffer = nullptr; // caller-owned
    int capacity = 0;       // bytes of buffer
    int length = 0;         // bytes waiting
    int flags = 0;          // AGT_CHUNKED
    int error = 0;          // -1 after a short write: callers stop copying
};

struct AGT_Reader {
    void *user = nullptr;
    AGT_ReadFn read = nullptr;
    char *buffer = nullptr; // caller-owned
    int capacity = 0;
    int pos = 0, size = 0;      // read position and filled size of buffer
    int end = 0;                // a read returned nothing more
    int flags = 0;              // AGT_HAS_LENGTH, AGT_CHUNKED
    int64_t chunkLeft = 0;      // bytes left in the current chunk; -1 after the last chunk
    int64_t contentLength = -1; // -1 when the response gave none
    int keepAlive = 0;          // the response allows the connection to stay open
    int64_t consumed = 0;       // bytes handed out since the reader was set up
};

// ---- Writer ----------------------------------------------------------------------------------------
void AGT_writerInit(AGT_Writer *w, void *user, AGT_WriteFn write, char *buffer, int capacity);
int AGT_write(AGT_Writer *w, const void *bytes, int n); // appends, flushing when full; n
int AGT_writeText(AGT_Writer *w, const char *text);
int AGT_flush(AGT_Writer *w);   // sends what waits (one chunk in chunked mode); bytes of data sent
void AGT_finish(AGT_Writer *w); // ends a message: chunked, the last chunk and "0\r\n\r\n"
void AGT_setChunked(AGT_Writer *w, int on);

// ---- Reader ----------------------------------------------------------------------------------------
void AGT_readerInit(AGT_Reader *r, void *user, AGT_ReadFn read, char *buffer, int capacity);
int AGT_getc(AGT_Reader *r);         // byte 0-255, or -1 at the end
// One line up to '\n' into line (at most size - 1 characters kept, the rest of a longer line
// read and dropped), one trailing '\r' dropped, terminated. The length kept, or -1 when the
// stream ended before a byte was read.
int AGT_getLine(AGT_Reader *r, char *line, int size);
// Body bytes (chunked coding undone when the flag is set): those at hand, or those of one read;
// 0 at the end of the body.
int AGT_readSome(AGT_Reader *r, char *buffer, int n);
// The value of a "Content-Length:" line (after the name): 1 with *length when it is a plain
// decimal number, else 0. The agent's one rule for the lengths of heads it reads.
int AGT_lengthValue(const char *value, int64_t *length);
// Reads a response head: the lines kept in buffer (each with "\r\n", a final "\r\n"), status
// (0 when none came; interim 1xx heads are skipped), the body bytes already read behind it.
// Sets the reader's flags, content length and keep-alive. Returns the length of the kept head,
// or -1 when the head (with whatever came before it) does not fit size bytes: reading stops there.
int AGT_readResponseHead(AGT_Reader *r, char *buffer, int size, int *status, const char **body, int *bodyCount);

// ---- Addresses ---------------------------------------------------------------------------------------
uint32_t AGT_resolve(const char *name); // IPv4 in host order; 0xFFFFFFFF when unknown
// "host", "host:port"; 1 when the host resolves (port 0 or none gives defaultPort). A text that
// begins with ':' or names a host of more than 127 characters is refused.
int AGT_parseHostPort(const char *text, int defaultPort, uint32_t *address, uint16_t *port);

// A portal or target address: "[http://|https://]host[:port][/...]".
struct AGT_Address {
    int tls = 0;            // "https://"
    char host[128] = "";    // the name or dotted address, without port
    char hostPort[136] = ""; // host and ":port" as written: what the Host header names
    uint16_t port = 80;     // 443 by default for https
};
// The agent's one reading of an address, for its relaying: the engine's own (URL_splitAuthority),
// so that a start page is relayed to the server the engine reads it from: [scheme "://"] [user
// part "@"] host[:port] [path, query, fragment], the user part ending at the last '@' of the
// authority, which ends at the first '/', '\', '?' or '#', and so does the host. A text without
// "://" has its authority at its start, read the same way; one that begins with a '/' or '\' is
// a path alone. What of an address may be shown is not this reading's to say: the one rule of
// foundation/address_mask.h says it.
struct AGT_AddressParts {
    size_t authority = 0; // where the authority begins
    size_t host = 0;      // where the host begins: behind the user part's '@', else authority
    size_t hostEnd = 0;   // where the host[:port] ends: '/', '\', '?', '#' or the end
    int user = 0;         // 1 when a user part is there
};
void AGT_splitAddress(const char *text, size_t length, AGT_AddressParts *out);
// "[http://|https://]host[:port][/...]"; 1, or 0 for an empty or bad host or an '@' anywhere.
int AGT_parseAddress(const char *text, AGT_Address *out);
// 1 when the address may hold a user part: an '@' anywhere in it ("http://user:pw@host/",
// "http://user:pa/ss@host/", "//user:pw@host/", "/user:pw@host/"). Such an address is refused
// before any line names it.
int AGT_hasUserInfo(const char *text);
// 1 when the address's host[:port] (behind any user part) is one by the engine's one check
// (URL_isHostPort), or when it has no authority ("file:///x").
int AGT_authorityIsHostPort(const char *text);
// 1 when that host[:port] is an IPv6 literal ("[::1]:8080"): the agent reaches IPv4 hosts only.
int AGT_authorityIsIpv6(const char *text);

// ---- Connections ---------------------------------------------------------------------------------------
struct AGT_Link {
    int sock = -1;
    ssl_st *tls = nullptr;
    int64_t deadlineMs = 0; // AGT_nowMs() by which a read must have brought its bytes; 0 none
    int timedOut = 0;       // a read met the deadline
};
int64_t AGT_nowMs(); // a monotonic clock in milliseconds
// Opens a TCP connection (linger 1 s, keep-alive), and for a TLS address a verified TLS session
// (system trust store, plus the engine's "https_ca_file"; the host name or address must match).
// The connect waits at most connectMs and ends early when the agent is stopped. 1 connected.
int AGT_connect(AGT_Link *link, const AGT_Address *address, int connectMs);
int AGT_connectText(AGT_Link *link, const char *hostPort, int defaultPort, int connectMs); // plain
void AGT_close(AGT_Link *link); // TLS close, shutdown both ways, close; the link is cleared
int AGT_linkWrite(void *link, const char *bytes, int n); // AGT_WriteFn over an AGT_Link
// AGT_ReadFn over an AGT_Link: a read waits at most until the link's deadline (then timedOut).
int AGT_linkRead(void *link, char *buffer, int size);
int AGT_setTimeouts(int sock, int ms); // receive and send time-outs, read back; 1 ok

// ---- Stop --------------------------------------------------------------------------------------------------
// The host's stop: every open connection of the agent is shut down (its blocked reads and
// writes return), connects and sleeps end at once, and no new connection opens until cleared.
void AGT_abortAll();
void AGT_clearAbort(); // the agent's start
int AGT_aborted();
int AGT_sleep(int ms); // 1 slept the whole time, 0 woken by AGT_abortAll
