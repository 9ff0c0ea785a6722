// libFuzzer entry: one plug-in (FUZZ_MODULE_LIBRARY) driven by host-action sequences.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/host_sequence.h"

namespace {

std::unique_ptr<host::ModuleLibrary> library;

}  // namespace

// Loaded once, before the first input, so that the library's coverage counters are known to the
// fuzzer from the start.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* folder = std::getenv("MODULE_LIBRARY_DIR");
    std::string path = FUZZ_MODULE_LIBRARY;
    if (folder != nullptr && *folder != '\0') {
        path = std::string(folder) + path.substr(path.find_last_of('/'));
    }
    std::string error;
    library = host::ModuleLibrary::load(path, &error);
    if (!library) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    return 0;
}

// A run allocates every block afresh, and AddressSanitizer unwinds and stores the stack of each
// allocation: 30 frames by default, reaching down through the fuzzer's own loop. Eight name the
// block's allocation through the host up to the harness's action; a bad access itself is
// still reported with its whole stack. ASAN_OPTIONS still overrides this.
extern "C" const char* __asan_default_options() {
    return "malloc_context_size=8";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::runHostSequence(*library, data, size);
    return 0;
}
