/*
 * Numbers URIs by their place in a vector and serves LV2's C callbacks, which find the object
 * through the handle; a UridMap must therefore stay at its address once its features are handed
 * out.
 */
#include "bench/bridge64/urid_map.h"

namespace bridgebench {

UridMap::UridMap() {
    // Up to 256 URIs the strings do not move, so the pointers onUnmap gave out stay good.
    uris_.reserve(256);
    map_.handle = this;
    map_.map = &UridMap::onMap;
    unmap_.handle = this;
    unmap_.unmap = &UridMap::onUnmap;
}

LV2_URID UridMap::map(const char* uri) {
    for (size_t k = 0; k < uris_.size(); ++k) {
        if (uris_[k] == uri) {
            return static_cast<LV2_URID>(k + 1);
        }
    }
    uris_.emplace_back(uri);
    return static_cast<LV2_URID>(uris_.size());
}

LV2_URID UridMap::onMap(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<UridMap*>(handle)->map(uri);
}

const char* UridMap::onUnmap(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
    const auto* self = static_cast<UridMap*>(handle);
    // 0 is never given out, as LV2 reserves it for no URID.
    return urid == 0 || urid > self->uris_.size() ? nullptr : self->uris_[urid - 1].c_str();
}

}  // namespace bridgebench
