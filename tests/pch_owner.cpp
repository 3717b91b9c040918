// Owns the precompiled header that every test program takes (tests/CMakeLists.txt); it is only
// built, never run.
int main() {
    return 0;
}
