/*
 * Builds a helper's command line and carries one start through to a ready process with the
 * expected ports. A plan can be used again: each launch ends the previous helper, resets the
 * shared memory, spawns, waits for the state word and compares port counts. The helper answers
 * through the header in that memory, whose message field holds its failure or, once it is ready, a
 * note.
 */
#include "bridge/plugin/helper_launch.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bridge::plugin {

namespace {

// The rate as a person writes it ("48000", "44100.5"): the shortest text that reads back the
// same, without an exponent for a whole number.
std::string rateText(double rate) {
    char text[32];
    if (rate == std::floor(rate) && rate < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", rate);
        return text;
    }
    // Seventeen significant digits give back every finite double, so the loop finds an exact text:
    // 44100.5 fails with five digits and stops at six.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, rate);
        if (std::strtod(text, nullptr) == rate) {
            break;
        }
    }
    return text;
}

struct CountCheck {
    PortKind kind;
    uint32_t BridgeHeader::*count;
};

constexpr CountCheck kCounts[] = {
    {PortKind::midiInput, &BridgeHeader::midiInputs},
    {PortKind::midiOutput, &BridgeHeader::midiOutputs},
    {PortKind::signalOutput, &BridgeHeader::signalOutputs},
    {PortKind::signalInput, &BridgeHeader::signalInputs},
    {PortKind::control, &BridgeHeader::controls},
};

bool countsMatch(const BridgeHeader& header, const ModuleFile& module, std::string* error) {
    for (const CountCheck& check : kCounts) {
        const uint32_t helper = header.*check.count;
        const uint32_t bundle = portCount(module, check.kind);
        if (helper != bundle) {
            *error = std::string("the module has ") + std::to_string(helper) + " " +
                     portKindWord(check.kind) + " ports, the bundle " + std::to_string(bundle);
            return false;
        }
    }
    return true;
}

// The field may be full to its last byte, so the copy gets a terminator of its own.
std::string headerLine(const BridgeHeader& header) {
    char message[sizeof header.message + 1];
    std::memcpy(message, header.message, sizeof header.message);
    message[sizeof header.message] = '\0';
    return message;
}

std::string helperMessage(const BridgeHeader& header) {
    const std::string message = headerLine(header);
    return !message.empty() ? message : "the helper failed without a message";
}

}  // namespace

HelperPlan helperPlan(const std::string& bundle, const std::string& fileName,
                      const ModuleFile& module, double rate, uint32_t block) {
    HelperPlan plan;
    plan.program = bundle + "/modhost-lv2-helper";
    plan.arguments = {bundle, fileName, rateText(rate), std::to_string(block)};
    plan.module = module;
    return plan;
}

bool launchHelper(const HelperPlan& plan, SharedBlock* block, HelperProcess* process,
                  std::string* error) {
    // spawn() ends the old helper too, but that would come after the reset: still running, it
    // could write its own state into the memory the new one starts with.
    process->end();
    block->reset(plan.hostPriority);
    if (!process->spawn(plan.program, plan.arguments, block->fd(), error)) {
        return false;
    }
    const HelperState state = process->awaitStart(block->memory(), kStartSeconds, error);
    const BridgeHeader& header = block->memory()->header;
    bool started = state == kHelperReady;
    if (state == kHelperFailed) {
        *error = helperMessage(header);
    } else if (started) {
        started = countsMatch(header, plan.module, error);
    }
    // A helper that timed out or reported other port counts may still be running here, and must
    // not outlive the failed launch.
    if (!started) {
        process->end();
    }
    return started;
}

std::string helperNote(const SharedBlock& block) {
    const BridgeHeader& header = block.memory()->header;
    // A failed helper's message sits in the same field, so the text counts as a note only in the
    // ready state.
    if (__atomic_load_n(&header.state, __ATOMIC_ACQUIRE) != kHelperReady) {
        return "";
    }
    return headerLine(header);
}

}  // namespace bridge::plugin
