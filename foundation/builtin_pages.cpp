#include "foundation/builtin_pages.h"

// Not built yet: no built-in page is known, so a failed open stays failed.
int BIP_write(const char *) {
    return 0;
}
