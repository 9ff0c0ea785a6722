// module_record.h alone, in C++: a record, and a host sending commands through it.
#include "module_abi/module_record.h"

namespace {

// Holds the opcode `dispatch` saw last. It starts as one that main does not send, so a dispatcher
// that never ran cannot pass for an open.
DispatchOpcode lastOpcode = DispatchOpcode::getProcessFunction;

int32_t MODULE_CDECL dispatch(ModuleRecord*, DispatchOpcode opcode, int32_t, int32_t, void*,
                              float) {
    lastOpcode = opcode;
    return opcode == DispatchOpcode::close ? 1 : 0;
}

void MODULE_CDECL handle(void*, const ModuleEvent*) {}

}  // namespace

int main() {
    ModuleRecord record = {};
    record.version = kModuleRecordVersion;
    record.object = &record;
    record.dispatcher = dispatch;
    record.eventHandler = handle;
    record.dispatcher(&record, DispatchOpcode::setBlockSize, 0, 256, nullptr, 0.0f);
    record.dispatcher(&record, DispatchOpcode::open, 0, 0, nullptr, 0.0f);
    // Must come before close, which overwrites lastOpcode. Close is checked by its result of 1
    // instead.
    if (lastOpcode != DispatchOpcode::open) {
        return 1;
    }
    return record.dispatcher(&record, DispatchOpcode::close, 0, 0, nullptr, 0.0f) == 1 ? 0 : 1;
}
