#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "host/shared_library.h"

namespace host {

namespace {

// The loader's reason for the last failure, on one line ("error N" when the system has no text).
std::string lastErrorText(const std::string& path) {
    const DWORD code = GetLastError();
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string reason = length > 0 && buffer != nullptr ? std::string(buffer, length) : "";
    LocalFree(buffer);
    for (char& c : reason) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    // Some texts name the file as an insert ("%1 is not a valid Win32 application").
    for (size_t insert = reason.find("%1"); insert != std::string::npos;
         insert = reason.find("%1", insert)) {
        reason.replace(insert, 2, "this file");
    }
    const size_t end = reason.find_last_not_of(' ');
    reason.erase(end == std::string::npos ? 0 : end + 1);
    if (reason.empty()) {
        reason = "error " + std::to_string(code);
    }
    return path + ": " + reason;
}

}  // namespace

std::unique_ptr<SharedLibrary> SharedLibrary::open(const std::string& path, std::string* error) {
    // No "cannot find the library" message box when a path is wrong: a host reports it itself.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE handle = LoadLibraryA(path.c_str());
    const std::string reason = handle == nullptr ? lastErrorText(path) : std::string();
    SetErrorMode(previousMode);
    if (handle == nullptr) {
        if (error != nullptr) {
            *error = reason;
        }
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(reinterpret_cast<void*>(handle)));
}

SharedLibrary::~SharedLibrary() {
    FreeLibrary(static_cast<HMODULE>(handle_));
}

void* SharedLibrary::symbol(const char* name) const {
    // GetProcAddress yields a FARPROC; the caller casts it to the entry's own type.
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace host
