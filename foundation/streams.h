// Stream layer: one small read interface over every source of bytes.
//
// A stream is an integer handle (RES_Handle); its range alone says what lies behind it, so no
// mode or flag is needed to dispatch a handle:
//
//   -1            failure, no stream           0 never handed out
//   1 .. 15       local file slot (LFILE_)     16 .. 31   RAM-disk file (RA_, ramdisk.h)
//   32 .. 40      relay handle: a remote file of the controller through its cached copy
//   2048, 2049    memory stream (MEMS_)        4096, 4097 network stream (NETS_)
//
// Text mode: a file opened with a mode beginning "rt" gets its text decoding (8-bit, UTF-8,
// UTF-16 little or big endian) from its byte-order mark. The decoding and the line-overflow mark
// belong to the stream, so two text files may be read at once on two threads. RES_getc returns
// code points; RES_readln returns lines as UTF-8.
//
// A stream is used by the thread that opened it. Taking and freeing slots is locked; reading
// is not.
// Declared elsewhere too: SYS_ also in engine/pointer.h, foundation/builtin_pages.h,
// foundation/platform_files.h, foundation/platform_net.h, foundation/platform_sound.h,
// foundation/platform_system.h, foundation/platform_time.h, foundation/registry.h,
// foundation/textconv.h. SP_ also in comm/html_list.h, comm/start_page.h (SP_loadCsv stays
// here: the language resources of this layer read CSV lists too).
#pragma once

#include <cstdint>
#include <cstdio>

using RES_Handle = int32_t;

constexpr RES_Handle RES_LOCAL_FIRST = 1, RES_LOCAL_LAST = 15;
constexpr RES_Handle RES_RAM_FIRST = 16, RES_RAM_LAST = 31;
constexpr RES_Handle RES_RELAY_FIRST = 32, RES_RELAY_LAST = 40; // RLY_FileOpen hands these out
constexpr RES_Handle RES_MEM_FIRST = 2048, RES_MEM_LAST = 2049;
constexpr RES_Handle RES_NET_FIRST = 4096, RES_NET_LAST = 4097;

// Text decoding of a stream.
constexpr int RES_DEC_BYTES = 0, RES_DEC_UTF8 = 1, RES_DEC_UTF16LE = 2, RES_DEC_UTF16BE = 3;

// ---- Files on the controller -----------------------------------------------------------------
// The network side of the file layer, registered at start by the communication modules: relay
// files opened on the controller, the HTTP fetch of a file, the cache of exported files and the
// download of a URL to a file. With none registered, remote opens, fetches and downloads fail
// and nothing is exported.
struct RES_RemoteFiles {
    RES_Handle (*open)(const char *path, const char *mode);          // relay handle > 0, else failure
    int (*close)(RES_Handle h, int flag, int keep);                  // 0
    int (*localHandle)(RES_Handle h);                                // RAM-disk handle of its copy, -1
    int (*size)(RES_Handle h);                                       // bytes of its copy
    int (*lastStatus)();                                             // status of the last HTTP answer, 0
    int (*fetch)(const char *path);                                  // path into the local folder: 0 done
    void (*reset)();                                                 // the HTTP client's shared state
    FILE *(*openCached)(const char *urlPath, const char *mode);      // the export cache's file, or null
    int (*storeCached)(const char *cacheName, const char *ramName); // a RAM-disk file into the cache
    int (*download)(const char *url, const char *path);              // 0 when the body was written
};
void RES_setRemoteFiles(const RES_RemoteFiles *files); // a static record
const RES_RemoteFiles *RES_remoteFiles();              // the registered record, or one that fails

// ---- Streams of every kind ------------------------------------------------------------------
RES_Handle RES_open(const char *name, const char *mode);     // handle or -1 (a second try in remote mode)
RES_Handle RES_openOnce(const char *name, const char *mode); // one attempt
int32_t RES_getc(RES_Handle h);                              // next character as a code point, -1 at the end
int RES_getByte(RES_Handle h);                               // next byte, -1 at the end
int32_t RES_getUtf8(RES_Handle h, int *counter);             // one UTF-8 sequence, -1 at the end or malformed
int RES_read(void *buffer, int elementSize, int count, RES_Handle h); // bytes read (elementSize ignored)
// One line as UTF-8 without "\n" and a final "\r", terminated; buffer null skips the line.
// Returns the bytes stored (null buffer: characters read); *end (may be null) is set to 1 when
// the stream ended. A line cut to fit is logged and marks the stream (RES_overflowed).
int RES_readln(char *buffer, int size, RES_Handle h, int *end);
// The same with another character reader.
int readln(char *buffer, int size, RES_Handle h, int *end, int32_t (*reader)(RES_Handle));
// The same rules over a C stream of bytes, kept as they are (no decoding): *end is set at the
// end of the stream (never cleared), *cut (may be null) when the line did not fit; the caller
// logs a cut in its own words.
int RES_readFileLine(char *buffer, int size, FILE *stream, int *end, bool *cut);

// The one line rule, over any source of characters: the characters up to "\n" or the end, one final "\r" dropped, kept in buffer and
// terminated. A character that does not fit, and every later one of the line, is read and
// dropped. How a character becomes bytes is the form's: UTF-8 (a byte mapped through the code
// page first when mapBytes is set), or the one byte it is.
struct RES_LineForm {
    int capacity; // bytes kept, without the terminator
    bool utf8;
    bool mapBytes;
};
struct RES_Line {
    int length = 0;        // bytes kept
    int chars = 0;         // characters of the line, kept or not (the dropped "\r" not counted)
    bool lineFeed = false; // a "\n" ended it
    bool end = false;      // the source ended
    bool none = false;     // the source had ended before the line: there was no line
    bool cut = false;      // characters were dropped
};
// next(source) gives the next character, below 0 at the end.
RES_Line RES_readLineFrom(char *buffer, const RES_LineForm &form, int32_t (*next)(void *source), void *source);
int RES_putc(int c, RES_Handle h); // the character, or -1 (only RAM-disk files can be written)
int64_t RES_size(RES_Handle h);    // bytes (0 for network streams)
int RES_close(RES_Handle h);       // 0; a network stream: its close function's result
int RES_closeKeep(RES_Handle h);   // close, asking the relay layer to keep the cached copy
int RES_closeFile(RES_Handle h, int flag, int keep); // a file handle (local, RAM disk or relay)

int RES_detectBom(RES_Handle h);             // 1 UTF-8, 2 UTF-16 LE, 3 UTF-16 BE, 0 none (reads 2-3 bytes)
int RES_decoding(RES_Handle h);              // the stream's text decoding (RES_DEC_*)
void RES_setDecoding(RES_Handle h, int dec); // for the relay layer's own "rt" opens
int RES_overflowed(RES_Handle h);            // 1 when a line of the stream was cut
void RES_clearOverflow(RES_Handle h);
// Reads the name/text pairs of a CSV list (language files, initial values, static tags) from an
// open stream and hands each to pair until it returns non-zero; that result, else 0. Lines hold
// a name, ';' and the text; lines without ';' or with an empty name are skipped. With the
// feature flag CFG_FEATURE_CSV_V1 lines may be longer, "#!--" lines are comments, a text in
// double quotes runs to the closing quote ("" is one quote; it may span lines, joined by "\n")
// and an unquoted text ends at the next ';'. A cut line is logged with the file name.
int SP_loadCsv(const char *fileName, RES_Handle h,
               int (*pair)(void *user, const char *name, const char *text), void *user);

int RES_isRemote();                      // 1 in remote file mode
void RES_setRemote(int on);              // set by the value-access mode and the background page loader
int RES_fetchIfRemote(const char *path); // 1 when the file can be opened (fetched into the cache)
void RES_reset();                        // page engine reset: drop memory and network streams

// ---- Memory streams (2048, 2049) ------------------------------------------------------------
struct MEMS_Chunk {
    int32_t size; // bytes in data
    char *data;   // copy of the bytes, terminated
    MEMS_Chunk *next;
};

struct MEMS_Stream {
    int inUse;
    int32_t pos;       // read position in the current piece
    int32_t size;      // size of the current piece
    const char *piece; // the opened text, later the current chunk's bytes
    int error;         // -2 after a failed allocation: no further chunks
    int chunked;       // reading goes on through the chunk list
    void *(*alloc)(size_t size);
    void (*release)(void *block);
    MEMS_Chunk *head, *current;
    int64_t total; // bytes appended
    void (*onClose)(void *arg);
    void *onCloseArg;
};

RES_Handle MEMS_openString(const char *text); // 2048, 2049, or 0 when both are in use; read in place
void MEMS_setChunkFuncs(RES_Handle h, void *(*alloc)(size_t), void (*release)(void *)); // chunked from now
MEMS_Chunk *MEMS_appendChunk(MEMS_Stream *s, const void *bytes, int count);             // node, or null
MEMS_Stream *MEMS_get(RES_Handle h);                                                    // entry, or null
int MEMS_getc(RES_Handle h);
int MEMS_read(RES_Handle h, void *buffer, int count); // bytes; buffer null skips
int MEMS_close(RES_Handle h);                         // 0, or -1 for another number

// ---- Network streams (4096, 4097) -----------------------------------------------------------
// The HTTP client puts the first body bytes into the buffer and fills the functions.
struct NETS_Stream {
    int inUse;
    int32_t pos;       // read position in the buffer
    int32_t fill;      // bytes in the buffer
    int32_t firstFill; // bytes of the first fill
    unsigned char buffer[1024];
    int connection;                                     // the HTTP client's connection number
    int64_t total;                                      // body bytes received
    int (*read)(int connection, void *buffer, int max); // count, 0 or less at the end
    int (*close)(int connection);
    int (*complete)(int connection); // 1 when the body is complete (chunk end, length reached)
    FILE *copy;                      // receives every byte read, or null
};

RES_Handle NETS_open(int connection); // 4096, 4097, or 0 (also for connection 0)
NETS_Stream *NETS_get(RES_Handle h);
int NETS_getc(RES_Handle h);
int NETS_read(RES_Handle h, void *buffer, int count); // bytes; buffer null skips
int NETS_close(RES_Handle h); // the close function's result; -1 without one or another number

// ---- Local file slots (1 to 15) -------------------------------------------------------------
RES_Handle LFILE_open(const char *path); // slot, or -1 (not found, or all 15 slots taken)
int LFILE_getc(RES_Handle slot);
int LFILE_read(RES_Handle slot, void *buffer, int count);    // bytes; buffer null skips
int LFILE_seek(RES_Handle slot, int64_t offset, int origin); // 0, or -1
int64_t LFILE_tell(RES_Handle slot);
int64_t LFILE_size(RES_Handle slot); // 0 outside 1 to 15
int64_t LFILE_stamp(RES_Handle slot); // modification time (ns) of the open file; -1 when unknown
int LFILE_close(RES_Handle slot);

// ---- Buffered C streams -----------------------------------------------------------------------
// One line of at most size - 1 characters (the rest dropped), without "\n" and a final "\r";
// terminated; *end (may be null) set at the end of the stream. Returns the length.
int SYS_fgetln(char *buffer, int size, FILE *stream, int *end);
