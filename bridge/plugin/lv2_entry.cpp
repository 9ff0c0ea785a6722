// The plug-in's plain C face: the two exported descriptor functions, and the descriptor and
// worker tables whose entries hand each call to a BridgeInstance. Restarts run on the plug-in's
// own supervisor, in parallel, not in the host's worker (one thread for all a host's plug-ins):
// the worker interface stays for the bundles that name it, and is never scheduled.
#include <dlfcn.h>
#include <lv2/core/lv2.h>
#include <lv2/worker/worker.h>

#include <cstring>
#include <new>
#include <string>

#include "bridge/plugin/bridge_instance.h"
#include "bridge/plugin/bundle_modules.h"
#include "bridge/plugin/host_features.h"

namespace {

using bridge::plugin::BridgeInstance;
using bridge::plugin::BundleModule;
using bridge::plugin::BundleModules;

// The handle is the pointer instantiate() released, so the cast back gives the same object.
BridgeInstance* instanceOf(LV2_Handle handle) {
    return static_cast<BridgeInstance*>(handle);
}

// Null tells the host that instantiation failed. The features are read first so that each failure
// below can be logged, and the module is found from the descriptor the host passes back.
// Exceptions from the creation end here, because they must not cross into a host that calls
// through C.
LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundlePath,
                       const LV2_Feature* const* features) {
    const bridge::plugin::HostFeatures host = bridge::plugin::readHostFeatures(features);
    const BundleModule* module = BundleModules::find(descriptor);
    if (module == nullptr || bundlePath == nullptr) {
        bridge::plugin::logLine(host, "modhost-lv2: a descriptor this plug-in did not make");
        return nullptr;
    }
    std::string error;
    try {
        std::unique_ptr<BridgeInstance> instance = BridgeInstance::create(
            bridge::plugin::withoutTrailingSlash(bundlePath), module->fileName, rate, host, &error);
        if (instance != nullptr) {
            // Ownership passes to the host here and comes back in cleanup(), which deletes the
            // instance.
            return instance.release();
        }
    } catch (const std::exception& caught) {
        error = caught.what();
    } catch (...) {
        error = "instantiate failed";
    }
    bridge::plugin::logLine(host, "modhost-lv2: " + module->uri + ": " + error);
    return nullptr;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    instanceOf(handle)->connect(port, data);
}

void activate(LV2_Handle handle) {
    instanceOf(handle)->activate();
}

void run(LV2_Handle handle, uint32_t frames) {
    instanceOf(handle)->run(frames);
}

void deactivate(LV2_Handle handle) {
    instanceOf(handle)->deactivate();
}

void cleanup(LV2_Handle handle) {
    delete instanceOf(handle);
}

LV2_Worker_Status work(LV2_Handle, LV2_Worker_Respond_Function, LV2_Worker_Respond_Handle, uint32_t,
                       const void*) {
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status workResponse(LV2_Handle, uint32_t, const void*) {
    return LV2_WORKER_SUCCESS;
}

// The last entry, end_run, is optional in LV2 and left null.
const LV2_Worker_Interface kWorker = {&work, &workResponse, nullptr};

// The host asks by URI, and null means the extension is not offered. The table is static, so the
// pointer stays valid while the library is loaded.
const void* extensionData(const char* uri) {
    return std::strcmp(uri, LV2_WORKER__interface) == 0 ? &kWorker : nullptr;
}

// The URI is null because this table belongs to no single module: it supplies the functions for
// the descriptors BundleModules gives out.
const LV2_Descriptor kFunctions = {nullptr, &instantiate, &connectPort, &activate,
                                   &run,    &deactivate,  &cleanup,     &extensionData};

// The folder this library was loaded from: the bundle, for a host that asks lv2_descriptor.
std::string ownBundle() {
    Dl_info info{};
    // The address of this very function makes dladdr name this library rather than the host's
    // program.
    if (dladdr(reinterpret_cast<void*>(&ownBundle), &info) == 0 || info.dli_fname == nullptr) {
        return ".";
    }
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    // "/a/b.so" gives "/a", "/b.so" gives "/", and a bare "b.so" gives the current folder.
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

extern "C" {

// Hosts count the index up from 0 until they get null, so a bundle that throws while being read
// looks like the end of the list.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    try {
        return BundleModules::of(ownBundle(), kFunctions).descriptor(index);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Here the host names the bundle itself, so dladdr is not needed.
LV2_SYMBOL_EXPORT const LV2_Lib_Descriptor* lv2_lib_descriptor(const char* bundlePath,
                                                               const LV2_Feature* const*) {
    if (bundlePath == nullptr) {
        return nullptr;
    }
    try {
        return BundleModules::of(bundlePath, kFunctions).library();
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // extern "C"
