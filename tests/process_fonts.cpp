// The engine leaves the process's fontconfig to its host, and a test program is that host: what
// fontconfig keeps for the life of the process (its parsed configuration) is no leak of the
// engine's (LeakSanitizer builds).
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
// A program whose output a test reads (the plug-in probe) prints nothing of it.
extern "C" const char *__lsan_default_options() {
    return "print_suppressions=0";
}
