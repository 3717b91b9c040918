// Registry file: the small per-user store of named values that a program keeps
// between runs ("AppVersion", "cwd_en", window placement ...).
//
// Each program has one text file, $XDG_CONFIG_HOME/Kestrelwork/<program>/registry
// (~/.config when XDG_CONFIG_HOME is unset), of sections and "name=value" lines:
//   [Settings]
//   AppVersion=1.6.51.166
// Values are text; integers are written in decimal and binary values as hex
// pairs. Line feeds, carriage returns and backslashes in values are escaped.
// Every call reads or rewrites the whole file under one lock (any thread may
// call); a rewrite goes through a temporary file and a rename, so a crash never
// leaves half a file.
// Declared elsewhere too: SYS_ also in engine/pointer.h, foundation/builtin_pages.h,
// foundation/platform_files.h, foundation/platform_net.h, foundation/platform_sound.h,
// foundation/platform_system.h, foundation/platform_time.h, foundation/streams.h,
// foundation/textconv.h.
#pragma once

// ---- Which file ---------------------------------------------------------------------------
void REG_setKey(const char *company);     // the company folder, "Kestrelwork" by default
void REG_setProgram(const char *program); // the program folder, "qplib" by default

// ---- Values of a section (names: no '=', ']' or line breaks; sections: no ']') ------------
// The value text, bounded by size; its length, or -1 when the value is missing.
int REG_readString(const char *section, const char *name, char *out, int size);
int REG_writeString(const char *section, const char *name, const char *value); // 1, or 0 on failure
int REG_readInt(const char *section, const char *name, int defaultValue); // decimal; default when missing
int REG_writeInt(const char *section, const char *name, int value);
// Bytes decoded into out (at most size), or -1 when missing or not hex pairs.
int REG_readBinary(const char *section, const char *name, void *out, int size);
int REG_writeBinary(const char *section, const char *name, const void *bytes, int count);
int REG_deleteValue(const char *section, const char *name); // 1 when it was there

// ---- The Windows-shaped read of one value ---------------------------------------------------
// Root keys. The current user's store is the registry file; keys of the form
// "Software\<company>\<program>\<section>" name a section of that program's file.
// Nothing stands in for the machine-wide store: its keys are never found.
constexpr int SYS_HKEY_CURRENT_USER = 1;
constexpr int SYS_HKEY_LOCAL_MACHINE = 2;
constexpr int SYS_ERROR_FILE_NOT_FOUND = 2; // the system's error code for a missing key or value
constexpr int SYS_ERROR_MORE_DATA = 234;    // the buffer is too small; *size gets the bytes needed

// Reads a text value into buffer; *size is the buffer's size in bytes and becomes the bytes
// stored (terminator included). 0 on success, else the error code above.
int SYS_readRegistry(const char *subKey, int rootKey, const char *valueName, char *buffer, int *size);
