/* A web-server plug-in for the tests. "getPort" answers QP_TEST_WS_PORT; every call leaves a
   line in "webserv.calls" in the current folder. PARTIAL builds it without "init". */
#include <stdio.h>
#include <stdlib.h>

static void note(const char *call, int value) {
    FILE *f = fopen("webserv.calls", "a");
    if (f) {
        fprintf(f, "%s %d\n", call, value);
        fclose(f);
    }
}

#ifndef PARTIAL
int init(void) {
    note("init", 0);
    return 1;
}
#endif
void setPort(int port) { note("setPort", port); }
int getPort(void) {
    const char *p = getenv("QP_TEST_WS_PORT");
    return p ? atoi(p) : 80;
}
int start(void) {
    note("start", 0);
    return 7;
}
void stop(void) { note("stop", 0); }
