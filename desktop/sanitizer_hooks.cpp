// ThreadSanitizer builds only. Pango loads the font configuration on a thread of its own and hands
// it over through a GLib lock, a futex the sanitizer cannot see (the system's GLib is not built
// with it); loaded first on the main thread, that thread finds it done and hands over nothing.
// Fontconfig makes its own locks on first use and publishes them with atomics of its own, which
// the sanitizer does not see either: a first match here makes them before any thread starts, so
// the engine's text and GTK's, which both use fontconfig, find them made.
#if QP_TSAN
#include <fontconfig/fontconfig.h>

namespace {
__attribute__((constructor)) void loadFontConfiguration() {
    FcInit();
    if (FcPattern *p = FcNameParse(reinterpret_cast<const FcChar8 *>("sans-serif"))) {
        FcConfigSubstitute(nullptr, p, FcMatchPattern);
        FcDefaultSubstitute(p);
        FcResult result;
        if (FcPattern *match = FcFontMatch(nullptr, p, &result)) FcPatternDestroy(match);
        FcPatternDestroy(p);
    }
}
} // namespace
#endif
