// Pin descriptions as the host reads them, and instances opened with every sort of pin count.
#include <algorithm>
#include <climits>
#include <cstring>
#include <map>

#include "tools/modhost/check/battery.h"
#include "tools/modhost/check/memory_probe.h"
#include "tools/modhost/check/pin_texts.h"
#include "tools/modhost/check/stimuli.h"
#include "tools/modhost/check/watched_instance.h"
#include "tools/modhost/text/number_text.h"

namespace modhost::check {

namespace {

// A host stops asking somewhere; no module describes this many.
constexpr int32_t kMaxDescriptions = 4096;

// Indexed by the position of a 32-bit word in the record, so the order must follow the layout of
// PinDescription; otherwise a failure names the wrong field.
const char* const kFieldNames[8] = {"variable",    "direction", "dataType", "name",
                                    "defaultText", "listText",  "flags",    "reserved"};

// Differs from word to word and is never 0: word 0 gets 0xA5A50001 and word 7 gets 0xA5A50008. A
// word that still holds its own value is taken as not written.
uint32_t sentinel(int word) {
    return 0xA5A50000u | static_cast<uint32_t>(word + 1);
}

// A description seen as eight plain words, so that pointers, enumerations and flags can be
// compared alike, whatever the module put in them.
struct Words {
    uint32_t words[8];
};

// Copies 32 bytes out of the description, while filledDescription copies sizeof description bytes
// out of the words. Both stay in bounds only if the record is exactly eight 32-bit words; a change
// to PinDescription must keep that or change these helpers too.
Words wordsOf(const PinDescription& description) {
    Words words;
    std::memcpy(words.words, &description, sizeof words.words);
    return words;
}

// Goes through memcpy because the sentinels are no valid pointers or enumeration values; they are
// there to be compared as words, not to be used as fields.
PinDescription filledDescription() {
    PinDescription description;
    Words words;
    for (int w = 0; w < 8; ++w) {
        words.words[w] = sentinel(w);
    }
    std::memcpy(&description, words.words, sizeof description);
    return description;
}

// Gives back the module's raw answer without judging it; the callers decide which answers are
// allowed.
int32_t ask(WatchedInstance& instance, int32_t index, PinDescription* description) {
    return instance.dispatch(DispatchOpcode::getPinProperties, index, 0, description);
}

// A text of a description: readable, NUL-terminated, no control characters.
std::string requireText(CheckContext& context, int32_t index, const char* field,
                        const void* address, size_t maxLength) {
    std::string text;
    std::string why;
    // The address comes from the module and may point anywhere, so it is read through readText,
    // which reports failure with a reason, and not as a C string.
    const bool readable = readText(address, maxLength, &text, &why);
    context.require(readable, "description %d: %s is no text: %s", index, field, why.c_str());
    for (const char c : text) {
        // Without the cast, a byte from 0x80 up would be negative where char is signed and fail
        // the test against 0x20: 0xE9 would be -23. As it is, such bytes pass and only 0x00 to
        // 0x1F and 0x7F are refused.
        const auto byte = static_cast<unsigned char>(c);
        context.require(byte >= 0x20 && byte != 0x7F,
                        "description %d: %s %s holds the control character 0x%02x", index, field,
                        quoted(text).c_str(), byte);
    }
    return text;
}

// Writes only some fields: the same ones, with the same values, whatever the record held, and
// never the reserved word.
void requireConsistentWrites(CheckContext& context, int32_t index, const PinDescription& zeroed,
                             const PinDescription& filled) {
    const Words z = wordsOf(zeroed);
    const Words f = wordsOf(filled);
    // A module that sets the flags to 8 leaves 8 in both records and passes. One that only adds
    // the bit to what is there leaves 8 in the zeroed record but 0xA5A5000F in the filled one, and
    // fails.
    for (int w = 0; w < 8; ++w) {
        const bool written = f.words[w] != sentinel(w);
        // The reserved word must still hold its sentinel in the filled record and 0 in the zeroed
        // one. Both are needed, as a write of 0 shows only in the filled record.
        if (w == 7) {
            context.require(!written && z.words[w] == 0,
                            "description %d: the module wrote the reserved word 8 (%s)", index,
                            hex(written ? f.words[w] : z.words[w]).c_str());
        } else if (written) {
            context.require(f.words[w] == z.words[w],
                            "description %d: %s depends on what the host's record held: %s into "
                            "a zeroed record, %s into a filled one",
                            index, kFieldNames[w], hex(z.words[w]).c_str(),
                            hex(f.words[w]).c_str());
        } else {
            // A word left alone in the filled record must also be untouched in the zeroed one,
            // where untouched means 0.
            context.require(z.words[w] == 0,
                            "description %d: %s was written (%s) into a zeroed record but left "
                            "alone in a filled one",
                            index, kFieldNames[w], hex(z.words[w]).c_str());
        }
    }
}

// The name comes first because the later failures quote it. The variable, the default and the list
// text may each be null and are then passed over; the name may not.
void requireWellFormed(CheckContext& context, int32_t index, const PinDescription& description) {
    const std::string name = requireText(context, index, "the name", description.name, 256);
    context.require(!name.empty(), "description %d has an empty name", index);
    // The module writes this word, so it can hold a value that the enumeration does not have. It
    // is compared and printed as a number.
    const int32_t direction = static_cast<int32_t>(description.direction);
    context.require(direction == 0 || direction == 1,
                    "description %d %s: direction %d is neither 0 (input) nor 1 (output)", index,
                    quoted(name).c_str(), direction);
    // A null variable is allowed. For any other, one byte is read as a probe; its value does not
    // matter.
    if (description.variable != nullptr) {
        unsigned char byte;
        context.require(
            readMemory(description.variable, &byte, 1),
            "description %d %s: its variable at %s cannot be read", index, quoted(name).c_str(),
            hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(description.variable))).c_str());
    }
    std::string defaultText;
    if (description.defaultText != nullptr) {
        defaultText = requireText(context, index, "the default", description.defaultText, 256);
    }
    const bool isInt16 = description.dataType == PinDataType::Int16;
    if (description.listText != nullptr) {
        const std::string list =
            requireText(context, index, "the list text", description.listText, 4096);
        PinChoices choices;
        std::string why;
        // The order matters: valuesDistinct looks at the choices only once parseChoices has filled
        // them. Either one can leave its reason in why for the message below.
        const bool parsed = parseChoices(list, &choices, &why) && valuesDistinct(choices, &why);
        context.require(parsed, "description %d %s: list text %s: %s", index, quoted(name).c_str(),
                        quoted(list).c_str(), why.c_str());
        // A list for an Int16 pin must fit the type at both ends: one running from 0 to 40000
        // parses, but is refused here because 40000 is above 32767.
        if (isInt16) {
            context.require(choices.low >= INT16_MIN && choices.high <= INT16_MAX,
                            "description %d %s: list text %s reaches past a 16-bit value", index,
                            quoted(name).c_str(), quoted(list).c_str());
        }
        // With a list, the choices decide whether the default is allowed. The plain number test
        // below is for Int16 pins without one, and a default of another type without a list is
        // only checked as text.
        if (description.defaultText != nullptr) {
            const bool allowed = defaultAllowed(defaultText, choices, &why);
            context.require(allowed, "description %d %s: %s", index, quoted(name).c_str(),
                            why.c_str());
        }
    } else if (isInt16 && description.defaultText != nullptr) {
        // Only whether the default parses within the 16-bit limits counts; the value itself is not
        // used.
        int64_t value;
        context.require(parseWholeNumber(defaultText, INT16_MIN, INT16_MAX, &value),
                        "description %d %s: the default %s is no 16-bit integer", index,
                        quoted(name).c_str(), quoted(defaultText).c_str());
    }
}

// A refused getPinProperties leaves every word of the host's record as it was.
void requireUnwritten(CheckContext& context, int32_t index, const PinDescription& after,
                      const PinDescription& before) {
    // The caller passes the record as it was before the call, zeroed or filled. The filled one
    // shows more, since a module that writes 0 into a zeroed record leaves no trace.
    const Words words = wordsOf(after);
    const Words held = wordsOf(before);
    for (int w = 0; w < 8; ++w) {
        context.require(words.words[w] == held.words[w],
                        "getPinProperties %d refused, but wrote %s (%s)", index, kFieldNames[w],
                        hex(words.words[w]).c_str());
    }
}

// Description `index` into a zeroed record, or false once the module refuses.
bool readDescription(CheckContext& context, WatchedInstance& instance, int32_t index,
                     PinDescription* zeroed) {
    context.step("getPinProperties %d into a zeroed record", index);
    *zeroed = PinDescription{};
    // Only 0 and 1 are accepted, so that a caller testing for 0 and one testing for 1 come to the
    // same result.
    const int32_t answer = ask(instance, index, zeroed);
    context.require(answer == 0 || answer == 1, "getPinProperties %d answered %d, not 0 or 1",
                    index, answer);
    if (answer == 0) {
        requireUnwritten(context, index, *zeroed, PinDescription{});
        return false;
    }
    context.step("getPinProperties %d into a record filled with the host's words", index);
    // The second call differs from the first only in what the record held, so any difference in
    // the words comes from the module's treatment of the record.
    PinDescription filled = filledDescription();
    context.require(ask(instance, index, &filled) == 1,
                    "getPinProperties %d answered 1 into a zeroed record but not into a "
                    "filled one",
                    index);
    requireConsistentWrites(context, index, *zeroed, filled);
    context.step("description %d: its texts", index);
    requireWellFormed(context, index, *zeroed);
    // Compared byte by byte, pointers included: a module that builds a new copy of a text for each
    // call fails here, even when the copy reads the same.
    PinDescription again{};
    context.step("getPinProperties %d a second time", index);
    ask(instance, index, &again);
    context.require(std::memcmp(&again, zeroed, sizeof again) == 0,
                    "description %d changed between two calls", index);
    return true;
}

// No two descriptions name the same variable.
void requireOwnVariable(CheckContext& context, std::map<void*, int32_t>* variables, int32_t index,
                        const PinDescription& description) {
    // Any number of descriptions may go without a variable, so null is never entered in the map.
    if (description.variable == nullptr) {
        return;
    }
    const auto found = variables->find(description.variable);
    // The arguments are worked out even when the condition holds, so the message needs its own
    // test for end() before it touches found->second.
    context.require(
        found == variables->end(), "descriptions %d and %d name the same variable %s",
        found == variables->end() ? 0 : found->second, index,
        hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(description.variable))).c_str());
    (*variables)[description.variable] = index;
}

// Asks for index 0, 1, 2 and so on until the first refusal, so the size of the result is also the
// first refused index, which requireEnd then starts from.
std::vector<PinDescription> readDescriptions(CheckContext& context, WatchedInstance& instance) {
    std::vector<PinDescription> descriptions;
    std::map<void*, int32_t> variables;
    for (int32_t index = 0;; ++index) {
        // Checked before the module is asked: indices 0 to 4095 may be answered with 1, and
        // reaching 4096 fails. Without this limit, a module that never refuses would keep the loop
        // going for ever.
        context.require(index < kMaxDescriptions,
                        "getPinProperties answered 1 for every index up to %d; the descriptions "
                        "must end",
                        kMaxDescriptions);
        PinDescription zeroed;
        if (!readDescription(context, instance, index, &zeroed)) {
            return descriptions;
        }
        requireOwnVariable(context, &variables, index, zeroed);
        descriptions.push_back(zeroed);
    }
}

// Past the last description every index is refused: the descriptions have no gaps.
void requireEnd(CheckContext& context, WatchedInstance& instance, int32_t count) {
    // With 3 descriptions this asks for 3, 4, 5, 10 and 4096, then for negative and extreme
    // indices. readDescriptions never returns more than 4096 entries, so index 4096 is past the
    // end in every case.
    for (const int32_t index :
         {count, count + 1, count + 2, count + 7, kMaxDescriptions, -1, -2, INT_MIN, INT_MAX}) {
        context.step("getPinProperties %d (past the %d descriptions) into a filled record", index,
                     count);
        PinDescription filled = filledDescription();
        const int32_t answer = ask(instance, index, &filled);
        context.require(answer == 0,
                        "getPinProperties %d answered %d; after %d descriptions the answer must "
                        "be 0, with no gaps",
                        index, answer, count);
        // Compared with a newly filled record, which holds the same sentinels as the one handed to
        // the module.
        requireUnwritten(context, index, filled, filledDescription());
    }
}

}  // namespace

// The instance is asked without being opened: a host reads the descriptions before it opens a
// module.
void checkPinDescriptions(CheckContext& context) {
    context.step("makeModule(0, 1)");
    WatchedInstance instance(context);
    const std::vector<PinDescription> descriptions = readDescriptions(context, instance);
    requireEnd(context, instance, static_cast<int32_t>(descriptions.size()));
    context.step("close");
    instance.close();
}

// Opens one instance for each pin count, below, at and above the number described, and gives each
// the same kinds of work. The step texts carry the count, so a failure shows which one it belongs
// to.
void checkPinCounts(CheckContext& context) {
    const int32_t generous = context.generousPinCount();
    // Set inside the block below, so that the probe is closed and destroyed before the first
    // instance under test is made.
    int32_t described;
    {
        context.step("makeModule(0, 1) to count the descriptions");
        WatchedInstance probe(context);
        described = host::describedPinCount(probe.describePins());
        probe.close();
    }
    std::vector<int32_t> counts = {0, 1};
    for (const int32_t count : {described - 1, described, generous, generous + 13}) {
        // Keeps 0 and 1 from being tried twice and drops what is below 0. With 8 described, 7 and
        // 8 are added; with none described, -1 and 0 are both left out.
        if (count > 1 && std::find(counts.begin(), counts.end(), count) == counts.end()) {
            counts.push_back(count);
        }
    }
    for (const int32_t count : counts) {
        context.step("a host count of %d pins (%d described): open", count, described);
        host::HostOptions options;
        options.pinCount = count;
        WatchedInstance instance(context, options);
        instance.open();
        // Every entry of the table hears a status change, those no description filled too.
        for (int32_t pin = 0; pin < count; ++pin) {
            context.step("%d pins: pinStatusChange pin %d status 1", count, pin);
            instance.pinStatus(pin, 1);
        }
        playTraffic(instance, context, 24, format("%d pins", count));
        for (const int32_t pin : instance.parameterPins()) {
            context.step("%d pins: parameter pin %d set to 1", count, pin);
            instance.setParameter(pin, 1);
        }
        context.step("%d pins: process", count);
        instance.process(2);
        context.step("%d pins: close", count);
        instance.close();
    }
}

}  // namespace modhost::check
