// A 32-bit shared library that exports something, but neither module entry point.
extern "C" int plainLibraryAnswer() {
    return 42;
}
