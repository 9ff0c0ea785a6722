// The dispatcher: every opcode's answer, and the shared getProcessFunction descriptor.
#include <climits>
#include <cstring>

#include "tools/modhost/check/battery.h"
#include "tools/modhost/check/memory_probe.h"
#include "tools/modhost/check/watched_instance.h"

namespace modhost::check {

namespace {

// Narrows a pointer to the 32-bit word in which descriptors and records carry addresses.
uint32_t address(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Sorts the opcodes for checkEveryOpcode: those listed here are left out of its loop, and every
// other one must answer 0 and leave its record alone. An opcode that gains a meaning has to be
// added here, or the loop will fail a module that answers it.
bool isCommand(int32_t opcode) {
    switch (opcode) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 6:
        case 8:
        case 12:
        case 13:
            return true;
        default:
            return false;
    }
}

// A record of the host's for commands that are handed one; no command may write into it but
// getPinProperties.
struct Scratch {
    // Aligned to 8 so that a module may treat the bytes as a record with members of up to that
    // alignment.
    alignas(8) unsigned char bytes[256];
    Scratch() { std::memset(bytes, 0, sizeof bytes); }
    // Compares against the zeros the constructor wrote, so it holds only while the test itself
    // puts nothing into the bytes.
    bool untouched() const {
        for (const unsigned char byte : bytes) {
            if (byte != 0) {
                return false;
            }
        }
        return true;
    }
};

// getProcessFunction: the address of {1, 16, the instance's ProcessFunction, 0}, whose routine is
// the record's processRoutine. Returns the descriptor's address and its third word.
uint32_t checkDescriptor(CheckContext& context, WatchedInstance& instance, uint32_t* function) {
    // The answer is an address carried in the dispatcher's integer result; it is made unsigned so
    // that addresses from 0x80000000 up compare and print as addresses.
    const uint32_t descriptor =
        static_cast<uint32_t>(instance.dispatch(DispatchOpcode::getProcessFunction));
    context.require(descriptor != 0, "getProcessFunction answered 0, not a descriptor's address");
    uint32_t words[4];
    // The words are copied out through readMemory instead of being dereferenced, so a wrong
    // address becomes a failed check with a message and not a crash of the test. The copy also
    // keeps this instance's third word when a later call for another instance changes the shared
    // descriptor.
    context.require(readMemory(reinterpret_cast<const void*>(static_cast<uintptr_t>(descriptor)),
                               words, sizeof words),
                    "getProcessFunction answered %s, where no four-word descriptor can be read",
                    hex(descriptor).c_str());
    context.require(words[0] == 1 && words[1] == 16 && words[3] == 0,
                    "the descriptor reads %s, %s, %s, %s; it must read 1, 16, the address of the "
                    "instance's process function, 0",
                    hex(words[0]).c_str(), hex(words[1]).c_str(), hex(words[2]).c_str(),
                    hex(words[3]).c_str());
    // All four words must be readable, though only the first, the routine's address, is compared.
    uint32_t routine[4];
    context.require(readMemory(reinterpret_cast<const void*>(static_cast<uintptr_t>(words[2])),
                               routine, sizeof routine),
                    "the descriptor names %s as the process function, which cannot be read",
                    hex(words[2]).c_str());
    // Read from the record at this moment, so the comparison holds before open as well as after
    // it, whichever routine the record has then.
    const uint32_t recordRoutine =
        address(reinterpret_cast<const void*>(instance.record()->processRoutine));
    context.require(routine[0] == recordRoutine,
                    "the process function's routine is %s, the record's processRoutine %s",
                    hex(routine[0]).c_str(), hex(recordRoutine).c_str());
    *function = words[2];
    return descriptor;
}

// Sends 17 opcodes that are no commands: the 13 from 0 to 20 that isCommand leaves, and four far
// outside that range. Some commands follow with arguments chosen by hand. It runs both before and
// after open, and `when` tells the two apart in the step.
void checkEveryOpcode(CheckContext& context, WatchedInstance& instance, const char* when) {
    std::vector<int32_t> opcodes;
    for (int32_t opcode = 0; opcode <= 20; ++opcode) {
        opcodes.push_back(opcode);
    }
    for (const int32_t opcode : {1000, -1, INT_MIN, INT_MAX}) {
        opcodes.push_back(opcode);
    }
    for (const int32_t opcode : opcodes) {
        if (isCommand(opcode)) {
            continue;
        }
        // Random arguments, some of them negative, show that the answer does not depend on them.
        // They come from the context's seeded generator, so the same seed and the same order of
        // draws give the same values.
        const int32_t index = context.randomInt(-4, 64);
        const int32_t value = static_cast<int32_t>(context.randomWord());
        // Eighths between -125 and 125, which a float holds exactly: a draw of 3 gives 0.375.
        const float floatValue = static_cast<float>(context.randomInt(-1000, 1000)) / 8.0f;
        context.step("%s: opcode %d, index %d, value %d, float %g, a zeroed record", when, opcode,
                     index, value, static_cast<double>(floatValue));
        // A fresh record for each opcode, so that a write is blamed on the opcode that made it.
        Scratch scratch;
        const int32_t answer = instance.dispatch(static_cast<DispatchOpcode>(opcode), index, value,
                                                 scratch.bytes, floatValue);
        context.require(answer == 0, "opcode %d is no command, but answered %d, not 0", opcode,
                        answer);
        context.require(scratch.untouched(),
                        "opcode %d is no command, but wrote into the record "
                        "it was handed",
                        opcode);
    }

    context.step("%s: setSampleRate 48000", when);
    context.require(instance.dispatch(DispatchOpcode::setSampleRate, 0, 0, nullptr, 48000.0f) == 0,
                    "setSampleRate answered other than 0");
    // The module is told the size it already has, because this goes straight to the dispatcher and
    // the host's blocks stay as they are. A larger size would let the module write past their end
    // in the later process calls.
    const int32_t blockSize = instance.host().blockSize();
    context.step("%s: setBlockSize %d (the size the host's blocks have)", when, blockSize);
    context.require(instance.dispatch(DispatchOpcode::setBlockSize, 0, blockSize) == 0,
                    "setBlockSize answered other than 0");
    for (const int32_t index : {-3, 0, 5}) {
        context.step("%s: command8 index %d", when, index);
        const int32_t answer = instance.dispatch(static_cast<DispatchOpcode>(8), index);
        context.require(answer == 0, "command8 with index %d answered %d, not 0", index, answer);
    }
    {
        context.step("%s: command12 value 9, index 7, a zeroed record", when);
        Scratch scratch;
        // The index comes before the value in dispatch, so 7 is the index and 9 the value.
        const int32_t answer =
            instance.dispatch(static_cast<DispatchOpcode>(12), 7, 9, scratch.bytes);
        context.require(answer == 0, "command12 answered %d, not 0", answer);
    }
    {
        context.step("%s: getPinProperties 0 into a zeroed record", when);
        PinDescription description{};
        const int32_t answer =
            instance.dispatch(DispatchOpcode::getPinProperties, 0, 0, &description);
        // Either answer is accepted, and what was written into the description is not looked at
        // here.
        context.require(answer == 0 || answer == 1, "getPinProperties answered %d, not 0 or 1",
                        answer);
    }
}

}  // namespace

// Keeps two instances alive at once, because the shared descriptor can only be told from a
// per-instance one by asking for both. The requests go instance 1, 2, then 1 again: the address
// must stay the same while the third word follows the instance asked.
void checkDispatcher(CheckContext& context) {
    context.step("makeModule(0, 1) twice");
    WatchedInstance first(context);
    WatchedInstance second(context);

    checkEveryOpcode(context, first, "before open");
    context.step("before open: getProcessFunction");
    // Needed only as a place for the result; the function found before open is not compared with
    // the one found after it.
    uint32_t function = 0;
    checkDescriptor(context, first, &function);

    context.step("open both instances");
    first.open();
    second.open();
    checkEveryOpcode(context, first, "after open");

    context.step("after open: getProcessFunction for instance 1");
    uint32_t firstFunction = 0;
    const uint32_t descriptor = checkDescriptor(context, first, &firstFunction);
    context.step("after open: getProcessFunction for instance 2");
    uint32_t secondFunction = 0;
    const uint32_t secondDescriptor = checkDescriptor(context, second, &secondFunction);
    context.require(secondDescriptor == descriptor,
                    "getProcessFunction answered %s for instance 2 but %s for instance 1; the "
                    "library's instances share one descriptor",
                    hex(secondDescriptor).c_str(), hex(descriptor).c_str());
    // With one descriptor for both, its third word has to change from call to call. Equal words
    // would mean that both instances were given the same process function.
    context.require(secondFunction != firstFunction,
                    "the descriptor names the same process function %s for both instances",
                    hex(firstFunction).c_str());
    // Asking for instance 2 has just refilled the descriptor, so this shows that instance 1's
    // function comes back and has not moved.
    context.step("after open: getProcessFunction for instance 1 again");
    uint32_t again = 0;
    checkDescriptor(context, first, &again);
    context.require(again == firstFunction, "instance 1's process function moved from %s to %s",
                    hex(firstFunction).c_str(), hex(again).c_str());

    context.step("process both instances");
    // The descriptor was last filled for instance 1, so instance 2 is then processed after a
    // request that named the other instance's function.
    first.process(2);
    second.process(2);
    context.step("close instance 2");
    second.close();
    context.step("close instance 1");
    first.close();
}

}  // namespace modhost::check
