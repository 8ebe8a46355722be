#pragma once
// DLLs of the system folder loaded at run time, for what the launcher needs
// only now and then (the user interface): an import would cost every start
// the time to load the DLL and what stands behind it.
#include <windows.h>

// The DLL `name` from the system folder, never one of that name beside the
// executable or on the search path; null when it cannot be loaded. It stays
// loaded for the life of the process.
HMODULE loadSystemLibrary(const wchar_t* name);

// The function `name` of `module` as a pointer of type Function; null when
// the module is null or lacks it.
template <typename Function>
Function systemFunction(HMODULE module, const char* name) {
    if (!module) return nullptr;
    // Through a plain function pointer type: GetProcAddress's own type
    // converts to no other function type without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
