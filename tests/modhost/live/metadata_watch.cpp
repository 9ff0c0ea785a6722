// Preloaded into modhost live by a test: counts the JACK client library's attempts to make the
// metadata database environment (db_env_create, passed on to the database library) and writes
// "metadata_environments N" at exit to the file MODHOST_METADATA_WATCH names. A program that
// keeps the library off the database defines db_env_create itself, which comes before this one.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<unsigned> environments{0};

__attribute__((destructor)) void writeCount() {
    const char* path = std::getenv("MODHOST_METADATA_WATCH");
    if (path == nullptr) {
        return;
    }
    if (std::FILE* out = std::fopen(path, "w")) {
        std::fprintf(out, "metadata_environments %u\n", environments.load());
        std::fclose(out);
    }
}

}  // namespace

extern "C" int db_env_create(void** environment, unsigned int flags) {
    ++environments;
    using Create = int (*)(void**, unsigned int);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "db_env_create"));
    return real != nullptr ? real(environment, flags) : -1;
}
