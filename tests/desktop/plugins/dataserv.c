/* A data-server plug-in for the tests: "init" leaves a mark in the current folder. Built whole
   and without "readVal"/"writeVal" (PARTIAL), which the program must refuse. */
#include <stdio.h>

static void mark(const char *name) {
    FILE *f = fopen(name, "a");
    if (f) {
        fputs("called\n", f);
        fclose(f);
    }
}

int init(void) {
    mark("dataserv.init");
    return 1;
}
int refresh(void) { return 1; }
#ifndef PARTIAL
int readVal(const char *name, char *value, int size) {
    (void)name;
    if (size > 0) value[0] = 0;
    return 0;
}
int writeVal(const char *name, const char *value) {
    (void)name;
    (void)value;
    return 0;
}
#endif
