// What makes this library Module: its record magic, its texts and its module class.
#include <new>

#include "module_base/deliverable.h"
#include "selector/midi_selector_module.h"

namespace {

const char kAbout[] =
    "Quib_Oskrel v1.2\n"
    "Copyright (c) 2026 the quorvel authors\n"
    "https://quorvel.example.org/selector\tselector@example.org";

}  // namespace

const DeliverableInfo kDeliverable = {0x08518B0Fu, "Quib_Oskrel", "Quib_Oskrel 1.2+", kAbout};

ModuleBase* createDeliverableModule(HostCallback callback, void* hostData) {
    return new (std::nothrow) MidiSelectorModule(callback, hostData);
}
