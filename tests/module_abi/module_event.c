/* module_event.h alone, in C: an event as a host fills it. */
#include "module_abi/module_event.h"

int main(void) {
    ModuleEvent event = {0};
    event.timeStamp = 500;
    event.type = EventTypeMidiData;
    event.value1 = 0x403C90;
    event.value2 = 2;
    if (event.type == EventTypePinStatusChange || event.type == EventTypeCallRoutine) {
        return 1;
    }
    return event.value1 == 0x403C90 ? 0 : 1;
}
