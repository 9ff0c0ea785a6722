// Events of every type, with the values a careless or hostile host might send.
#include <climits>

#include "tools/modhost/check/battery.h"
#include "tools/modhost/check/stimuli.h"
#include "tools/modhost/check/watched_instance.h"

namespace modhost::check {

namespace {

// The routine a callRoutine event names: one of the checker's own, so that running it proves
// the feature without running anything unknown.
int32_t probeRuns = 0;
// Holds the argument of the latest probe run. routines() clears it together with probeRuns before
// each event, so what it reads afterwards belongs to that event alone.
void* probeObject = nullptr;

// The module calls this through the address carried in an event's `extra`. It only records the
// call; routines() judges the result once the event has returned, so no check fails while module
// code is still on the stack.
void MODULE_CDECL probeRoutine(void* object) {
    ++probeRuns;
    probeObject = object;
}

// An event field is 32 bits wide, so the address goes through uintptr_t and is then narrowed. The
// result names the routine only where a code address fits in 32 bits.
int32_t probeAddress() {
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(&probeRoutine));
}

// mixture() picks from this table with a literal index range of 0 to 7, so that range has to
// change along with the number of entries here.
const int32_t kUnknownTypes[] = {1, 3, 20, 22, -1, 1000, INT_MIN, INT_MAX};

// Input numbers as the low half of value2, with a random upper half the module must not read.
std::vector<int32_t> oddInputs(int32_t pins) {
    // With 8 pins the list starts 0, 1, 7, 8, 9: the last valid input, then the first two past the
    // end. The negative values reach the module as 0xFFFF and 0xFFFE once withUpperHalf() has cut
    // them to 16 bits.
    return {0, 1, pins - 1, pins, pins + 1, -1, -2, 1000, INT16_MAX, INT16_MIN};
}

int32_t withUpperHalf(CheckContext& context, int32_t input) {
    // The mask keeps a negative input's sign bits out of the random half. Input -2 with the random
    // word 0x12345678 gives 0x56780000 | 0xFFFE, which is 0x5678FFFE.
    return static_cast<int32_t>((context.randomWord() << 16) |
                                (static_cast<uint32_t>(input) & 0xFFFFu));
}

// Only the default case returns the true clock. The others give a time stamp that may lie far
// before or after the current block, so the module cannot rely on events arriving in time order.
int32_t oddTime(CheckContext& context, int32_t clock) {
    switch (context.randomInt(0, 5)) {
        case 0:
            return 0;
        case 1:
            return -1;
        case 2:
            return INT_MIN;
        case 3:
            return INT_MAX;
        case 4:
            return static_cast<int32_t>(context.randomWord());
        default:
            return clock;
    }
}

void statusChanges(CheckContext& context, WatchedInstance& instance) {
    const int32_t pins = instance.host().pinCount();
    // Real pins come first, each with ordinary, negative and extreme status values. The loop after
    // this one turns it round: plain status values on pins that do not exist.
    for (int32_t pin = 0; pin < pins; ++pin) {
        for (const int32_t status : {0, 1, 2, 3, -1, INT_MAX, INT_MIN}) {
            context.step("pinStatusChange pin %d status %d", pin, status);
            instance.pinStatus(pin, status);
        }
    }
    // 65536 has a zero low half, so a module that cut the pin number to 16 bits would take it for
    // pin 0. `pins` itself is the first number past the table.
    for (const int32_t pin : {-1, pins, pins + 1, 1000, 32767, 65536, INT_MIN, INT_MAX}) {
        for (const int32_t status : {1, 2}) {
            context.step("pinStatusChange pin %d (outside the %d-pin table) status %d", pin, pins,
                         status);
            instance.pinStatus(pin, status);
        }
    }
}

void everyStatusByte(CheckContext& context, WatchedInstance& instance) {
    const int32_t pins = instance.host().pinCount();
    // All 256 status bytes meet all ten odd inputs, which makes 2560 messages; data bytes, top
    // byte and time are drawn anew for each one.
    for (int32_t status = 0; status <= 0xFF; ++status) {
        for (const int32_t input : oddInputs(pins)) {
            uint32_t top = 0;
            // The top byte lies above the status and the two data bytes of a short MIDI message.
            // It is sent as 0xFF, as a random byte or as zero, so that a module reading the whole
            // word as the message shows it.
            switch (context.randomInt(0, 2)) {
                case 0:
                    top = 0xFFu;
                    break;
                case 1:
                    top = context.randomWord() & 0xFFu;
                    break;
                default:
                    break;
            }
            // Status 0x90 with the random word 0x12643C55 and top 0xFF gives 0x90 | 0x643C00 |
            // 0xFF000000, which is 0xFF643C90. The arithmetic stays unsigned because 0xFF shifted
            // by 24 does not fit a signed int.
            const int32_t message = static_cast<int32_t>(
                static_cast<uint32_t>(status) | (context.randomWord() & 0xFFFF00u) | (top << 24));
            const int32_t value2 = withUpperHalf(context, input);
            const int32_t time = oddTime(context, instance.host().clock());
            context.step("midiData %s input %d (value2 %s) time %d",
                         hex(static_cast<uint32_t>(message)).c_str(), input,
                         hex(static_cast<uint32_t>(value2)).c_str(), time);
            instance.midi(time, message, value2);
        }
        // True at 15, 31 and so on up to 255, so a block is processed after every 160 messages,
        // with whatever state they left behind.
        if (status % 16 == 15) {
            context.step("process after status bytes up to %s", hex(uint32_t(status)).c_str());
            instance.process();
        }
    }
}

void oddParameters(CheckContext& context, WatchedInstance& instance) {
    for (const int32_t pin : instance.parameterPins()) {
        for (const int16_t value : parameterValues(instance, pin)) {
            context.step("%s set to %d, status Changed", instance.pinLabel(pin).c_str(), value);
            instance.setParameter(pin, value);
            const std::string where = format("%s at %d", instance.pinLabel(pin).c_str(), value);
            // The same few messages at every value, then some chosen at random.
            for (const int32_t message :
                 {0x00643C90, 0x00003C90, 0x00403C80, 0x007F07B0, 0x00000CF8}) {
                // The status is the lowest byte: 0x00643C90 is a note-on (0x90) for key 60 (0x3C)
                // at velocity 100 (0x64). 0x00003C90 is the same key at velocity 0, which MIDI
                // treats as a note-off.
                const int32_t time = instance.host().clock();
                context.step("%s: midiData %s input 0 time %d", where.c_str(),
                             hex(static_cast<uint32_t>(message)).c_str(), time);
                instance.midi(time, message, 0);
            }
            playTraffic(instance, context, 6, where);
        }
        context.step("%s back to 1", instance.pinLabel(pin).c_str());
        // Without this the last odd value would stay in force while the next pin is tried, and a
        // failure there could not be laid to one parameter.
        instance.setParameter(pin, 1);
    }
}

// Unknown types are ignored: no request, and every block as it was.
void unknownTypes(CheckContext& context, WatchedInstance& instance) {
    for (const int32_t type : kUnknownTypes) {
        const ModuleEvent event = {
            static_cast<int32_t>(context.randomWord()), static_cast<EventType>(type),
            static_cast<int32_t>(context.randomWord()), static_cast<int32_t>(context.randomWord()),
            static_cast<int32_t>(context.randomWord()), context.randomWord()};
        context.step("event of type %d, words %s %s %s", type,
                     hex(static_cast<uint32_t>(event.value1)).c_str(),
                     hex(static_cast<uint32_t>(event.value2)).c_str(),
                     hex(static_cast<uint32_t>(event.extra)).c_str());
        // Both snapshots are taken directly before the event, so any difference found afterwards
        // comes from this one call.
        const std::vector<uint32_t> before = instance.blockContents();
        const uint64_t requests = instance.host().requestCount();
        instance.event(event);
        context.require(instance.host().requestCount() == requests,
                        "an event of unknown type %d made %llu host requests", type,
                        static_cast<unsigned long long>(instance.host().requestCount() - requests));
        context.require(instance.blockContents() == before,
                        "an event of unknown type %d changed an output", type);
    }
}

void routines(CheckContext& context, WatchedInstance& instance) {
    context.step("callRoutine with routine 0");
    // The routine address here is null. Nothing is required afterwards: a module that called it
    // without looking would jump to address 0 and not return normally.
    instance.event({instance.host().clock(), EventType::callRoutine, 0, 0, 0, 0});
    for (int run = 1; run <= 3; ++run) {
        context.step("callRoutine with the checker's routine at %s (run %d)",
                     hex(static_cast<uint32_t>(probeAddress())).c_str(), run);
        probeRuns = 0;
        probeObject = nullptr;
        // Only `extra` names the routine. The other words are random, so a module that took the
        // address or the argument from one of them would fail the checks below.
        instance.event({instance.host().clock(), EventType::callRoutine,
                        static_cast<int32_t>(context.randomWord()),
                        static_cast<int32_t>(context.randomWord()), probeAddress(),
                        context.randomWord()});
        context.require(probeRuns == 1,
                        "the routine a callRoutine event names ran %d times, not once", probeRuns);
        // The argument has to be the object pointer stored in the record, not the record itself.
        context.require(
            probeObject == instance.record()->object,
            "the routine ran on %s, not on the module object %s",
            hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(probeObject))).c_str(),
            hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(instance.record()->object)))
                .c_str());
    }
}

// Everything at once, in a random order.
void mixture(CheckContext& context, WatchedInstance& instance, int32_t events) {
    const int32_t pins = instance.host().pinCount();
    // Keeps the range handed to randomInt() at 0 to 0 when there are no pins, instead of 0 to -1.
    const int32_t lastPin = pins > 0 ? pins - 1 : 0;
    for (int32_t i = 0; i < events; ++i) {
        ModuleEvent event = {oddTime(context, instance.host().clock()),
                             EventType::midiData,
                             0,
                             0,
                             0,
                             context.randomWord()};
        // Two of the ten values send a pin status, one a routine, one an unknown type, and the
        // other six leave the event as midiData.
        switch (context.randomInt(0, 9)) {
            case 0:
            case 1:
                event.type = EventType::pinStatusChange;
                event.value1 = context.randomInt(-1, 3);
                // One draw in four may fall up to four places outside the pin table; the rest stay
                // on real pins, so that valid changes keep happening between the bad ones.
                event.extra = context.randomInt(0, 3) == 0 ? context.randomInt(-4, pins + 4)
                                                           : context.randomInt(0, lastPin);
                break;
            case 2:
                event.type = EventType::callRoutine;
                event.extra = context.randomInt(0, 1) == 0 ? 0 : probeAddress();
                break;
            case 3:
                event.type = static_cast<EventType>(kUnknownTypes[context.randomInt(0, 7)]);
                event.value1 = static_cast<int32_t>(context.randomWord());
                event.extra = static_cast<int32_t>(context.randomWord());
                break;
            default:
                event.value1 = static_cast<int32_t>(context.randomWord());
                event.value2 = withUpperHalf(context, context.randomInt(-3, pins + 3));
                break;
        }
        context.step("random event %d of %d: type %d, value1 %s, value2 %s, extra %s, time %d",
                     i + 1, events, static_cast<int32_t>(event.type),
                     hex(static_cast<uint32_t>(event.value1)).c_str(),
                     hex(static_cast<uint32_t>(event.value2)).c_str(),
                     hex(static_cast<uint32_t>(event.extra)).c_str(), event.timeStamp);
        instance.event(event);
        // With 2000 events this processes a block 125 times.
        if (i % 16 == 15) {
            context.step("random event %d of %d: process", i + 1, events);
            instance.process();
        }
    }
}

}  // namespace

void checkEvents(CheckContext& context) {
    const host::HostOptions options = context.generousOptions();
    context.step("makeModule(0, 1) and open with %d pins", options.pinCount);
    // One instance goes through all the stages below without being reopened, so each stage starts
    // from the state the previous ones left.
    WatchedInstance instance(context, options);
    instance.open();

    statusChanges(context, instance);
    everyStatusByte(context, instance);
    oddParameters(context, instance);
    unknownTypes(context, instance);
    routines(context, instance);
    mixture(context, instance, 2000);

    context.step("close");
    instance.close();
}

}  // namespace modhost::check
