// ThreadSanitizer builds only. Pango loads the font configuration on a thread of its own and hands
// it over through a GLib lock, a futex the sanitizer cannot see (the system's GLib is not built
// with it); loaded first on the main thread, that thread finds it done and hands over nothing.
#if QP_TSAN
#include <fontconfig/fontconfig.h>

namespace {
__attribute__((constructor)) void loadFontConfiguration() {
    FcInit();
}
} // namespace
#endif
