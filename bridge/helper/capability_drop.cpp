/*
 * Reads the process's capability sets, drops the unwanted ones from the bounding set, clears the
 * ambient set and writes back what is kept. Results of the prctl calls are not looked at: success
 * means that capget and capset both worked.
 */
#include "bridge/helper/capability_drop.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace bridge {

namespace {

constexpr int kWords = 2;  // _LINUX_CAPABILITY_U32S_3

constexpr uint64_t bit(int capability) {
    return uint64_t{1} << capability;
}

constexpr uint64_t kKept = bit(CAP_SYS_NICE) | bit(CAP_IPC_LOCK);

uint64_t joined(const __user_cap_data_struct (&data)[kWords],
                uint32_t __user_cap_data_struct::*field) {
    // The kernel splits a 64-bit set over two words, low one first: capability 23 is bit 23 of
    // data[0], 40 would be bit 8 of data[1].
    return uint64_t{data[0].*field} | uint64_t{data[1].*field} << 32;
}

}  // namespace

bool dropCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[kWords] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    const uint64_t permitted = joined(data, &__user_cap_data_struct::permitted);
    // Each one the bounding set has (prctl refuses past the last one the kernel knows); this
    // needs CAP_SETPCAP, so it goes first.
    for (int capability = 0; capability < 64; ++capability) {
        if ((kKept & bit(capability)) == 0 && prctl(PR_CAPBSET_READ, capability, 0, 0, 0) == 1) {
            prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
        }
    }
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    // Masked by what is permitted already, since capset refuses to add to that set.
    const uint64_t keep = permitted & kKept;
    for (int w = 0; w < kWords; ++w) {
        const auto word = static_cast<uint32_t>(keep >> (32 * w));
        data[w].effective = word;
        data[w].permitted = word;
        data[w].inheritable = 0;
    }
    return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace bridge
