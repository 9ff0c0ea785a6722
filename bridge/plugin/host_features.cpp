/*
 * Turns the host's feature array into one HostFeatures, with fallbacks for what the host leaves
 * out, and sends log lines to the host or to stderr. The URID map is looked up first, because the
 * log's error type and the options' keys can't be resolved without it. The map, schedule and log
 * pointers remain the host's own and must stay valid as long as the result is used.
 */
#include "bridge/plugin/host_features.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <cstdio>
#include <cstring>

#include "bridge/shared/bridge_memory.h"

namespace bridge::plugin {

namespace {

// Null means either that the feature is absent or that it carries no data; callers treat both
// alike.
const void* featureData(const LV2_Feature* const* features, const char* uri) {
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if (std::strcmp((*f)->URI, uri) == 0) {
            return (*f)->data;
        }
    }
    return nullptr;
}

// The value of an atom:Int option `key`, or 0.
int32_t intOption(const LV2_Options_Option* options, const LV2_URID_Map* map, const char* key) {
    // Keys and types are numbers the host hands out, so the URIs must go through its map before
    // they can be compared.
    const LV2_URID keyUrid = map->map(map->handle, key);
    const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
    for (const LV2_Options_Option* o = options; o != nullptr && o->key != 0; ++o) {
        // An option with the right key but another type or size is passed over, so the int32_t
        // read below matches what is stored.
        if (o->key == keyUrid && o->type == intType && o->size == sizeof(int32_t) &&
            o->value != nullptr) {
            return *static_cast<const int32_t*>(o->value);
        }
    }
    return 0;
}

uint32_t blockLengthOf(const LV2_Options_Option* options, const LV2_URID_Map* map) {
    if (options == nullptr || map == nullptr) {
        return 1024;
    }
    // The nominal length wins, then the maximum: nominal 0 with maximum 512 gives 512, and neither
    // gives 1024. A length above kBlockFrames is cut to it.
    int32_t length = intOption(options, map, LV2_BUF_SIZE__nominalBlockLength);
    if (length <= 0) {
        length = intOption(options, map, LV2_BUF_SIZE__maxBlockLength);
    }
    if (length <= 0) {
        return 1024;
    }
    return length > static_cast<int32_t>(kBlockFrames) ? kBlockFrames
                                                       : static_cast<uint32_t>(length);
}

// The priority option within SCHED_FIFO's range, else 0.
int32_t schedPriorityOf(const LV2_Options_Option* options, const LV2_URID_Map* map) {
    if (options == nullptr || map == nullptr) {
        return 0;
    }
    const int32_t priority = intOption(options, map, kSchedPriorityOption);
    // A value out of range is dropped, not clamped: 120 gives 0, the same as no option at all.
    return priority >= 1 && priority <= 99 ? priority : 0;
}

}  // namespace

HostFeatures readHostFeatures(const LV2_Feature* const* features) {
    HostFeatures read;
    read.map = static_cast<const LV2_URID_Map*>(featureData(features, LV2_URID__map));
    read.schedule =
        static_cast<const LV2_Worker_Schedule*>(featureData(features, LV2_WORKER__schedule));
    // The log's entries are typed by URID: without the map there is only stderr.
    if (read.map != nullptr) {
        read.log = static_cast<const LV2_Log_Log*>(featureData(features, LV2_LOG__log));
        read.errorType = read.map->map(read.map->handle, LV2_LOG__Error);
    }
    const auto* options =
        static_cast<const LV2_Options_Option*>(featureData(features, LV2_OPTIONS__options));
    read.blockLength = blockLengthOf(options, read.map);
    read.schedPriority = schedPriorityOf(options, read.map);
    return read;
}

void logLine(const HostFeatures& features, const std::string& line) {
    if (features.log != nullptr) {
        // The line is passed as an argument, not as the format, so a percent sign in a path or
        // message prints as it is.
        features.log->printf(features.log->handle, features.errorType, "%s\n", line.c_str());
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace bridge::plugin
