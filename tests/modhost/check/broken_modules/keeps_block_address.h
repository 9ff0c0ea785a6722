// KeepsBlockAddress: a LevelModule that takes its block's address once, at the first fill, and
// keeps writing there after the host has replaced the block. The fault of two test modules.
#ifndef TESTS_MODHOST_CHECK_BROKEN_MODULES_KEEPS_BLOCK_ADDRESS_H
#define TESTS_MODHOST_CHECK_BROKEN_MODULES_KEEPS_BLOCK_ADDRESS_H

#include "tests/modhost/check/broken_modules/level_module.h"

class KeepsBlockAddress : public LevelModule {
  public:
    using LevelModule::LevelModule;

  protected:
    void fill(float* block, int32_t samples, float value) override {
        if (kept == nullptr) {
            kept = block;
        }
        LevelModule::fill(kept, samples, value);
    }

  private:
    float* kept = nullptr;
};

#endif
