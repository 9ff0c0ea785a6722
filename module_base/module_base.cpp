/*
 * Sets up the record through which host and module reach each other, and carries the module's
 * requests back to the host. The constructor stores the object's address and its entries in the
 * record, and callHost passes that record's address with each request. The process routine is kept
 * twice, in processFunction and in the record, and selectProcessFunction changes both together.
 * The remaining operations are defaults for a module to override.
 */
#include "module_base/module_base.h"

#include <cstring>

#include "module_base/deliverable.h"
#include "module_base/record_entries.h"

ModuleBase::ModuleBase(HostCallback callback, void* hostData)
    : ModuleBase(callback, hostData, &eventEntry) {}

ModuleBase::ModuleBase(HostCallback callback, void* hostData, EventEntry entry)
    : hostCallback(callback),
      sampleRate(44100.0f),
      blockSize(1024),
      pinTable(nullptr),
      processFunction{&ModuleBase::processNothing, 0, 0, 0},
      pinCount(0) {
    // Zeroed first, so a field not assigned below reads as 0.
    std::memset(&record, 0, sizeof record);
    record.magic = kDeliverable.magic;
    record.version = kModuleRecordVersion;
    record.hostData = hostData;
    record.object = this;
    record.dispatcher = &dispatchEntry;
    record.processRoutine = processFunction.routine;
    record.eventHandler = entry;
}

ModuleBase::~ModuleBase() {
    // Works even when open never ran, since the table is then still null.
    releasePinTable();
}

void ModuleBase::onPinStatusChanged(Pin*) {}
void ModuleBase::close() {}
void ModuleBase::reservedA(int32_t, int32_t) {}
void ModuleBase::setSampleRate(float rate) {
    sampleRate = rate;
}
void ModuleBase::setBlockSize(int32_t size) {
    blockSize = size;
}
float ModuleBase::getSampleRate() {
    return sampleRate;
}
int32_t ModuleBase::getBlockSize() {
    return blockSize;
}
bool ModuleBase::getPinProperties(int32_t, PinDescription*) {
    return false;
}
bool ModuleBase::reservedB(int32_t) {
    return false;
}
bool ModuleBase::reservedC(int32_t) {
    return false;
}
void ModuleBase::onCommand8() {}
void ModuleBase::onCommand8Count(int32_t) {}
void ModuleBase::onMidiData(int32_t, int32_t, int16_t) {}
void ModuleBase::onCommand12(int32_t, int32_t, void*) {}

void MODULE_CDECL ModuleBase::processNothing(void*) {}

int32_t ModuleBase::callHost(HostOpcode opcode, int32_t index, int32_t value, void* pointer,
                             float floatValue) const {
    // Without a callback the pin count request answers 0 too, so the base open builds no table.
    if (hostCallback == nullptr) {
        return 0;
    }
    return hostCallback(const_cast<ModuleRecord*>(&record), opcode, index, value, pointer,
                        floatValue);
}

int32_t ModuleBase::sampleClock() const {
    return callHost(HostOpcode::getSampleClock, 0, 0, nullptr, 0.0f);
}

void ModuleBase::selectProcessFunction(ProcessFunction function) {
    if (function == processFunction) {
        return;
    }
    processFunction = function;
    // Updated before the request, so a host that reads the record while answering finds the new
    // routine.
    record.processRoutine = function.routine;
    callHost(HostOpcode::processFunctionChanged, 0, 0, nullptr, 0.0f);
}
