// The host's urid:map and urid:unmap: every URI gets the next number, kept for the run. Called
// by the plug-in at instantiate, never while the bench times it.
#ifndef BENCH_BRIDGE64_URID_MAP_H
#define BENCH_BRIDGE64_URID_MAP_H

#include <lv2/urid/urid.h>

#include <string>
#include <vector>

namespace bridgebench {

class UridMap {
  public:
    UridMap();
    LV2_URID map(const char* uri);
    LV2_URID_Map* mapFeature() { return &map_; }
    LV2_URID_Unmap* unmapFeature() { return &unmap_; }

  private:
    static LV2_URID onMap(LV2_URID_Map_Handle handle, const char* uri);
    static const char* onUnmap(LV2_URID_Unmap_Handle handle, LV2_URID urid);

    std::vector<std::string> uris_;  // urid k + 1 is uris_[k]
    LV2_URID_Map map_{};
    LV2_URID_Unmap unmap_{};
};

}  // namespace bridgebench

#endif
