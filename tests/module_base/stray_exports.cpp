// A library that breaks each rule a module library file keeps (lib prefix, an extra export, a
// dependency beyond the runtimes), to show that the file check reports every one of them.
extern "C" int strayDependency();

extern "C" int getModuleProperties(int, void*) {
    return 0;
}
extern "C" void* makeModule(int, int, void*, void*) {
    return nullptr;
}
extern "C" int strayExport() {
    return strayDependency();
}
