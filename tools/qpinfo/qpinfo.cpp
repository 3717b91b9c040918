// qpinfo: a small program that starts the engine's foundation and prints its
// version; scripts/demo runs it until the page demo exists.
#include "foundation/version.h"

#include <cstdio>

int main() {
    std::printf("%s %s (built %s)\n", VER_engineName(), VER_versionText(), VER_buildDate());
    return 0;
}
