// Attaching plugin objects, and loading and unloading plugin libraries.
#include "tessary_sim/plugin_host.h"

#include <dlfcn.h>

#include <fmt/format.h>

#include "tessary_sim/console.h"
#include "tessary_sim/game.h"

namespace Tessary::Host {

namespace {

int nextOwner() {
    static int owner = 0;
    return ++owner;
}

std::string dlErrorText() {
    const char* error = dlerror();
    return error == nullptr ? std::string("unknown error") : std::string(error);
}

// The plugin object behind `getPlugin`'s handle: the address of the plugin's
// shared pointer, whose object begins with the plugin base class.
const std::shared_ptr<Tessary::Plugin::TessaryPlugin>& pluginAt(std::uintptr_t handle) {
    return *reinterpret_cast<const std::shared_ptr<Tessary::Plugin::TessaryPlugin>*>(handle);
}

} // namespace

AttachedPlugin::AttachedPlugin(std::shared_ptr<Tessary::Plugin::TessaryPlugin> plugin,
                               DeleteMe deleteMe, Console& console, Game& game)
    : plugin_(std::move(plugin)), deleteMe_(deleteMe), console_(console), game_(game),
      owner_(nextOwner()) {
    plugin_->cvars = std::make_shared<CVarManagerWrapper>(&console_, owner_);
    plugin_->game = std::make_shared<GameWrapper>(&game_, owner_);
    plugin_->onLoad();
}

AttachedPlugin::AttachedPlugin(std::uintptr_t handle, DeleteMe deleteMe, Console& console,
                               Game& game)
    : AttachedPlugin(pluginAt(handle), deleteMe, console, game) {}

AttachedPlugin::~AttachedPlugin() {
    detach();
}

Tessary::Plugin::PluginSettingsWindow* AttachedPlugin::settingsWindow() const noexcept {
    return dynamic_cast<Tessary::Plugin::PluginSettingsWindow*>(plugin_.get());
}

void AttachedPlugin::detach() {
    if (!plugin_) {
        return;
    }
    plugin_->onUnload();
    // The plugin leaves its drawables and handlers registered; they hold the
    // object's address only, so nothing of them may run once it is gone.
    game_.removeOwner(owner_);
    console_.removeOwner(owner_);
    deleteMe_();
    plugin_.reset();
}

Result<std::unique_ptr<LoadedPlugin>> LoadedPlugin::load(const std::filesystem::path& path,
                                                         Console& console, Game& game) {
    const std::string where = path.string();
    dlerror();
    void* library = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return fail(fmt::format("cannot load plugin {}: {}", where, dlErrorText()));
    }
    const auto refuse = [library](std::string message) {
        dlclose(library);
        return fail(std::move(message));
    };

    const auto* descriptor =
        static_cast<const Tessary::Plugin::PluginDescriptor*>(dlsym(library, "exports"));
    if (descriptor == nullptr) {
        return refuse(fmt::format("not a plugin: {} has no plugin descriptor \"exports\"", where));
    }
    if (descriptor->interfaceRevision != Tessary::Plugin::kInterfaceRevision) {
        return refuse(fmt::format(
            "cannot load plugin {}: it was built for interface revision {}, this host speaks {}",
            where, descriptor->interfaceRevision, Tessary::Plugin::kInterfaceRevision));
    }
    if (descriptor->getPlugin == nullptr || descriptor->deleteMe == nullptr) {
        return refuse(fmt::format(
            "not a plugin: the descriptor of {} has no getPlugin or deleteMe function", where));
    }
    const std::uintptr_t handle = descriptor->getPlugin();
    if (handle == 0) {
        return refuse(fmt::format("cannot load plugin {}: getPlugin returned no handle", where));
    }
    if (!pluginAt(handle)) {
        descriptor->deleteMe();
        return refuse(fmt::format("cannot load plugin {}: getPlugin made no plugin object", where));
    }

    std::unique_ptr<LoadedPlugin> loaded(new LoadedPlugin());
    loaded->library_ = library;
    loaded->attached_ =
        std::make_unique<AttachedPlugin>(handle, descriptor->deleteMe, console, game);
    return loaded;
}

LoadedPlugin::~LoadedPlugin() {
    unload();
}

void LoadedPlugin::unload() {
    if (library_ == nullptr) {
        return;
    }
    attached_.reset();
    dlclose(library_);
    library_ = nullptr;
}

} // namespace Tessary::Host
