// Crashes at the battery's sample-input blocks, named when the test process crashes: a read past
// an input block's end faults on the no-access page after it, a read through an address kept
// from before the host moved the block faults on the old block, made no-access, and a read of an
// unconnected input faults near null. The blocks are listed outside the heap, which the crash may
// have wrecked.
#ifndef TOOLS_MODHOST_CHECK_INPUT_BLOCK_FAULTS_H
#define TOOLS_MODHOST_CHECK_INPUT_BLOCK_FAULTS_H

#include <cstddef>
#include <cstdint>

namespace modhost::check {

// How a faulting access went, as far as the system says.
enum class Access : int32_t { unknown, read, write };

// The input block of `owner`'s `pin` ("pin 1 \"In\"", as `label` says) is now `samples` floats
// at `data`, in pages that end with a no-access page at `guardEnd`; the block it replaces, if any,
// is listed as an old one from now on.
void listInputBlock(const void* owner, int32_t pin, const char* label, const float* data,
                    int32_t samples, const char* pagesStart, const char* guardEnd);
// The current input block of `owner`'s `pin` holds `samples` floats now, where it was, in the
// same pages.
void resizeInputBlock(const void* owner, int32_t pin, int32_t samples);
// The pin's variable holds null (an unconnected input), or no longer does.
void listUnconnectedInput(const void* owner, int32_t pin, const char* label, bool unconnected);
void forgetInputBlocks(const void* owner);

// In the crash handler: " at 0x..., reading sample 1024 of the 1024-sample input block of pin 1
// ..." into `text` when `address` is in or near a listed block, else an empty text. It allocates
// nothing.
void describeInputFault(uint32_t address, Access access, char* text, size_t size);

}  // namespace modhost::check

#endif
