// The fuzz targets compiled into the replay program: each harness's entry points under a name
// of its own, so that every target shares one program.
#pragma once
#include <cstddef>
#include <cstdint>

struct FuzzTarget {
    const char *name;                                   // the harness's file name, "fuzz_png"
    int (*testOneInput)(const uint8_t *data, size_t size);
    int (*initialize)(int *argc, char ***argv);         // null when the harness has none
};

extern const FuzzTarget kFuzzTargets[];                 // ends with a record of nulls
