// What the Windows test programs' main tells a test.
#ifndef TESTS_WINDOWS_TEST_MAIN_H
#define TESTS_WINDOWS_TEST_MAIN_H

namespace test_support {

// True on the thread the process started on (the tests run on another).
bool onMainThread();

}  // namespace test_support

#endif
