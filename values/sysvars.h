// System variables: the fixed table and the engine clock.
#pragma once

#include <cstdint>

int SV_getText(const char *name, char *out, int size); // the variable's value as text; 1 when it exists

// One row of the table. Any accessor may be null.
struct SysVarEntry {
    const char *name;                                          // compared exactly; null ends the table
    uint32_t flags;                                            // 1: writable while a page's initial values load
    void (*copyInto)(char *destination);                       // value text into a buffer of at least 256 bytes
    char *(*getAsString)(const char *name, char *destination); // value text in the row's own buffer
    void (*setFromString)(const char *text);
    int (*getInt)();
    void (*setInt)(int value);
};

SysVarEntry *SV_find(const char *name); // one leading '@' or '#' skipped; null when none
// The platform's accessors (rows 6-19, 26-31, 35-38, 45); defined by the platform layer.
void SV_registerPlatform();
