// Loading and unloading a plugin library.
#include "tessary_sim/plugin_host.h"

#include <dlfcn.h>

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

} // namespace

std::variant<std::unique_ptr<LoadedPlugin>, std::string>
LoadedPlugin::load(const std::filesystem::path& path, Console& console, Game& game) {
    const std::string where = path.string();
    dlerror();
    void* library = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return "cannot load plugin " + where + ": " + dlErrorText();
    }
    const auto fail = [library](std::string message) {
        dlclose(library);
        return std::variant<std::unique_ptr<LoadedPlugin>, std::string>(std::move(message));
    };

    const auto* descriptor =
        static_cast<const Tessary::Plugin::PluginDescriptor*>(dlsym(library, "exports"));
    if (descriptor == nullptr) {
        return fail("not a plugin: " + where + " has no plugin descriptor \"exports\"");
    }
    if (descriptor->interfaceRevision != Tessary::Plugin::kInterfaceRevision) {
        return fail("cannot load plugin " + where + ": it was built for interface revision " +
                    std::to_string(descriptor->interfaceRevision) + ", this host speaks " +
                    std::to_string(Tessary::Plugin::kInterfaceRevision));
    }
    if (descriptor->getPlugin == nullptr || descriptor->deleteMe == nullptr) {
        return fail("not a plugin: the descriptor of " + where +
                    " has no getPlugin or deleteMe function");
    }
    const std::uintptr_t handle = descriptor->getPlugin();
    if (handle == 0) {
        return fail("cannot load plugin " + where + ": getPlugin returned no handle");
    }
    // The handle is the address of the plugin's shared pointer; its object
    // begins with the plugin base class. The host takes a reference of its own.
    const auto& shared =
        *reinterpret_cast<const std::shared_ptr<Tessary::Plugin::TessaryPlugin>*>(handle);
    if (!shared) {
        descriptor->deleteMe();
        return fail("cannot load plugin " + where + ": getPlugin made no plugin object");
    }

    std::unique_ptr<LoadedPlugin> loaded(new LoadedPlugin());
    loaded->library_ = library;
    loaded->descriptor_ = descriptor;
    loaded->plugin_ = shared;
    loaded->console_ = &console;
    loaded->game_ = &game;
    loaded->owner_ = nextOwner();

    loaded->plugin_->cvars = std::make_shared<CVarManagerWrapper>(&console, loaded->owner_);
    loaded->plugin_->game = std::make_shared<GameWrapper>(&game, loaded->owner_);
    loaded->plugin_->onLoad();
    return loaded;
}

LoadedPlugin::~LoadedPlugin() {
    unload();
}

Tessary::Plugin::PluginSettingsWindow* LoadedPlugin::settingsWindow() const noexcept {
    return dynamic_cast<Tessary::Plugin::PluginSettingsWindow*>(plugin_.get());
}

void LoadedPlugin::unload() {
    if (library_ == nullptr) {
        return;
    }
    plugin_->onUnload();
    // The plugin leaves its drawables and handlers registered; they hold the
    // object's address only, so nothing of them may run once it is gone.
    game_->removeOwner(owner_);
    console_->removeOwner(owner_);
    descriptor_->deleteMe();
    plugin_.reset();
    descriptor_ = nullptr;
    dlclose(library_);
    library_ = nullptr;
}

} // namespace Tessary::Host
