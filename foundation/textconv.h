// Platform text conversion: the only places where the engine's UTF-8 meets UTF-16 ("wide"
// text, used at the component layer) and 8-bit code pages.
//
// Conversions never fail loudly. Malformed input is not refused: an invalid UTF-8 sequence or a
// lone surrogate becomes U+FFFD, a byte a code page does not define becomes U+FFFD, and a
// character a target code page lacks becomes '?'. Narrow outputs are always terminated and are
// cut before a character that would not fit, never inside one.
//
// Code pages are Windows code page numbers: 0 is the system's 8-bit code page (Windows-1252
// here), 1252 and 28591 (ISO 8859-1) use the engine's own tables, 65001 is UTF-8, and the rest
// go through iconv ("CP<n>" and a few named ones such as 20866 KOI8-R or 932 Shift-JIS).
// Declared elsewhere too: SYS_ also in engine/pointer.h, foundation/builtin_pages.h,
// foundation/platform_files.h, foundation/platform_net.h, foundation/platform_sound.h,
// foundation/platform_system.h, foundation/platform_time.h, foundation/registry.h,
// foundation/streams.h.
#pragma once

#include <string>

constexpr int SYS_CP_ACP = 0; // the system's 8-bit code page
constexpr int SYS_CP_UTF8 = 65001;

int SYS_toWide(std::u16string &out, const char *utf8);                  // UTF-16 units written
int SYS_toWideCP(std::u16string &out, const char *text, int *codePage); // an unknown code page becomes 0
int SYS_convertCodePage(char *out, const char *text, int size, int *codePage); // code page -> UTF-8; length
int SYS_toNarrow(char *out, const std::u16string &wide, int size);             // UTF-8 length written
// UTF-8 into a malloc'ed buffer (allocated when null, at least 32 bytes) grown to fit; the
// caller frees it. Returns the length, or -1 when memory runs out.
int SYS_toNarrowAlloc(char **buffer, int *capacity, const std::u16string &wide);
int SYS_toAnsi(char *out, const std::u16string &wide, int size); // system code page; bytes written
char16_t *SYS_fromCodePage(char16_t *out, const char *text, int wideSize, int codePage); // out, or null
char *SYS_toCodePage(char *out, const char16_t *wide, int size, int codePage);           // out, or null
// Logs "Error: %s\n" with a system error text (UTF-8); the carriage return of a "\r\n" ending goes.
void SYS_logErrorText(const char *text);
