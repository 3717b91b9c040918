#include "services/web_server.h"

// Not built yet: the web server is not part of this build until the network services land.
int WEB_isAvailable() {
    return 0;
}
int WEB_isRunning() {
    return 0;
}
int WEB_threadMain(int) {
    return -1;
}
