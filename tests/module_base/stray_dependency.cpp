// The dependency the stray library must not have.
extern "C" int strayDependency() {
    return 1;
}
