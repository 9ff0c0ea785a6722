// module_event.h alone, in C++: an event as a host fills it.
#include "module_abi/module_event.h"

int main() {
    ModuleEvent event = {};
    event.timeStamp = 500;
    event.type = EventType::midiData;
    event.value1 = 0x403C90;
    event.value2 = 2;
    if (event.type == EventType::pinStatusChange || event.type == EventType::callRoutine) {
        return 1;
    }
    return event.value1 == 0x403C90 ? 0 : 1;
}
