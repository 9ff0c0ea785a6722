// abi_platform.h alone, in C++: the fixed-width types, the calling convention and the checks.
#include "module_abi/abi_platform.h"

namespace {

int32_t MODULE_CDECL twice(int32_t value) {
    return 2 * value;
}

}  // namespace

MODULE_STATIC_ASSERT(sizeof(std::size_t) == 4, "a 32-bit process");

int main() {
    int32_t(MODULE_CDECL * routine)(int32_t) = twice;
    return routine(21) == 42 ? 0 : 1;
}
