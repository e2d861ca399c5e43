// Plugin objects attached to the host.
#include "tessary_sim/attached_plugin.h"

#include <fmt/format.h>

#include "tessary_sim/console.h"
#include "tessary_sim/game.h"
#include "tessary_sim/plugin_guard.h"
#include "tessary_sim/variables.h"

namespace Tessary::Host {

namespace {

int nextOwner() {
    static int owner = 0;
    return ++owner;
}

// The plugin object behind `getPlugin`'s handle: the address of the plugin's
// shared pointer, whose object begins with the plugin base class.
const std::shared_ptr<Tessary::Plugin::TessaryPlugin>& pluginAt(std::uintptr_t handle) {
    return *reinterpret_cast<const std::shared_ptr<Tessary::Plugin::TessaryPlugin>*>(handle);
}

} // namespace

AttachedPlugin::AttachedPlugin(std::shared_ptr<Tessary::Plugin::TessaryPlugin> plugin,
                               DeleteMe deleteMe, Console& console, Game& game, std::string name)
    : plugin_(std::move(plugin)), deleteMe_(deleteMe), console_(console), game_(game),
      name_(std::move(name)), owner_(nextOwner()) {}

Result<std::unique_ptr<AttachedPlugin>> AttachedPlugin::attach(std::uintptr_t handle,
                                                               DeleteMe deleteMe, Console& console,
                                                               Game& game, std::string name) {
    std::unique_ptr<AttachedPlugin> attached(
        new AttachedPlugin(pluginAt(handle), deleteMe, console, game, std::move(name)));
    AttachedPlugin& plugin = *attached;
    plugin.window_ = dynamic_cast<Tessary::Plugin::PluginSettingsWindow*>(plugin.plugin_.get());
    plugin.plugin_->cvars = std::make_shared<CVarManagerWrapper>(&console, plugin.owner_);
    plugin.plugin_->game = std::make_shared<GameWrapper>(&game, plugin.owner_);
    // Named before it runs: what it logs while loading is told as its own.
    console.guard().setName(plugin.owner_, plugin.name_);
    if (Status loaded = console.guard().lifecycle(plugin.owner_, "onLoad",
                                                  [&plugin] { plugin.plugin_->onLoad(); });
        !loaded) {
        plugin.detach();
        return fail("onLoad threw: " + loaded.error());
    }
    return attached;
}

AttachedPlugin::~AttachedPlugin() {
    detach();
}

void AttachedPlugin::detach() {
    if (!plugin_) {
        return;
    }
    PluginGuard& guard = console_.guard();
    if (Status unloaded = guard.lifecycle(owner_, "onUnload", [this] { plugin_->onUnload(); });
        !unloaded) {
        console_.log(fmt::format("plugin {}: onUnload threw: {}", name_, unloaded.error()));
    }
    // The plugin leaves its drawables and handlers registered; they hold the
    // object's address only, so nothing of them may run once it is gone.
    game_.removeOwner(owner_);
    console_.variables().removeOwner(owner_);
    if (Status released = guard.lifecycle(owner_, "deleteMe", [this] { deleteMe_(); }); !released) {
        console_.log(fmt::format("plugin {}: deleteMe threw: {}", name_, released.error()));
    }
    window_ = nullptr;
    // The host's reference may be the last: the object's destructor runs.
    ignoreFailure(guard.lifecycle(owner_, "destructor", [this] { plugin_.reset(); }),
                  "a destructor cannot throw: it would have ended the process");
    guard.forget(owner_);
}

} // namespace Tessary::Host
