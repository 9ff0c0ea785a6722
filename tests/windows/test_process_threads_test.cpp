// A test program ends on its main thread alone (test_main.cpp): the tests, with GoogleTest's
// watcher of the thread-local values their traces and failure reports make, run on another.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/windows/test_main.h"

namespace {

TEST(TestProcess, TracesAndReportsFailuresOffTheMainThread) {
    SCOPED_TRACE("a trace");
    EXPECT_NONFATAL_FAILURE(ADD_FAILURE() << "a reported failure", "a reported failure");
    EXPECT_FALSE(test_support::onMainThread());
}

}  // namespace
