// Texts a library hands out stay put: the host may keep their addresses for as long as the
// library is loaded, and descriptions read again are the same.
#include <cstring>

#include "tools/modhost/check/battery.h"
#include "tools/modhost/check/memory_probe.h"
#include "tools/modhost/check/watched_instance.h"

namespace modhost::check {

namespace {

// The address is kept as the module gave it, next to a copy of what it read at that moment. The
// copy belongs to the check, so it stays the same whatever the module later does with its memory.
struct HeldText {
    std::string what;
    const void* address;
    std::string text;
};

// Entries are only added, never dropped, so each requireKept also covers everything held before
// it, from whichever instance it came. The same address may be held several times under different
// descriptions of where it was found.
class HeldTexts {
  public:
    explicit HeldTexts(CheckContext& context) : context_(context) {}

    void hold(std::string what, const void* address) {
        std::string text;
        std::string why;
        // A null or unreadable text is passed over without a failure: this class judges only
        // whether a text that could be read stays as it was.
        if (address != nullptr && readText(address, 65536, &text, &why)) {
            texts_.push_back({std::move(what), address, std::move(text)});
        }
    }
    // `whose`: "description 2 (instance 1, after open)".
    void hold(const std::string& whose, const PinDescription& description) {
        hold("the name of " + whose, description.name);
        hold("the default of " + whose, description.defaultText);
        hold("the list text of " + whose, description.listText);
    }
    // Every text still reads as it did when it was handed out.
    void requireKept(const char* after) {
        for (const HeldText& held : texts_) {
            std::string text;
            std::string why;
            // Read anew through readText, so that an address whose memory has since been given
            // back is reported as a failure of this text.
            const bool readable = readText(held.address, 65536, &text, &why);
            context_.require(
                readable && text == held.text,
                "%s at %s read %s when it was handed out, but %s after %s: a host may keep a "
                "text's address for as long as the library is loaded",
                held.what.c_str(),
                hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(held.address))).c_str(),
                quoted(held.text).c_str(), describeText(held.address, 256).c_str(), after);
        }
    }

  private:
    CheckContext& context_;
    std::vector<HeldText> texts_;
};

// The descriptions one at a time, each text held as soon as it is handed out.
std::vector<PinDescription> describeHolding(WatchedInstance& instance, HeldTexts& held,
                                            const char* when) {
    std::vector<PinDescription> descriptions;
    // Stops at the first refusal. The limit only ends the loop for a module that never refuses,
    // and is no failure here. As each text is held before the next index is asked, it is recorded
    // before a later call can overwrite it.
    for (int32_t index = 0; index < 4096; ++index) {
        PinDescription description{};
        if (instance.dispatch(DispatchOpcode::getPinProperties, index, 0, &description) == 0) {
            break;
        }
        held.hold(format("description %d (instance %d, %s)", index, instance.number(), when),
                  description);
        descriptions.push_back(description);
    }
    return descriptions;
}

// Lets requireSame compare two addresses by what they read. The answer of readText is not looked
// at, so an address that cannot be read causes no failure of its own here.
std::string text(const char* address) {
    std::string text;
    std::string why;
    readText(address, 65536, &text, &why);
    return text;
}

// The same description: every word, the texts by what they read (another instance may hand out
// its own copies) and the variable only within one instance.
void requireSame(CheckContext& context, const std::vector<PinDescription>& first,
                 const std::vector<PinDescription>& again, bool sameInstance, const char* when) {
    // Comes before the loop, which uses positions of the first list to index the second.
    context.require(first.size() == again.size(),
                    "%zu descriptions at first, but %zu %s: a module's descriptions are the same "
                    "whenever and by whichever instance they are asked",
                    first.size(), again.size(), when);
    for (size_t i = 0; i < first.size(); ++i) {
        const PinDescription& a = first[i];
        const PinDescription& b = again[i];
        // Texts are compared by content, because two instances may each keep a copy. The variable
        // is an address that may lie inside the instance, so it counts only when both lists come
        // from the same one.
        const bool same =
            a.direction == b.direction && a.dataType == b.dataType && a.flags == b.flags &&
            text(a.name) == text(b.name) && text(a.defaultText) == text(b.defaultText) &&
            text(a.listText) == text(b.listText) && (!sameInstance || a.variable == b.variable);
        context.require(same, "description %zu %s differs from the first time it was asked %s", i,
                        quoted(text(a.name)).c_str(), when);
    }
}

}  // namespace

// The texts are held once and read again after each event that might disturb them: later
// descriptions, open, a second instance, and the close of one and then of all. The descriptions
// are also asked again along the way and compared with the first list, taken from instance 1
// before open.
void checkTexts(CheckContext& context) {
    HeldTexts held(context);
    context.step("getModuleProperties(0): its texts");
    ModuleProperties properties{};
    context.library().getModuleProperties(0, &properties);
    held.hold("the module's name", properties.name);
    held.hold("the module's identifier", properties.identifier);
    held.hold("the module's about text", properties.about);

    context.step("instance 1: every description, one after the other");
    WatchedInstance first(context);
    const std::vector<PinDescription> described = describeHolding(first, held, "before open");
    context.step("instance 1: every text again, after the later descriptions");
    // Catches a module that builds every description in one shared buffer: once description 1 has
    // been asked, the address given for the name of description 0 would read as the name of
    // description 1.
    held.requireKept("the later descriptions");

    const int32_t generous = context.generousPinCount();
    context.step("instance 1: open with %d pins", generous);
    first.open();
    held.requireKept("open");
    context.step("instance 1: every description again, after open");
    // The same instance, so the variables must match too: open may not move them. The texts handed
    // out this time are held as well and join the later checks.
    requireSame(context, described, describeHolding(first, held, "after open"), true, "after open");

    host::HostOptions other;
    other.pinCount = generous + 2;
    context.step("instance 2 (for %d pins): every description", other.pinCount);
    // Made while instance 1 is still open, so that state shared between instances can show up in
    // the texts already held.
    WatchedInstance second(context, other);
    requireSame(context, described, describeHolding(second, held, "before open"), false,
                "of another instance");
    held.requireKept("the descriptions of another instance");
    context.step("instance 2: open with %d pins", other.pinCount);
    second.open();
    requireSame(context, described, describeHolding(second, held, "after open"), false,
                "of another instance opened with another pin count");
    {
        // One pin may be fewer than the module describes; the list must not be cut to the pin
        // count. The block ends this instance while the other two are still open.
        host::HostOptions one;
        one.pinCount = 1;
        context.step("instance 3: open with 1 pin, then every description");
        WatchedInstance third(context, one);
        third.open();
        requireSame(context, described, describeHolding(third, held, "opened with 1 pin"), false,
                    "of another instance opened with 1 pin");
        context.step("instance 3: close");
        third.close();
    }
    context.step("instance 2: close");
    second.close();
    context.step("every text again, after the close of instance 2");
    held.requireKept("the close of another instance");
    context.step("instance 1: every description again, after the close of instance 2");
    // Instance 1 has stayed open throughout, so closing the others must have changed neither its
    // texts nor its variables.
    requireSame(context, described, describeHolding(first, held, "at the end"), true,
                "after the close of another instance");
    context.step("instance 1: close");
    first.close();
    context.step("every text again, after the close of every instance");
    // All three instances are closed by now, so a text kept in an instance's own memory and freed
    // at close no longer reads the same.
    held.requireKept("the close of every instance");
}

}  // namespace modhost::check
