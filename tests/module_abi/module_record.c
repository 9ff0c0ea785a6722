/* module_record.h alone, in C: a record, and a host sending commands through it. */
#include "module_abi/module_record.h"

/* A zeroed record gets its version, object and two entries, then main sends block size, open and
   close through the dispatcher pointer. `dispatch` leaves each opcode here, and -1 marks that none
   has arrived yet. */
static int32_t lastOpcode = -1;

static int32_t MODULE_CDECL dispatch(ModuleRecord* record, DispatchOpcode opcode, int32_t index,
                                     int32_t value, void* pointer, float floatValue) {
    (void)record;
    (void)index;
    (void)value;
    (void)pointer;
    (void)floatValue;
    lastOpcode = opcode;
    return opcode == DispatchOpcodeClose ? 1 : 0;
}

static void MODULE_CDECL handle(void* object, const ModuleEvent* event) {
    (void)object;
    (void)event;
}

int main(void) {
    ModuleRecord record = {0};
    record.version = MODULE_RECORD_VERSION;
    record.object = &record;
    record.dispatcher = dispatch;
    record.eventHandler = handle;
    record.dispatcher(&record, DispatchOpcodeSetBlockSize, 0, 256, NULL, 0.0f);
    record.dispatcher(&record, DispatchOpcodeOpen, 0, 0, NULL, 0.0f);
    /* Tested before close is sent, since that call overwrites lastOpcode; open must have replaced
       the block size opcode. */
    if (lastOpcode != DispatchOpcodeOpen) {
        return 1;
    }
    return record.dispatcher(&record, DispatchOpcodeClose, 0, 0, NULL, 0.0f) == 1 ? 0 : 1;
}
