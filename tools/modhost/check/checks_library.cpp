// The library as a whole: its exports, its properties record, and makeModule's refusals.
#include <climits>
#include <cstring>
#include <set>

#include "host/host_instance.h"
#include "host/library_exports.h"
#include "module_abi/module_record.h"
#include "tools/modhost/check/battery.h"
#include "tools/modhost/check/memory_probe.h"

namespace modhost::check {

namespace {

constexpr int kPropertiesWords = 6;
// Words after the record, which no module may touch.
constexpr int kTrailingWords = 4;

// The trailing words give a module that writes past the record a place to land inside this buffer,
// where the change can be seen, rather than in neighbouring stack memory.
struct PropertiesBuffer {
    uint32_t words[kPropertiesWords + kTrailingWords];
};

// Each word gets its own value: index 3 holds 0xA5A50004 and index 4 holds 0xA5A50005. A word that
// was cleared, or filled with its neighbour's value, therefore shows up as well.
uint32_t sentinel(int word) {
    return 0xA5A50000u | static_cast<uint32_t>(word + 1);
}

PropertiesBuffer filledProperties() {
    PropertiesBuffer buffer;
    for (int w = 0; w < kPropertiesWords + kTrailingWords; ++w) {
        buffer.words[w] = sentinel(w);
    }
    return buffer;
}

// The module sees a properties record while the checks see plain words. This relies on the record
// being six 32-bit words laid out without gaps, with the texts as addresses in the first three.
ModuleProperties* asProperties(PropertiesBuffer& buffer) {
    return reinterpret_cast<ModuleProperties*>(buffer.words);
}

// A text of the properties record: readable, NUL-terminated within `maxLength`, and free of
// control characters other than those `allowed`.
std::string requireText(CheckContext& context, const char* field, uint32_t address,
                        size_t maxLength, const char* allowed) {
    std::string text;
    std::string why;
    const void* pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(address));
    // The address comes from the module and may point anywhere, so it is read through the probe,
    // which gives its reason in `why`, and only the copy in `text` is used from here on.
    const bool readable = readText(pointer, maxLength, &text, &why);
    context.require(readable, "%s is no text: %s", field, why.c_str());
    context.require(!text.empty(), "%s is empty", field);
    for (const char c : text) {
        // Where plain char is signed, a byte such as 0xC3 would be -61 and pass for a control
        // character below 0x20. As an unsigned char it is 195 and is accepted.
        const auto byte = static_cast<unsigned char>(c);
        context.require(!(byte < 0x20 || byte == 0x7F) || std::strchr(allowed, c) != nullptr,
                        "%s %s holds the control character 0x%02x", field, quoted(text).c_str(),
                        byte);
    }
    return text;
}

// checkRefusals() sets this to zero before each refused pair and expects it still to be zero after
// all the repetitions.
uint32_t callbackCalls = 0;

int32_t MODULE_CDECL countingCallback(ModuleRecord*, HostOpcode, int32_t, int32_t, void*, float) {
    ++callbackCalls;
    return 0;
}

}  // namespace

void checkExports(CheckContext& context) {
#if defined(_WIN32)
    context.step("reading the export table");
#else
    context.step("reading the dynamic symbol table");
#endif
    std::vector<host::ExportedSymbol> symbols;
    std::string error;
    // Works from the library's path; a file that cannot be read fails with the reader's own
    // message, before any symbol is judged.
    const bool read = host::readLibraryExports(context.libraryPath(), &symbols, &error);
    context.require(read, "%s", error.c_str());
    const std::set<std::string> expected = {kGetModulePropertiesName, kMakeModuleName};
    std::string extra;
    std::set<std::string> seen;
    for (const host::ExportedSymbol& symbol : symbols) {
        seen.insert(symbol.name);
        if (expected.count(symbol.name) == 0) {
            // Unexpected names are collected rather than failed at once, so that the final message
            // can list them all. A wanted name exported as data fails immediately instead.
            extra += (extra.empty() ? "" : ", ") + symbol.name;
        } else {
            context.require(symbol.function, "%s is exported, but not as a function",
                            symbol.name.c_str());
        }
    }
    // Missing names are reported before extra ones.
    for (const std::string& name : expected) {
        context.require(seen.count(name) == 1, "%s is not exported", name.c_str());
    }
    context.require(extra.empty(),
                    "exports %zu symbols where a module library exports exactly "
                    "getModuleProperties and makeModule; also: %s",
                    symbols.size(), extra.c_str());
}

void checkProperties(CheckContext& context) {
    const host::ModuleLibrary& library = context.library();

    context.step("getModuleProperties(0) into a record of the host's own words");
    // Every word starts as its sentinel, so an unchanged word proves that the module did not write
    // there, and a changed one that it did.
    PropertiesBuffer first = filledProperties();
    const int32_t answer = library.getModuleProperties(0, asProperties(first));
    context.require(answer == 1, "getModuleProperties(0) answered %d, not 1", answer);
    // Indices 3 and 4 are words 4 and 5 of the record. They belong to the host and must keep their
    // sentinels even when the call succeeds.
    for (const int w : {3, 4}) {
        context.require(first.words[w] == sentinel(w),
                        "getModuleProperties(0) wrote word %d (%s), which belongs to the host",
                        w + 1, hex(first.words[w]).c_str());
    }
    for (int w = kPropertiesWords; w < kPropertiesWords + kTrailingWords; ++w) {
        context.require(first.words[w] == sentinel(w),
                        "getModuleProperties(0) wrote %d bytes past the six-word record",
                        (w - kPropertiesWords + 1) * 4);
    }
    context.require(first.words[5] == static_cast<uint32_t>(kInterfaceVersion),
                    "interfaceVersion is %d, not %d", static_cast<int32_t>(first.words[5]),
                    kInterfaceVersion);
    context.step("the texts of getModuleProperties(0)");
    // The name and the identifier must be free of all control characters. The about text may run
    // over several lines, so line feeds, tabs and carriage returns are allowed there.
    const std::string name = requireText(context, "the name", first.words[0], 256, "");
    const std::string identifier = requireText(context, "the identifier", first.words[1], 256, "");
    const std::string about =
        requireText(context, "the about text", first.words[2], 65536, "\n\t\r");

    context.step("getModuleProperties(0) a second time");
    // A new buffer with fresh sentinels, so that the second call has to fill in the texts itself
    // and cannot pass on what the first one left.
    PropertiesBuffer second = filledProperties();
    context.require(library.getModuleProperties(0, asProperties(second)) == 1,
                    "getModuleProperties(0) answered differently the second time");
    // Compares the texts and not their addresses, so a library may hand out a different copy on
    // each call.
    context.require(
        requireText(context, "the name", second.words[0], 256, "") == name &&
            requireText(context, "the identifier", second.words[1], 256, "") == identifier &&
            requireText(context, "the about text", second.words[2], 65536, "\n\t\r") == about,
        "the texts differ between two calls");
    // The host may keep the first call's addresses: they must still hold the same texts.
    context.require(requireText(context, "the name", first.words[0], 256, "") == name,
                    "the name of the first call changed");

    for (const int32_t index : {1, -1, 2, INT_MIN, INT_MAX}) {
        context.step("getModuleProperties(%d)", index);
        PropertiesBuffer refused = filledProperties();
        const int32_t refusal = library.getModuleProperties(index, asProperties(refused));
        context.require(refusal == 0, "getModuleProperties(%d) answered %d, not 0", index, refusal);
        for (int w = 0; w < kPropertiesWords + kTrailingWords; ++w) {
            // A refusal still reports the interface version, at index 5. Every other word,
            // including the three text addresses and the words past the record, must be untouched.
            if (w == 5) {
                context.require(refused.words[w] == static_cast<uint32_t>(kInterfaceVersion),
                                "getModuleProperties(%d) left interfaceVersion at %s, not %d",
                                index, hex(refused.words[w]).c_str(), kInterfaceVersion);
            } else {
                context.require(refused.words[w] == sentinel(w),
                                "getModuleProperties(%d) wrote word %d (%s); a refusal writes "
                                "only interfaceVersion",
                                index, w + 1, hex(refused.words[w]).c_str());
            }
        }
    }
}

void checkRefusals(CheckContext& context) {
    constexpr int32_t kRepetitions = 64;
    const host::ModuleLibrary& library = context.library();
    // Only its address matters: a recognisable, non-null hostData for every makeModule call in
    // this check.
    int marker = 0;

    // Made and closed once first, so that what the allocator keeps from it is there already.
    context.step("makeModule(0, 1) with a null callback, then close");
    ModuleRecord* record = library.makeModule(0, 1, nullptr, &marker);
    context.require(record != nullptr, "makeModule(0, 1) with a null callback returned null");
    uint32_t words[12];
    // Twelve words are 48 bytes. Reading them through the probe first turns a bad pointer into a
    // failed check, before `record->` is used directly below.
    context.require(readMemory(record, words, sizeof words),
                    "makeModule returned %s, where no 48-byte record can be read",
                    hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record))).c_str());
    context.require(record->hostData == &marker, "the record's hostData is %s, not the %s given",
                    hex(words[2]).c_str(),
                    hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&marker))).c_str());
    context.require(record->dispatcher != nullptr, "the record's dispatcher is null");
    // After close the record is the module's to free, so neither it nor its fields may be used
    // past this call.
    const int32_t closed = record->dispatcher(record, DispatchOpcode::close, 0, 0, nullptr, 0.0f);
    context.require(closed == 1, "close answered %d, not 1", closed);

    const struct {
        int32_t index;
        int32_t kind;
    } refused[] = {{1, 1}, {-1, 1}, {2, 1}, {INT_MIN, 1}, {0, 0}, {0, 2}, {0, -1}, {0, INT_MAX}};
    // Each pair has exactly one wrong argument, either the index with kind 1 or the kind with
    // index 0, so a library that tests only one of the two is caught.
    for (const auto& call : refused) {
        context.step("makeModule(%d, %d), %d times", call.index, call.kind, kRepetitions);
        callbackCalls = 0;
        // Taken after step(), so that whatever that call allocates is not counted against the
        // module.
        const uint64_t before = heapInUse();
        for (int32_t i = 0; i < kRepetitions; ++i) {
            // A refused call gets a real callback, so that one made before the refusal is counted
            // rather than skipped for want of an address.
            ModuleRecord* made =
                library.makeModule(call.index, call.kind, &countingCallback, &marker);
            context.require(made == nullptr,
                            "makeModule(%d, %d) returned a record; only index 0, kind 1 makes one",
                            call.index, call.kind);
        }
        // The refusals run 64 times between the two heap readings, so memory lost on each call
        // adds up to more than a single allocation would show.
        requireHeapSteady(context, before, kRepetitions,
                          format("the refused makeModule(%d, %d)", call.index, call.kind).c_str());
        context.require(callbackCalls == 0, "makeModule(%d, %d) called the host callback",
                        call.index, call.kind);
    }

    context.step("makeModule(0, 1) with a null callback, then close, %d times", kRepetitions);
    // The same measurement for the accepted call. Each record is closed before the next is made,
    // so at most one exists at a time and the heap should end where it began.
    const uint64_t before = heapInUse();
    for (int32_t i = 0; i < kRepetitions; ++i) {
        ModuleRecord* made = library.makeModule(0, 1, nullptr, &marker);
        context.require(made != nullptr, "makeModule(0, 1) with a null callback returned null");
        made->dispatcher(made, DispatchOpcode::close, 0, 0, nullptr, 0.0f);
    }
    requireHeapSteady(context, before, kRepetitions, "makeModule(0, 1) and close");
}

}  // namespace modhost::check

namespace modhost::check {

void checkMakeModuleReturns(CheckContext& context) {
    context.step("makeModule(0, 1, callback, host)");
    auto instance = host::HostInstance::create(context.library());
    // Has to come before close(), which goes through the pointer.
    context.require(instance != nullptr, "makeModule(0, 1) returned null");
    context.step("close");
    instance->close();
}

uint32_t recordMagic(CheckContext& context) {
    auto instance = host::HostInstance::create(context.library());
    context.require(instance != nullptr, "makeModule(0, 1) returned null");
    uint32_t magic = 0;
    // The magic is the first word of the record, so four bytes from its start are enough. They go
    // through the probe because the address comes from the module.
    context.require(readMemory(instance->record(), &magic, sizeof magic),
                    "the record makeModule returned cannot be read");
    // Closing it would run more of the module than makeModule; the process ends soon.
    instance.release();
    return magic;
}

void checkDistinctMagics(CheckContext& context, const std::vector<std::string>& libraries) {
    // Keeps every library loaded until the function ends. Each `instance` below lives only for its
    // own turn of the loop, so it is gone before the library whose code it needs.
    std::vector<std::unique_ptr<host::ModuleLibrary>> loaded;
    std::vector<uint32_t> magics;
    for (size_t i = 0; i < libraries.size(); ++i) {
        context.step("makeModule(0, 1) of %s, for its record magic", libraries[i].c_str());
        std::string error;
        loaded.push_back(host::ModuleLibrary::load(libraries[i], &error));
        context.require(loaded.back() != nullptr, "cannot load %s: %s", libraries[i].c_str(),
                        error.c_str());
        auto instance = host::HostInstance::create(*loaded.back());
        context.require(instance != nullptr, "makeModule(0, 1) of %s returned null",
                        libraries[i].c_str());
        uint32_t magic = 0;
        context.require(readMemory(instance->record(), &magic, sizeof magic),
                        "the record makeModule of %s returned cannot be read",
                        libraries[i].c_str());
        instance->close();
        // Compares the new magic with all earlier ones and adds it only afterwards, so it never
        // meets itself. Three libraries take 0, 1 and 2 comparisons, which covers each pair once.
        for (size_t j = 0; j < magics.size(); ++j) {
            context.require(magics[j] != magic,
                            "%s and %s both put the magic %s in their records: a host tells "
                            "module libraries apart by it",
                            libraries[j].c_str(), libraries[i].c_str(), hex(magic).c_str());
        }
        magics.push_back(magic);
    }
}

}  // namespace modhost::check
