#include "tools/modhost/new/record_magic.h"

#include <chrono>
#include <random>

namespace modhost {
namespace {

// The words of the kit's own modules, kept in step with their deliverables by a test that reads
// them from the tree.
constexpr uint32_t kKitMagics[] = {
    0x5EC38B5Fu,  // decoder
    0x08518B0Fu,  // selector
    0x4E47A7E5u,  // Note Gate
    0x7E57AB1Eu,  // the layer's test module
};
// The check's and modhost's test modules count up from 0x1E7E1000.
constexpr uint32_t kTestModulesFirst = 0x1E7E1000u;
constexpr uint32_t kTestModulesLast = 0x1E7E1FFFu;

}  // namespace

bool isKitMagic(uint32_t magic) {
    if (magic == 0 || magic == 0xFFFFFFFFu ||
        (magic >= kTestModulesFirst && magic <= kTestModulesLast)) {
        return true;
    }
    for (const uint32_t taken : kKitMagics) {
        if (magic == taken) {
            return true;
        }
    }
    return false;
}

uint32_t newRecordMagic() {
    // The clock too: a random_device may be a fixed sequence where the system has no source.
    std::random_device device;
    std::seed_seq seed{device(), device(),
                       static_cast<uint32_t>(
                           std::chrono::high_resolution_clock::now().time_since_epoch().count())};
    std::mt19937 words(seed);
    uint32_t magic = 0;
    do {
        magic = static_cast<uint32_t>(words());
    } while (isKitMagic(magic));
    return magic;
}

}  // namespace modhost
