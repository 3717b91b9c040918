// ThreadSanitizer builds only. GLib, GTK and fontconfig synchronise inside themselves, out of the
// sanitizer's sight (the system's copies are not built with it): a callback handed to the main
// loop from the engine thread, the file chooser's folder reads and its types on GIO's worker threads,
// fontconfig's cache read on GLib's worker thread.
#if QP_TSAN
extern "C" const char *__tsan_default_suppressions() {
    return "race:g_main_context_invoke_full\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "race:libgobject-2.0.so.0\n"
           "called_from_lib:libgobject-2.0.so.0\n"
           "mutex:libgobject-2.0.so.0\n"
           "mutex:libglib-2.0.so.0\n"
           "mutex:libgtk-3.so.0\n"
           "mutex:libgdk-3.so.0\n"
           "race:libgio-2.0.so.0\n"
           "called_from_lib:libgio-2.0.so.0\n"
           "race:libfontconfig.so.1\n"
           "called_from_lib:libfontconfig.so.1\n";
}
#endif
