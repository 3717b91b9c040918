// Page and file fetch: files of the controller's web server into the RAM disk, which is the page
// cache, and streamed downloads.
//
// A fetch goes through libcurl (comm/http_curl.h) when bit value 1 of "mfc_http_en" is set (the
// default) or the target is reached over HTTPS, else through the own client's kept file
// connection (comm/http.h). The RAM-disk copy is named after the path ("@default.htm" for an
// empty one); with "teq_cache" on a copy already there is not fetched again unless the fetch is
// forced. With "export_en" on every fetched file is also copied into the export folder
// (comm/file_cache.h). Engine thread.
#pragma once

#include "comm/http.h"

// ---- Fetch ------------------------------------------------------------------------------------------------
// Fetches path (behind prefix, a base path; null: none) from host (null: the target host) into
// the RAM-disk file localName (null: the path). 0 on success, else a status or a negative code;
// a 401 or 407 of the own client is answered once with the stored credentials. A failure is
// printed "-- Failed to load '%s', error: %d, with mfc_http_en: %d" on standard output.
int HTTP_loadFile(const char *host, const char *prefix, const char *path, const char *localName, int force);
int HTTP_loadFileDefault(const char *host, const char *prefix, const char *path, const char *localName);
// While on, fetches pass by the page cache (a file viewer reading its content file).
void HTTP_setFetchFresh(int on);
// The own client's fetch. 0; the status (401, 407 or a failing one); -1 bad local name, RAM disk
// not writable or a failing status line; -2 no connection; -3 not sent twice; -5 body short;
// -404 no status; the negated status of a redirect.
int KestrelLinkGetFile_Impl(const char *host, const char *prefix, const char *path, const char *localName,
                            int force);
int HTTP_loadFilePlatform(const char *host, const char *prefix, const char *path, const char *localName); // 0 ok
// Set while drop-down lists and file viewers load their content files: the cache is bypassed.
// The local name of a path: the given name, else the path, "@default.htm" for an empty path or
// one beginning with '?'. 1, or 0 for a name that cannot be a file (first byte blank or control,
// "???", "...").
int HTTP_localName(char *out, int size, const char *path, const char *given);

// ---- Streamed downloads -------------------------------------------------------------------------------------
struct BIS_Request {
    const char *method = nullptr; // null: "GET"
    const char *base = nullptr;   // base path (prefix)
    const char *path = "";
    const char *extraHeaders = nullptr;
    HttpResponseInfo *record = nullptr; // the caller's (its range is sent and kept)
    int handle = -1;                    // the stream (a memory or network stream)
};
// Opens the download as a stream read while it arrives (own client) or once it arrived (libcurl,
// when both bits of "mfc_http_en" are set). 0 with the stream in request->handle; else a negative
// code or the status. Only the own client's HTTP connections are closed for it.
int BIS_open(BIS_Request *request);
void BIS_close(BIS_Request *request);
constexpr int BIS_MAX_BODY = 64 * 1024 * 1024; // a download held in memory is refused beyond this
