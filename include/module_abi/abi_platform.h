// Platform facts the whole module interface rests on.
//
// The interface is that of a 32-bit x86 process: every record is a sequence of 32-bit
// little-endian words and every address in a record or an argument is 32 bits wide. Every
// function that crosses the boundary, in either direction, uses the C calling convention
// (cdecl: arguments on the stack right to left, the caller removes them, result in EAX, a float
// argument as one 32-bit stack word). Nothing crossing the boundary is stdcall or thiscall.
#ifndef MODULE_BASE_ABI_ABI_PLATFORM_H
#define MODULE_BASE_ABI_ABI_PLATFORM_H

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define MODULE_CDECL __cdecl
#define MODULE_EXPORT __declspec(dllexport)
#else
#define MODULE_CDECL __attribute__((cdecl))
#define MODULE_EXPORT __attribute__((visibility("default")))
#endif

static_assert(sizeof(void*) == 4, "the module interface is a 32-bit one: build with -m32");
static_assert(sizeof(void (*)()) == 4, "function addresses must be 32 bits wide");
static_assert(sizeof(float) == 4 && sizeof(int32_t) == 4, "records are made of 32-bit words");
#if defined(__BYTE_ORDER__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are little-endian");
#endif

#endif
