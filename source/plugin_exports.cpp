// What the host reads from the library: the descriptor, the factory and the
// release function, and the process-wide instance behind them.
#include <cstdint>
#include <memory>

#include "host/plugin.h"
#include "skyvane.h"

namespace skyvane {

// Defined in this order so that unloading the library destroys globalCvars
// first and pluginInstance after it.
std::shared_ptr<Skyvane> pluginInstance;
std::shared_ptr<CVarManagerWrapper> globalCvars;

} // namespace skyvane

extern "C" {

TESSARY_EXPORT std::uintptr_t getPlugin() {
    if (!skyvane::pluginInstance) {
        // The host shares this handle; the object lives as long as its last owner.
        skyvane::pluginInstance = std::shared_ptr<Skyvane>(new Skyvane());
    }
    return reinterpret_cast<std::uintptr_t>(&skyvane::pluginInstance);
}

TESSARY_EXPORT void deleteMe() {
    if (!skyvane::pluginInstance) {
        return;
    }
    // Empty the handle before dropping the reference, so the destructor never
    // runs while the handle still names the object.
    std::shared_ptr<Skyvane> last = std::move(skyvane::pluginInstance);
    last.reset();
}

TESSARY_EXPORT Tessary::Plugin::PluginDescriptor exports{
    Tessary::Plugin::kInterfaceRevision,
    0,
    __FILE__,
    "Skyvane",
    "Skyvane indicator",
    SKYVANE_VERSION,
    Tessary::Plugin::kPluginTypeFreeplay,
    0,
    &getPlugin,
    &deleteMe,
};

} // extern "C"
