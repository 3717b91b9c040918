// quillpane: the desktop viewer program.
#include "desktop/app.h"

int main(int argc, char **argv) {
    return APP_run(argc, argv);
}
