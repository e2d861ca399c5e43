// What a window's libraries load is kept to the process's end: a module
// loaded after the note is taken stays loaded once kept, though its loader
// lets it go; one loaded before is let go as usual.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <string>

#include <gtest/gtest.h>

#include "driver_libraries.h"

namespace {

#if defined(_WIN32)
using Handle = HMODULE;
Handle load(const char* path) {
    return ::LoadLibraryA(path);
}
void unload(Handle handle) {
    ::FreeLibrary(handle);
}
bool loaded(const char* path) {
    HMODULE module = nullptr;
    return ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path, &module) != 0;
}
#else
using Handle = void*;
Handle load(const char* path) {
    return ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
void unload(Handle handle) {
    ::dlclose(handle);
}
bool loaded(const char* path) {
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        ::dlclose(handle);
    }
    return handle != nullptr;
}
#endif

TEST(DriverLibraries, AModuleLoadedSinceTheNoteStaysLoadedOnceKept) {
    // Loaded before the note: let go as its loader lets it go.
    const Handle before = load(SKYVANE_DETACHED_PATH);
    ASSERT_NE(before, nullptr);
    const Tessary::Render::DriverLibraries driver;
    const Handle since = load(SKYVANE_METER_PATH);
    ASSERT_NE(since, nullptr);
    driver.keepNew();
    unload(since);
    unload(before);
    EXPECT_TRUE(loaded(SKYVANE_METER_PATH)) << "a module loaded since the note was unloaded";
    EXPECT_FALSE(loaded(SKYVANE_DETACHED_PATH)) << "a module loaded before the note was kept";
}

} // namespace
