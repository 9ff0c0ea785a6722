/* A host written in C against the interface headers alone: it loads the selector library and
 * drives one instance through its record, so that the C view of the records, opcodes and entry
 * types is checked against a module built from the C++ view. Prints each failed expectation and
 * exits 1 after any. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "module_abi/entry_points.h"
#include "module_abi/pin_description.h"

/* Loads the library named on the command line, creates one instance with `answer` as its callback
   and drives it in a fixed order: pin descriptions, block size and open, events and processing,
   close. The instance's requests collect in the static `requests` array until takeRequests drains
   them, so a stray or absent request shows at the next drain. checkDescriptions leaves Select at
   2, which the later MIDI checks rely on. A failed expectation only raises `failures`, which main
   turns into the exit code. */
#define EXPECT(condition) expect((condition) != 0, #condition, __LINE__)

/* One call of the callback, without its float argument: `answer` checks that one on arrival
   instead of keeping it. */
typedef struct Request {
    ModuleRecord* record;
    HostOpcode opcode;
    int32_t index;
    int32_t value;
    void* pointer;
} Request;

/* An enum, because C takes no const int as the size of a static array. kHostPins is what the host
   reports as its pin count. */
enum { kMaxRequests = 16, kHostPins = 4 };

static Request requests[kMaxRequests];
static int requestCount = 0;
static int failures = 0;

static void expect(int holds, const char* what, int line) {
    if (!holds) {
        fprintf(stderr, "c_host.c:%d: expected %s\n", line, what);
        ++failures;
    }
}

static int32_t MODULE_CDECL answer(ModuleRecord* record, HostOpcode opcode, int32_t index,
                                   int32_t value, void* pointer, float floatValue) {
    EXPECT(floatValue == 0.0f);
    if (requestCount < kMaxRequests) {
        Request request = {record, opcode, index, value, pointer};
        requests[requestCount] = request;
    }
    /* Counted even when the array is full, so that takeRequests still sees the true number of
       requests. */
    ++requestCount;
    return opcode == HostOpcodeGetTotalPinCount ? kHostPins : 0;
}

/* The requests since the last call: exactly `count`, the first `count` of them returned. */
static const Request* takeRequests(int count) {
    EXPECT(requestCount == count);
    /* Reset even after a mismatch, so one wrong count does not carry over into the next check. The
       entries stay in place until later requests overwrite them. */
    requestCount = 0;
    return requests;
}

/* The exported function `name` of the library at `path`, or null. The address is copied, as ISO C
 * has no conversion from an object pointer to a function pointer. */
static void lookUp(const char* path, const char* name, void* function, size_t size) {
#ifdef _WIN32
    HMODULE library = LoadLibraryA(path);
    FARPROC address = library != NULL ? GetProcAddress(library, name) : NULL;
#else
    /* The handle is not kept or closed: the library stays loaded until the process ends, and the
       addresses found in it stay valid. RTLD_NOW makes an unresolved symbol fail here rather than
       at the first call. */
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    void* address = library != NULL ? dlsym(library, name) : NULL;
#endif
    /* `size` must be that of the function pointer at `function`. A failed load or lookup copies a
       null address, which main tests for. */
    memcpy(function, &address, size);
}

static void checkDescriptions(ModuleRecord* record) {
    PinDescription select = {0};
    PinDescription in = {0};
    PinDescription past = {0};
    EXPECT(record->dispatcher(record, DispatchOpcodeGetPinProperties, 0, 0, &select, 0.0f) == 1);
    EXPECT(select.direction == PinDirectionInput && select.dataType == PinDataTypeInt16);
    EXPECT(select.variable != NULL && strcmp(select.listText, "range: 0,99") == 0);
    EXPECT(record->dispatcher(record, DispatchOpcodeGetPinProperties, 2, 0, &in, 0.0f) == 1);
    EXPECT(in.dataType == PinDataTypeMidi && in.variable == NULL);
    EXPECT(in.flags == (PinFlagHostNumbered | PinFlagAutoDuplicate));
    EXPECT(!MODULE_PIN_FLAGS_SKIPPED(in.flags));
    /* Pins 0 to 2 are described, so 3 is the first index past the end. */
    EXPECT(record->dispatcher(record, DispatchOpcodeGetPinProperties, 3, 0, &past, 0.0f) == 0);
    /* The host stores the parameter through the variable: Select 2 passes on input 1. */
    if (select.variable != NULL) {
        const int16_t value = 2;
        /* Exactly the two bytes of an Int16 pin are written, whatever pointer type `variable` has. */
        memcpy(select.variable, &value, sizeof value);
    }
}

static void checkOpen(ModuleRecord* record) {
    const Request* seen;
    EXPECT(record->dispatcher(record, DispatchOpcodeSetBlockSize, 0, 64, NULL, 0.0f) == 0);
    EXPECT(record->dispatcher(record, DispatchOpcodeOpen, 0, 0, NULL, 0.0f) == 0);
    /* Covers both commands above: setting the block size must ask nothing, and open must ask for
       the pin count before it announces its process function. */
    seen = takeRequests(2);
    EXPECT(seen[0].record == record && seen[0].opcode == HostOpcodeGetTotalPinCount);
    EXPECT(seen[1].opcode == HostOpcodeProcessFunctionChanged);
}

static void checkEventsAndProcess(ModuleRecord* record) {
    /* Arrives on input 1, the one Select 2 passes on; `other` differs in its time and in arriving
       on input 0, and must cause no request. */
    const ModuleEvent message = {500, EventTypeMidiData, 0x403C90, 1, 0, 0};
    const ModuleEvent other = {600, EventTypeMidiData, 0x403C90, 0, 0, 0};
    const ModuleEvent changed = {0, EventTypePinStatusChange, PinStatusChanged, 0, 0, 0};
    const ProcessFunctionDescriptor* descriptor;
    const Request* seen;

    record->eventHandler(record->object, &message);
    seen = takeRequests(1);
    EXPECT(seen[0].opcode == HostOpcodeSendMidi && seen[0].index == 1);
    /* The event's time travels in the pointer argument, so 500 is compared as an address. */
    EXPECT(seen[0].value == 0x403C90 && seen[0].pointer == (void*)(intptr_t)500);
    record->eventHandler(record->object, &other);
    takeRequests(0);
    record->eventHandler(record->object, &changed);
    seen = takeRequests(1);
    EXPECT(seen[0].opcode == HostOpcodeSleep && seen[0].index == 0 && seen[0].pointer == NULL);

    record->processRoutine(record->object);
    seen = takeRequests(1);
    EXPECT(seen[0].opcode == HostOpcodeSleep);

    /* The dispatcher returns the descriptor's address as an int32_t, which holds a whole pointer
       only in a 32-bit process. */
    descriptor = (const ProcessFunctionDescriptor*)(intptr_t)record->dispatcher(
        record, DispatchOpcodeGetProcessFunction, 0, 0, NULL, 0.0f);
    EXPECT(descriptor != NULL);
    if (descriptor != NULL) {
        EXPECT(descriptor->kind == MODULE_PROCESS_FUNCTION_DESCRIPTOR_KIND);
        EXPECT(descriptor->size == MODULE_PROCESS_FUNCTION_DESCRIPTOR_SIZE);
        EXPECT(descriptor->function->routine == record->processRoutine);
    }
}

int main(int argc, char** argv) {
    GetModulePropertiesFunction getProperties = NULL;
    MakeModuleFunction make = NULL;
    ModuleProperties properties = {0};
    ModuleRecord* record;
    int hostData = 0;

    if (argc != 2) {
        fprintf(stderr, "usage: c_host SELECTOR_LIBRARY\n");
        /* Wrong usage exits with 2, to be told apart from a failed expectation. */
        return 2;
    }
    lookUp(argv[1], MODULE_GET_MODULE_PROPERTIES_NAME, &getProperties, sizeof getProperties);
    lookUp(argv[1], MODULE_MAKE_MODULE_NAME, &make, sizeof make);
    if (getProperties == NULL || make == NULL) {
        fprintf(stderr, "c_host: %s: no module library\n", argv[1]);
        return 1;
    }
    EXPECT(getProperties(0, &properties) == 1);
    EXPECT(properties.interfaceVersion == MODULE_INTERFACE_VERSION && properties.name != NULL);

    record = make(0, 1, answer, &hostData);
    EXPECT(record != NULL);
    if (record == NULL) {
        return 1;
    }
    EXPECT(record->version == MODULE_RECORD_VERSION && record->hostData == &hostData);
    /* Creating the instance must ask nothing of the host. */
    takeRequests(0);
    checkDescriptions(record);
    checkOpen(record);
    checkEventsAndProcess(record);
    EXPECT(record->dispatcher(record, DispatchOpcodeClose, 0, 0, NULL, 0.0f) == 1);
    return failures == 0 ? 0 : 1;
}
