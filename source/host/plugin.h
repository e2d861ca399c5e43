// The plugin contract: the exported descriptor, the plugin base class and the
// settings-window interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/cvar.h"
#include "host/export.h"
#include "host/game.h"

namespace Tessary::Plugin {

inline constexpr std::int32_t kInterfaceRevision = 95;

// Plugin type flags.
inline constexpr std::uint32_t kPluginTypeFreeplay = 1;

// The record a plugin exports as `exports`; the host reads it in place.
struct PluginDescriptor {
    std::int32_t interfaceRevision; // must be kInterfaceRevision
    std::int32_t reserved0;         // always zero
    const char* sourceFile;         // path of the file that declares the plugin
    const char* className;
    const char* pluginName; // the display name
    const char* version;
    std::uint32_t pluginType;      // plugin type flags
    std::uint32_t reserved1;       // always zero
    std::uintptr_t (*getPlugin)(); // address of the plugin's shared handle
    void (*deleteMe)();            // empties that handle
};

static_assert(sizeof(PluginDescriptor) == 64);
static_assert(offsetof(PluginDescriptor, interfaceRevision) == 0);
static_assert(offsetof(PluginDescriptor, sourceFile) == 8);
static_assert(offsetof(PluginDescriptor, className) == 16);
static_assert(offsetof(PluginDescriptor, pluginName) == 24);
static_assert(offsetof(PluginDescriptor, version) == 32);
static_assert(offsetof(PluginDescriptor, pluginType) == 40);
static_assert(offsetof(PluginDescriptor, getPlugin) == 48);
static_assert(offsetof(PluginDescriptor, deleteMe) == 56);

// The host's plugin base class. The host fills `cvars` and `game` after
// `getPlugin` and before `onLoad`. The destructor is not virtual; members go in
// reverse order, `game` before `cvars`.
class TESSARY_EXPORT TessaryPlugin {
public:
    TessaryPlugin();
    TessaryPlugin(const TessaryPlugin& other);
    TessaryPlugin(TessaryPlugin&& other) noexcept;
    ~TessaryPlugin();
    TessaryPlugin& operator=(const TessaryPlugin& other);
    TessaryPlugin& operator=(TessaryPlugin&& other) noexcept;

    virtual void onLoad();   // after the host filled the members
    virtual void onUnload(); // before the host releases the plugin

    std::shared_ptr<CVarManagerWrapper> cvars;
    std::shared_ptr<GameWrapper> game;
};

// The host's settings-window interface. The host finds it on a plugin object by
// a run-time type cast.
class PluginSettingsWindow {
public:
    virtual ~PluginSettingsWindow() = default;
    // Draws the plugin's page for one Dear ImGui frame, inside a window the host
    // has begun; the host attached its context first.
    virtual void DrawSettings() = 0;
    // The name of the page in the host's plugin settings screen.
    virtual std::string GetWindowName() = 0;
    // Hands over the address of the host's Dear ImGui context.
    virtual void AttachGuiContext(std::uintptr_t context) = 0;
};

} // namespace Tessary::Plugin

// What a plugin library exports, with unadorned C names.
extern "C" {
using TessaryGetPluginFn = std::uintptr_t (*)();
using TessaryDeleteMeFn = void (*)();
}
