#include "bridge/helper/landlock_domain.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace bridge {

namespace {

// The kernel's ABI (linux/landlock.h), written out: the system's headers may be older than the
// kernel the helper runs on.
struct RulesetAttributes {
    uint64_t handledAccessFs;
    uint64_t handledAccessNet;  // version 4
    uint64_t scoped;            // version 6
};

constexpr uint32_t kCreateRulesetVersion = 1U << 0;

constexpr uint64_t kWriteFile = 1ULL << 1;
constexpr uint64_t kRemoveDir = 1ULL << 4;
constexpr uint64_t kRemoveFile = 1ULL << 5;
constexpr uint64_t kMakeChar = 1ULL << 6;
constexpr uint64_t kMakeDir = 1ULL << 7;
constexpr uint64_t kMakeReg = 1ULL << 8;
constexpr uint64_t kMakeSock = 1ULL << 9;
constexpr uint64_t kMakeFifo = 1ULL << 10;
constexpr uint64_t kMakeBlock = 1ULL << 11;
constexpr uint64_t kMakeSym = 1ULL << 12;
constexpr uint64_t kRefer = 1ULL << 13;     // version 2
constexpr uint64_t kTruncate = 1ULL << 14;  // version 3
constexpr uint64_t kIoctlDev = 1ULL << 15;  // version 5

constexpr uint64_t kScopeAbstractUnixSocket = 1ULL << 0;  // version 6
constexpr uint64_t kScopeSignal = 1ULL << 1;              // version 6

// Every right that changes a file, up to `version`; none is granted anywhere.
uint64_t writeRights(int version) {
    uint64_t rights = kWriteFile | kRemoveDir | kRemoveFile | kMakeChar | kMakeDir | kMakeReg |
                      kMakeSock | kMakeFifo | kMakeBlock | kMakeSym;
    rights |= version >= 2 ? kRefer : 0;
    rights |= version >= 3 ? kTruncate : 0;
    rights |= version >= 5 ? kIoctlDev : 0;
    return rights;
}

}  // namespace

int enterLandlockDomain() {
    const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
    if (version < 1) {
        return 0;
    }
    const int abi = static_cast<int>(version);
    RulesetAttributes attributes{};
    attributes.handledAccessFs = writeRights(abi);
    // A kernel takes the part of the record it knows, and refuses bytes past it that are set.
    size_t size = sizeof attributes.handledAccessFs;
    if (abi >= kLandlockScopes) {
        attributes.scoped = kScopeAbstractUnixSocket | kScopeSignal;
        size = sizeof attributes;
    }
    const long ruleset = syscall(SYS_landlock_create_ruleset, &attributes, size, 0U);
    if (ruleset < 0) {
        return 0;
    }
    const long entered = syscall(SYS_landlock_restrict_self, static_cast<int>(ruleset), 0U);
    close(static_cast<int>(ruleset));
    return entered == 0 ? abi : 0;
}

}  // namespace bridge
