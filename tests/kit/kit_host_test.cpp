// A module author's test on the installed module host library: loads the module library given
// as the first argument, opens an instance watched by the library's own recording observer and
// by one of the test's, and checks that both saw the module's requests. Exit code 0 when all
// holds; otherwise one line on stderr per fault.
#include <cstdio>
#include <memory>
#include <string>

#include "host/host_instance.h"
#include "host/library_file.h"
#include "host/recording_observer.h"

namespace {

// An author's own observer: counts the requests, and records them as the library's does.
class CountingObserver : public host::RecordingObserver {
  public:
    using host::RecordingObserver::RecordingObserver;
    void requestMade(const host::HostRequest& request) override {
        ++count;
        host::RecordingObserver::requestMade(request);
    }
    int count = 0;
};

int faults = 0;

void expect(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "kit_host_test: %s\n", what);
        ++faults;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kit_host_test MODULE_LIBRARY\n");
        return 2;
    }
    std::string error;
    const std::unique_ptr<host::ModuleLibrary> library = host::loadModuleLibrary(argv[1], &error);
    if (library == nullptr) {
        std::fprintf(stderr, "kit_host_test: %s\n", error.c_str());
        return 1;
    }
    expect(!host::loadModuleLibrary("/nonexistent/module.so", &error) && !error.empty(),
           "a missing file loads, or gives no error");

    // The library's own recorder, which requests() reads.
    std::unique_ptr<host::HostInstance> plain = host::HostInstance::create(*library);
    expect(plain != nullptr, "makeModule refused");
    if (plain != nullptr) {
        plain->setBlockSize(64);
        plain->open();
        plain->process();
        expect(!plain->requests().empty(), "the recording observer saw no request");
        plain->close();
    }

    // An observer of the author's own.
    host::HostOptions options;
    auto counting = std::make_shared<CountingObserver>();
    options.observer = counting;
    std::unique_ptr<host::HostInstance> watched = host::HostInstance::create(*library, options);
    expect(watched != nullptr, "makeModule refused with an observer");
    if (watched != nullptr) {
        watched->setBlockSize(64);
        watched->open();
        watched->process();
        expect(counting->count > 0, "the author's observer saw no request");
        expect(watched->requests().size() == static_cast<size_t>(counting->count),
               "requests() is not what the author's recording observer kept");
    }
    if (faults == 0) {
        std::printf("kit_host_test: %s passed\n", argv[1]);
    }
    return faults == 0 ? 0 : 1;
}
