// Writes into blocks the host has replaced, found when the test process crashes: a module that
// writes through a block address kept from before a re-size may run on past the old block into
// the host's heap and crash there, far from its fault. The heap may be wrecked by then, so the
// old blocks are listed outside it.
#ifndef TOOLS_MODHOST_CHECK_OLD_BLOCK_WRITES_H
#define TOOLS_MODHOST_CHECK_OLD_BLOCK_WRITES_H

#include <cstddef>
#include <cstdint>

#include "host/sample_block.h"

namespace modhost::check {

// Lists `block`, which the host replaced and poisoned, as `owner`'s, until forgetOldBlocks.
void listOldBlock(const void* owner, int32_t pin, const host::SampleBlock& block);
void forgetOldBlocks(const void* owner);

// In the crash handler: "; before it, the module wrote into the old ..." into `text` when a
// listed block no longer holds its poison, else an empty text. It allocates nothing.
void describeOldBlockWrite(char* text, size_t size);

}  // namespace modhost::check

#endif
