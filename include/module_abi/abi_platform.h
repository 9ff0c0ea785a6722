// Platform facts the whole module interface rests on.
//
// The interface is that of a 32-bit x86 process: every record is a sequence of 32-bit
// little-endian words and every address in a record or an argument is 32 bits wide. Every
// function that crosses the boundary, in either direction, uses the C calling convention
// (cdecl: arguments on the stack right to left, the caller removes them, result in EAX, a float
// argument as one 32-bit stack word). Nothing crossing the boundary is stdcall or thiscall.
//
// Every header of the interface compiles alone, as C11 and as C++17: a host may be written in
// either. Each value is defined once, as a plain C constant (`HostOpcodeSleep`, `PinFlagSkip`,
// MODULE_INTERFACE_VERSION); C++ adds scoped enumerations and constexpr names made from those
// constants (`HostOpcode::sleep`, kInterfaceVersion), with the same values and the same layout.
//
// When a call is legal. Each entry, opcode and layer operation carries one or more of these tags
// beside its declaration:
//   [open]     while the instance's open runs (dispatcher command open)
//   [event]    while the instance handles an event (inside eventEntry)
//   [process]  while the instance's process routine runs
//   [between]  only between the instance's calls: never while one of its entries runs, so never
//              from inside the host's answer to one of the module's requests
//   [any]      at any time the instance exists (from makeModule until close returns), the host's
//              answer to a request included
// On a request the module makes (a HostOpcode, a layer operation that module code calls) the tag
// says where module code may make it; on a command the host sends (an entry, a DispatchOpcode)
// and on an operation that the layer calls, it says when it may be sent, and so when it runs.
#ifndef MODULE_ABI_ABI_PLATFORM_H
#define MODULE_ABI_ABI_PLATFORM_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <stddef.h>
#include <stdint.h>
#endif

#if defined(_WIN32)
#define MODULE_CDECL __cdecl
#define MODULE_EXPORT __declspec(dllexport)
#else
#define MODULE_CDECL __attribute__((cdecl))
#define MODULE_EXPORT __attribute__((visibility("default")))
#endif

// Record sizes and offsets are checked at compile time, in either language.
#ifdef __cplusplus
#define MODULE_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define MODULE_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

MODULE_STATIC_ASSERT(sizeof(void*) == 4, "the module interface is a 32-bit one: build with -m32");
MODULE_STATIC_ASSERT(sizeof(void (*)(void)) == 4, "function addresses must be 32 bits wide");
MODULE_STATIC_ASSERT(sizeof(float) == 4 && sizeof(int32_t) == 4,
                     "records are made of 32-bit words");
#if defined(__BYTE_ORDER__)
MODULE_STATIC_ASSERT(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are little-endian");
#endif

#endif
