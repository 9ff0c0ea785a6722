// Waiting in a test for what another process or thread makes true, with a bound that only keeps a
// broken run from hanging the suite (it says nothing of speed).
#ifndef TESTS_SUPPORT_EVENTUALLY_H
#define TESTS_SUPPORT_EVENTUALLY_H

#include <chrono>
#include <cstring>
#include <thread>

namespace test_support {

template <typename Condition>
bool eventually(Condition condition, int milliseconds = 30000) {
    for (int waited = 0; waited < milliseconds; waited += 10) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// Two samples equal bit for bit (a NaN equals itself, 0 and -0 differ).
inline bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace test_support

#endif
