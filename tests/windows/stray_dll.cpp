// A DLL that breaks each rule of the table check: a stray and a decorated export, and imports
// of a system DLL and of the compiler runtime DLL beside KERNEL32.dll and msvcrt.dll.
#include <windows.h>

extern "C" __declspec(dllexport) int getModuleProperties(int index, void*) {
    return index;
}

extern "C" __declspec(dllexport) int __stdcall makeModule(int index, int, void*, void*) {
    return index;
}

extern "C" __declspec(dllexport) int strayExport() {
    int* value = new int(MessageBeep(0));
    const int result = *value;
    delete value;
    return result;
}
