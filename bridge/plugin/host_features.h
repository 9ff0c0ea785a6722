// What the plug-in takes from the host's features at instantiate: the URID map (required: the
// MIDI ports are atom sequences), and the optional worker, log, block-length and priority
// options.
#ifndef BRIDGE_PLUGIN_HOST_FEATURES_H
#define BRIDGE_PLUGIN_HOST_FEATURES_H

#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <string>

namespace bridge::plugin {

struct HostFeatures {
    const LV2_URID_Map* map = nullptr;
    const LV2_Worker_Schedule* schedule = nullptr;
    const LV2_Log_Log* log = nullptr;
    LV2_URID errorType = 0;  // log:Error, when there is a log
    // The host's nominal block length, else its largest one, else 1024; at most kBlockFrames.
    uint32_t blockLength = 1024;
    // The SCHED_FIFO priority the host says its audio threads run at (the option
    // kSchedPriorityOption, an atom:Int), 1 to 99; 0 when it says none.
    int32_t schedPriority = 0;
};

// The option a host that runs its plug-ins on real-time threads of its own names their priority
// with (Ardour passes it).
constexpr const char* kSchedPriorityOption = "http://ardour.org/lv2/threads/#schedPriority";

HostFeatures readHostFeatures(const LV2_Feature* const* features);

// One line through the host's log when it gave one, else on stderr.
void logLine(const HostFeatures& features, const std::string& line);

}  // namespace bridge::plugin

#endif
