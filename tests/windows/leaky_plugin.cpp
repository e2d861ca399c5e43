// A plugin built the wrong way, for the checks of a plugin DLL to refuse: it
// exports a function beyond the contract and takes Dear ImGui from the host's
// SDK instead of carrying its own copy.
#include <cstdint>

#include <imgui.h>

#include "host/plugin.h"

extern "C" {

TESSARY_EXPORT const char* leakyVersion() {
    return ImGui::GetVersion();
}

TESSARY_EXPORT std::uintptr_t getPlugin() {
    return 0;
}

TESSARY_EXPORT void deleteMe() {}

TESSARY_EXPORT Tessary::Plugin::PluginDescriptor exports{Tessary::Plugin::kInterfaceRevision,
                                                         0,
                                                         __FILE__,
                                                         "Leaky",
                                                         "Leaky",
                                                         "1.0",
                                                         1,
                                                         0,
                                                         &getPlugin,
                                                         &deleteMe};
}
