// A shared library with an export of its own and neither module entry point.
extern "C" int notAModule() {
    return 42;
}
