// The battery's blocks for a row of sample inputs that a module asks for by address, seen from
// the host side: mixes_inputs driven through the module host library with the battery's feed,
// each block's readable end probed without touching it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "host/host_instance.h"
#include "host/sample_block.h"
#include "tools/modhost/check/input_feed.h"
#include "tools/modhost/check/memory_probe.h"

namespace {

using modhost::check::byteReadable;
using modhost::check::InputFeed;
using modhost::check::InputSignal;

constexpr int32_t kOut = 1;
constexpr int32_t kRow[] = {2, 3};

uint32_t bitsOf(float sample) {
    uint32_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    return bits;
}

// The first sample past `samples` of `block` that cannot be read: where the no-access page is.
int32_t firstUnreadable(const float* block, int32_t samples) {
    int32_t at = samples;
    while (byteReadable(reinterpret_cast<const char*>(block + at))) {
        ++at;
    }
    return at;
}

class RowOfInputs : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        library_ = host::ModuleLibrary::load(
            std::string(BROKEN_MODULES_DIR) + "/check_mixes_inputs.so", &error);
        ASSERT_NE(library_, nullptr) << error;
        host::HostOptions options;
        options.pinCount = 4;
        feed_.offerBlocks(options);
        // What the feed gives, seen on the way out.
        const auto offered = options.inputBlock;
        options.inputBlock = [this, offered](int32_t pin, int32_t samples, int32_t capacity) {
            float* block = offered(pin, samples, capacity);
            given_[pin] = block;
            return block;
        };
        instance_ = host::HostInstance::create(*library_, options);
        ASSERT_NE(instance_, nullptr);
        instance_->setBlockSize(64);
        instance_->prepare();
        feed_.attach(*instance_);
        instance_->open();
        feed_.feed(InputSignal::dc);
    }

    // The next block of the signal, the process call, then the module's mix of both inputs in
    // the samples it mixes (no more than the block size of open).
    void processAndExpectTheMix() {
        feed_.fill(*instance_);
        instance_->process();
        const host::SampleBlock* out = instance_->block(kOut);
        ASSERT_NE(out, nullptr);
        for (int32_t i = 0; i < out->samples() && i < 64; ++i) {
            // Each input a DC of 0.5, Level 5: (0.5 + 0.5) * 0.5.
            ASSERT_EQ(out->bitsAt(i), bitsOf(0.5f)) << "sample " << i;
        }
        EXPECT_EQ(feed_.fault(), "");
    }

    std::unique_ptr<host::ModuleLibrary> library_;
    std::map<int32_t, float*> given_;
    InputFeed feed_;
    std::unique_ptr<host::HostInstance> instance_;
};

TEST_F(RowOfInputs, EachInputReadsABlockOfTheBatteryWhoseEndMeetsANoAccessPage) {
    ASSERT_EQ(given_.size(), 2u);
    for (const int32_t pin : kRow) {
        SCOPED_TRACE(pin);
        ASSERT_NE(given_[pin], nullptr);
        EXPECT_EQ(instance_->block(pin), nullptr);  // not the host library's
        EXPECT_EQ(firstUnreadable(given_[pin], 64), 64);
    }
    processAndExpectTheMix();
}

// The module keeps the addresses, so each block changes size where it is. Its end meets the
// no-access page only at a size a whole number of pages from the first; at any other the rest
// of the page holds the guard pattern, and a write there is named.
TEST_F(RowOfInputs, TheBlocksChangeSizeWhereTheyAreTheRestOfTheLastPageGuarded) {
    for (const int32_t samples : {1, 17, 1088, 4096, 16384, 64}) {
        SCOPED_TRACE(samples);
        ASSERT_TRUE(instance_->setBlockSize(samples));
        feed_.render(*instance_);
        for (const int32_t pin : kRow) {
            const float* block = given_[pin];
            const int32_t pageEnd = firstUnreadable(block, samples);
            EXPECT_LT(pageEnd - samples, 1024);  // within the page the block ends in
            if (samples == 1088) {
                EXPECT_EQ(pageEnd, samples);  // 64 samples and a page
            }
            for (int32_t i = samples; i < pageEnd; ++i) {
                ASSERT_EQ(bitsOf(block[i]), host::SampleBlock::kGuardBits) << pin << ": " << i;
            }
        }
        processAndExpectTheMix();
    }
    EXPECT_FALSE(instance_->setBlockSize(16385));  // past the room

    ASSERT_TRUE(instance_->setBlockSize(16));
    feed_.render(*instance_);
    given_[3][16] = 0.0f;
    EXPECT_EQ(feed_.fault(),
              "wrote past the end of the 16-sample input block of pin 3 \"In\": sample 16 holds "
              "0x00000000");
}

}  // namespace
