// What an instance locks in its host: the pages of the shared memory its run() touches (the
// header, the two words, the piece, and of each of its module's signal rows the samples of the
// host's longest block), not the whole 1.38 MB, which would spend the host's RLIMIT_MEMLOCK
// (8 MB for all its plug-ins, often) on five instances.
#include <unistd.h>

#include <cstddef>
#include <set>

#include "tests/bridge64/bridge_probe.h"
#include "tests/bridge64/process_facts.h"

namespace probe {
namespace {

// The pages of [from, from + bytes) of the shared memory, by number.
void addPages(size_t from, size_t bytes, std::set<size_t>* pages) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (size_t at = from / page; at * page < from + bytes; ++at) {
        pages->insert(at);
    }
}

TEST(HostLocks, AnInstanceLocksThePagesItsRunsTouchAlone) {
    constexpr int32_t kBlock = 256;
    BridgeProbe probe(Helper::fake);
    const bridge::ModuleFile module = probe.addDecoder("decoder");
    ASSERT_TRUE(probe.library().loaded());
    const long before = statusKilobytes(getpid(), "VmLck");
    Hosted hosted = probe.host(module, false, kTestRate, true, kBlock);
    ASSERT_NE(hosted->instance(), nullptr);
    hosted->run(kBlock);
    const long after = statusKilobytes(getpid(), "VmLck");

    std::set<size_t> touched;
    addPages(0, offsetof(bridge::BridgeMemory, outputs), &touched);
    for (uint32_t o = 0; o < 5; ++o) {
        addPages(offsetof(bridge::BridgeMemory, outputs) + o * sizeof(float) * bridge::kBlockFrames,
                 kBlock * sizeof(float), &touched);
    }
    const long touchedKilobytes =
        static_cast<long>(touched.size() * static_cast<size_t>(sysconf(_SC_PAGESIZE)) / 1024);
    RecordProperty("host_vmlck_kB_per_decoder", std::to_string(after - before));
    if (geteuid() == 0) {
        // Root is not held to the limit: the part is locked, and nothing more.
        EXPECT_EQ(after - before, touchedKilobytes);
    } else {
        EXPECT_TRUE(after - before == touchedKilobytes || after == before);
    }
    EXPECT_LT(touchedKilobytes * 1024, static_cast<long>(sizeof(bridge::BridgeMemory)) / 8);
}

}  // namespace
}  // namespace probe
