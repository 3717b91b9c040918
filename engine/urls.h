// URL texts: schemes, path clean-up and percent encoding. (Names confined to a folder:
// SYS_isConfinedName and SYS_joinConfined in foundation/platform_files.h.)
//
// Plain text functions without engine state: the view manager builds on them
// (engine/view_addresses.h) and so may any module that handles an address or
// a name that came from a page or a controller. Sizes include the terminating
// zero; results are always terminated and never written past the size.
// Declared elsewhere too: URL_ also in comm/http_target.h, engine/engine.h, engine/operands.h,
// engine/view_addresses.h, foundation/strings.h.
#pragma once

#include "foundation/url_authority.h"

#include <cstddef>

// ---- Schemes -------------------------------------------------------------------------------------
int URL_isWebOrVnc(const char *text); // 1 for "http://", "https://" and "vnc:" (any letter case)
int URL_isHttp(const char *text);     // 1 for "http://" and "https://"
// The part after "http://", "https://" (*https = 1, else 0) or "vnc:" and its slashes; null for
// any other text (https may be null).
const char *URL_stripScheme(const char *url, int *https);

// ---- Authority ------------------------------------------------------------------------------------
// The engine's one reading of an address's authority and its one host[:port] check are
// URL_splitAuthority, URL_readAuthority and URL_isHostPort of foundation/url_authority.h (header
// only, so that qphost reads addresses by them too).
// 1 when [begin, end) of url, the host a client read from it, may be handed to the client and
// named in a line: a host[:port] by its form ("name", "10.0.0.5:81", "[::1%lo]:81", "fe80::1"),
// or a text the one rule of what may be shown shows whole. 0 for what may be a part of a password
// ("adm:pw" of "http://adm:pw/x@plc/", as the client reads it): it names no server.
int URL_hostMayBeNamed(const char *url, size_t begin, size_t end);

// ---- Clean-up -----------------------------------------------------------------------------------
int URL_normalizeSlashes(char *text); // every '\' becomes '/'; returns the count replaced
// Removes "../" segments in place: each removes itself and the segment before it. A "../" with
// no ordinary segment before it (at the start, or after another kept "../") stays.
char *URL_collapseDotDot(char *path);
// Copies url without a "user:password@" part before the host (for texts that are stored or
// shown). Returns the length written.
int URL_stripUserInfo(char *dst, int size, const char *url);

// ---- Encoding -----------------------------------------------------------------------------------
// Percent encoding of request paths: bytes below 0x20, 0x7F and the reserved set
// % " # & ' + = ? \ ; < > ` { | } become '%' and two lower-case hex digits; a blank becomes '+',
// or "%20" with encodeSpace ("encodeSpecialChar" on). Returns the full encoded length; dst (may
// be null to measure) receives at most size - 1 bytes, cut before an incomplete escape.
int URL_percentEncode(char *dst, int size, const char *text, int encodeSpace);

// ---- Documents ------------------------------------------------------------------------------------
// A page link to a document (".pdf", ".txt", pictures, media ...) goes to the host's viewer
// instead of being read as a page: 1 when the URL names one. Case-insensitive.
int URL_isLinkedDocument(const char *url);
// A URL jump may leave the engine for a document the desktop opens: the linked documents and,
// besides, ".xlsx", ".htm" and ".html". 1 when the URL names one.
int URL_isExternalDocument(const char *url);
// Schemes that only the host's desktop opens ("tel:", "sms:", "mailto:", "ftp:" and the old
// ones): 1 when the URL begins with one. Case-insensitive.
int URL_isHostScheme(const char *url);
// "file:" and "telnet:": a link of these schemes passes the document check like any other page
// link, or is refused (logged). 1 when the URL begins with one.
int URL_isRefusedScheme(const char *url);
