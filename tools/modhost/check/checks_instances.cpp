// Instances side by side: their records, and that each keeps to itself.
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "tools/modhost/check/battery.h"
#include "tools/modhost/check/stimuli.h"
#include "tools/modhost/check/watched_instance.h"

namespace modhost::check {

namespace {

// Record words are 32 bits wide; pointers are brought to the same width so that they can be
// compared with them and printed alike.
uint32_t address(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

using Instances = std::vector<std::unique_ptr<WatchedInstance>>;

// Instance `i`'s record as makeModule left it, against instance 1's.
void requireRecordLike(CheckContext& context, WatchedInstance& instance,
                       const WatchedInstance& firstInstance, int i) {
    // Messages count the record's words from 1 while the code indexes from 0, so words[4] is
    // reported as word 5. For instance 1 both pointers lead to the same record, and only the
    // checks against fixed values and its own host can fail.
    const uint32_t* words = instance.recordWords();
    const uint32_t* first = firstInstance.recordWords();
    context.require(words[0] == first[0],
                    "instance %d's magic %s differs from instance 1's %s: the magic is "
                    "one constant of the library",
                    i, hex(words[0]).c_str(), hex(first[0]).c_str());
    context.require(words[1] == 1, "instance %d's record version is %d, not 1", i,
                    static_cast<int32_t>(words[1]));
    // Each instance passes its own host, so this word differs from record to record, unlike the
    // magic and the two function addresses.
    context.require(words[2] == address(&instance.host()),
                    "instance %d's hostData is %s, not the %s given to makeModule", i,
                    hex(words[2]).c_str(), hex(address(&instance.host())).c_str());
    context.require(words[3] != 0, "instance %d's record has a null object word", i);
    context.require(words[4] == 0, "instance %d's record word 5 is %s, not 0", i,
                    hex(words[4]).c_str());
    context.require(words[5] != 0, "instance %d's record has a null dispatcher", i);
    context.require(words[7] != 0, "instance %d's record has a null eventHandler", i);
    // Instances share the library's code and are told apart by the object word, so these two
    // addresses must repeat exactly.
    context.require(words[5] == first[5] && words[7] == first[7],
                    "instance %d's dispatcher %s and eventHandler %s differ from instance "
                    "1's %s and %s",
                    i, hex(words[5]).c_str(), hex(words[7]).c_str(), hex(first[5]).c_str(),
                    hex(first[7]).c_str());
    for (int w = 8; w < 12; ++w) {
        context.require(words[w] == 0, "instance %d's record word %d is %s, not 0", i, w + 1,
                        hex(words[w]).c_str());
    }
}

// The newest instance, number `i`, shares neither record nor object with those before it.
void requireOwnRecord(CheckContext& context, const Instances& instances, int i) {
    const WatchedInstance& instance = *instances.back();
    // `i` counts from 1 and the newest instance sits at index i - 1, so the loop stops before it.
    // For i = 3 it compares indices 0 and 1; for i = 1 it does nothing.
    for (int j = 0; j + 1 < i; ++j) {
        const WatchedInstance& other = *instances[size_t(j)];
        context.require(other.record() != instance.record(),
                        "instances %d and %d have the same record address %s", j + 1, i,
                        hex(address(instance.record())).c_str());
        context.require(other.recordWords()[3] != instance.recordWords()[3],
                        "instances %d and %d have the same object %s", j + 1, i,
                        hex(instance.recordWords()[3]).c_str());
    }
}

Instances makeInstances(CheckContext& context, int count) {
    Instances instances;
    for (int i = 1; i <= count; ++i) {
        context.step("makeModule(0, 1) for instance %d", i);
        // Held by pointer, so that growth of the vector does not move an instance whose host
        // address the module has already been given.
        instances.push_back(std::make_unique<WatchedInstance>(context));
        WatchedInstance& instance = *instances.back();
        // Runs before any instance is opened, since it judges the record as makeModule left it.
        requireRecordLike(context, instance, *instances.front(), i);
        requireOwnRecord(context, instances, i);
        instance.verify();
    }
    return instances;
}

// Parameters and blocks live in each instance: no two may name the same variable.
void requireOwnVariables(CheckContext& context, const Instances& instances) {
    // Maps each variable's address to the index of the instance that described it last.
    std::map<void*, int> owners;
    for (int i = 0; i < int(instances.size()); ++i) {
        context.step("describing the pins of instance %d", i + 1);
        for (const PinDescription& description : instances[size_t(i)]->describePins()) {
            // A null variable names no storage, so several instances may have one without sharing
            // anything.
            if (description.variable == nullptr) {
                continue;
            }
            const auto found = owners.find(description.variable);
            // One instance may name the same variable on several pins; only a different owner
            // fails. `found` may be end() here, which is why the message argument tests it before
            // reading the owner.
            context.require(found == owners.end() || found->second == i,
                            "instances %d and %d name the same variable %s: the host would "
                            "store one instance's values into the other",
                            found == owners.end() ? 0 : found->second + 1, i + 1,
                            hex(address(description.variable)).c_str());
            owners[description.variable] = i;
        }
    }
}

void verifyAll(const Instances& instances) {
    for (const auto& instance : instances) {
        instance->verify();
    }
}

}  // namespace

void checkInstances(CheckContext& context) {
    constexpr int kCount = 8;
    // All eight exist before the first is opened, so every open below happens next to instances in
    // both states.
    Instances instances = makeInstances(context, kCount);
    requireOwnVariables(context, instances);
    for (int i = 0; i < kCount; ++i) {
        context.step("open instance %d", i + 1);
        instances[size_t(i)]->open();
        // All instances are verified, not just the one opened, since damage done by an open could
        // lie in a neighbour.
        verifyAll(instances);
    }
    for (int i = 0; i < kCount; ++i) {
        playTraffic(*instances[size_t(i)], context, 8, format("instance %d", i + 1));
    }
    // Closes in the reverse order of opening. After each close all eight are verified again,
    // including those already closed.
    for (int i = kCount - 1; i >= 0; --i) {
        context.step("close instance %d", i + 1);
        instances[size_t(i)]->close();
        verifyAll(instances);
    }
}

void checkManyInstances(CheckContext& context) {
    constexpr int kCount = 64;
    static const int32_t kBlockSizes[] = {1, 17, 256, 1024, 2027};
    const host::HostOptions options = context.generousOptions();
    std::vector<std::unique_ptr<WatchedInstance>> instances;
    std::set<ModuleRecord*> records;
    for (int i = 1; i <= kCount; ++i) {
        context.step("makeModule(0, 1) for instance %d of %d", i, kCount);
        instances.push_back(std::make_unique<WatchedInstance>(context, options));
        // insert() reports false when the address is already in the set. Nothing is closed while
        // the set is being filled, so a repeat means two living instances share a record.
        context.require(records.insert(instances.back()->record()).second,
                        "instance %d got the record address of an instance still alive", i);
        const int32_t blockSize = kBlockSizes[context.randomInt(0, 4)];
        context.step("instance %d: block size %d, open", i, blockSize);
        // Set before open, so that the instance opens with its own size while its neighbours may
        // have others.
        instances.back()->setBlockSize(blockSize);
        instances.back()->open();
    }

    // Whatever one instance is sent must leave every other instance's blocks as they were.
    std::vector<uint64_t> digests;
    // The baseline is taken once all 64 are open, because opening may itself write to an
    // instance's blocks.
    for (const auto& instance : instances) {
        digests.push_back(instance->blockDigest());
    }
    for (int round = 0; round < 2; ++round) {
        std::vector<int> order(kCount);
        for (int i = 0; i < kCount; ++i) {
            order[size_t(i)] = i;
        }
        std::shuffle(order.begin(), order.end(), context.random());
        for (const int i : order) {
            playTraffic(*instances[size_t(i)], context, 4,
                        format("round %d, instance %d", round + 1, i + 1));
            // Compares the other 63 after each turn instead of once per round, so that a change
            // can be laid to the instance just played.
            for (int j = 0; j < kCount; ++j) {
                if (j != i) {
                    context.require(instances[size_t(j)]->blockDigest() == digests[size_t(j)],
                                    "events sent to instance %d changed the blocks of instance %d",
                                    i + 1, j + 1);
                }
            }
            // The played instance may have changed its own blocks. Without this update the next
            // turn would find the old digest and blame a different instance.
            digests[size_t(i)] = instances[size_t(i)]->blockDigest();
        }
    }

    std::vector<int> order(kCount);
    for (int i = 0; i < kCount; ++i) {
        order[size_t(i)] = i;
    }
    // A fresh shuffle makes the closing order differ from the creation order, so that no instance
    // can depend on an older or newer one still being there.
    std::shuffle(order.begin(), order.end(), context.random());
    for (const int i : order) {
        context.step("close instance %d while the others stay open", i + 1);
        instances[size_t(i)]->close();
        for (const auto& instance : instances) {
            // Instances closed in earlier turns are still in the vector and are passed over here.
            if (instance->alive()) {
                instance->verify();
            }
        }
    }
}

}  // namespace modhost::check
