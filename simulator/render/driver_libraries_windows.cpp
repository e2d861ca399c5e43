// The modules a window's libraries load, pinned in memory. GLFW loads the
// system's input modules as it starts (XInput, DirectInput), and one of them
// runs a thread of its own that polls its devices: unloaded as GLFW
// terminates, the module's code went from under its thread, which then
// faulted on the page it was running (under Wine, one window in twenty on a
// loaded machine). Kept loaded, the thread runs on to the process's end.
#include <windows.h>
#include <tlhelp32.h>

#include "driver_libraries.h"

namespace Tessary::Render {

namespace {

// Each module of the process by its handle, as text.
std::set<std::string> loadedModules() {
    std::set<std::string> modules;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return modules;
    }
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Module32FirstW(snapshot, &entry); more != FALSE;
         more = ::Module32NextW(snapshot, &entry)) {
        modules.insert(std::to_string(reinterpret_cast<std::uintptr_t>(entry.hModule)));
    }
    ::CloseHandle(snapshot);
    return modules;
}

} // namespace

DriverLibraries::DriverLibraries() : before_(loadedModules()) {}

void DriverLibraries::keepNew() const {
    for (const std::string& module : loadedModules()) {
        if (before_.count(module) != 0) {
            continue;
        }
        // Pinned: no FreeLibrary unloads it before the process ends. One
        // gone already is not found: nothing is left to keep.
        HMODULE pinned = nullptr;
        ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                             reinterpret_cast<LPCWSTR>(std::stoull(module)), &pinned);
    }
}

} // namespace Tessary::Render
