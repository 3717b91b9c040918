/* qplib.h as a C host sees it: this file is compiled as C (not C++). */
#include "qplib.h"

#include <stddef.h>

/* Runs a C host's calls that need no engine; 1 when the layout is the one the header promises. */
int qpt_cHostCheck(void) {
    QPL_Status st = {0};
    QPL_Surface surface = {1, 0, 0, 0, NULL};
    QPL_DataservCallbacks cb = {100, NULL, NULL};
    (void)surface;
    (void)cb;
    st.version = 20;
    if (offsetof(QPL_Status, url) != 24 || offsetof(QPL_Status, error) != 40) return 0;
    if (offsetof(QPL_Surface, pixels) != 16) return 0;
    return QPL_getLibVersion() == 126 && QPL_update(&st) == QPL_UPDATE_NONE;
}
