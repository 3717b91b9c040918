/* Preloaded into the desktop program by its tests: every fork() is written down with the names
 * of the threads that ran at that moment, one line per fork in the file $QP_FORK_LOG. A child of
 * fork() gets only the calling thread; a lock another thread held stays locked in it for good. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void appendThreadNames(char *line, size_t size) {
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks) return;
    struct dirent *e;
    while ((e = readdir(tasks)) != NULL) {
        if (e->d_name[0] == '.') continue;
        char path[300], name[64] = "";
        snprintf(path, sizeof path, "/proc/self/task/%s/comm", e->d_name);
        FILE *f = fopen(path, "r");
        if (!f) continue;
        if (fgets(name, sizeof name, f)) name[strcspn(name, "\n")] = 0;
        fclose(f);
        const size_t used = strlen(line);
        snprintf(line + used, size - used, " %s", name);
    }
    closedir(tasks);
}

pid_t fork(void) {
    pid_t (*real)(void) = (pid_t(*)(void))dlsym(RTLD_NEXT, "fork");
    const char *log = getenv("QP_FORK_LOG");
    if (log) {
        char line[4096] = "fork:";
        appendThreadNames(line, sizeof line - 1);
        strcat(line, "\n");
        const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (write(fd, line, strlen(line)) < 0) { /* the test then finds the fork missing */ }
            close(fd);
        }
    }
    return real ? real() : -1;
}
