// Attaching plugin objects, and loading and unloading plugin libraries.
#include "tessary_sim/plugin_host.h"
#include "tessary_sim/utf8_path.h"

#include <algorithm>

#include <fmt/format.h>

#include "tessary_sim/console.h"
#include "tessary_sim/game.h"
#include "tessary_sim/plugin_faults.h"
#include "platform.h"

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
      name_(std::move(name)), owner_(nextOwner()) {
    plugin_->cvars = std::make_shared<CVarManagerWrapper>(&console_, owner_);
    plugin_->game = std::make_shared<GameWrapper>(&game_, owner_);
    // Named before it runs: what it logs while loading is told as its own.
    if (PluginFaults* faults = console_.faults()) {
        faults->setName(owner_, name_);
    }
    try {
        plugin_->onLoad();
    } catch (...) {
        detach();
        throw;
    }
}

AttachedPlugin::AttachedPlugin(std::uintptr_t handle, DeleteMe deleteMe, Console& console,
                               Game& game, std::string name)
    : AttachedPlugin(pluginAt(handle), deleteMe, console, game, std::move(name)) {}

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
    const auto guarded = [this](const char* callback, auto&& call) {
        try {
            call();
        } catch (const std::exception& thrown) {
            console_.log(fmt::format("plugin {}: {} threw: {}", name_, callback, thrown.what()));
        } catch (...) {
            console_.log(fmt::format("plugin {}: {} threw an exception that is not a "
                                     "std::exception",
                                     name_, callback));
        }
    };
    guarded("onUnload", [this] { plugin_->onUnload(); });
    // The plugin leaves its drawables and handlers registered; they hold the
    // object's address only, so nothing of them may run once it is gone.
    game_.removeOwner(owner_);
    console_.removeOwner(owner_);
    guarded("deleteMe", [this] { deleteMe_(); });
    plugin_.reset();
    if (PluginFaults* faults = console_.faults()) {
        faults->forget(owner_);
    }
}

Result<std::unique_ptr<LoadedPlugin>> LoadedPlugin::load(const std::filesystem::path& path,
                                                         Console& console, Game& game,
                                                         const std::vector<std::string>& taken) {
    const std::string where = utf8(path);
    std::string reason;
    void* library = Platform::openLibrary(path, reason);
    if (library == nullptr) {
        return fail(fmt::format("cannot load plugin {}: {}", where, reason));
    }
    const auto refuse = [library](std::string message) {
        Platform::closeLibrary(library);
        return fail(std::move(message));
    };

    const auto* descriptor = static_cast<const Tessary::Plugin::PluginDescriptor*>(
        Platform::findSymbol(library, "exports"));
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
    const std::string name = descriptor->className != nullptr ? descriptor->className : where;
    // The same library twice, or two plugins of one name: the console could
    // not tell them apart, and one object would be attached twice.
    if (std::find(taken.begin(), taken.end(), name) != taken.end()) {
        return refuse(fmt::format("cannot load plugin {}: a plugin named \"{}\" is loaded already",
                                  where, name));
    }
    // What the plugin throws while it loads ends the load, in order. The
    // library closes only once the exception is gone: its type and destructor
    // may be the plugin's own code.
    const auto thrown = [&where](const char* callback) -> std::string {
        try {
            throw;
        } catch (const std::exception& exception) {
            return fmt::format("cannot load plugin {}: {} threw: {}", where, callback,
                               exception.what());
        } catch (...) {
            return fmt::format("cannot load plugin {}: {} threw an exception that is not a "
                               "std::exception",
                               where, callback);
        }
    };
    std::uintptr_t handle = 0;
    std::string failure;
    try {
        handle = descriptor->getPlugin();
    } catch (...) {
        failure = thrown("getPlugin");
    }
    if (!failure.empty()) {
        return refuse(std::move(failure));
    }
    if (handle == 0) {
        return refuse(fmt::format("cannot load plugin {}: getPlugin returned no handle", where));
    }
    if (!pluginAt(handle)) {
        try {
            descriptor->deleteMe();
        } catch (...) {
            // Refused all the same.
        }
        return refuse(fmt::format("cannot load plugin {}: getPlugin made no plugin object", where));
    }
    std::unique_ptr<AttachedPlugin> attached;
    try {
        attached =
            std::make_unique<AttachedPlugin>(handle, descriptor->deleteMe, console, game, name);
    } catch (...) {
        failure = thrown("onLoad"); // detached in order already
    }
    if (!failure.empty()) {
        return refuse(std::move(failure));
    }

    std::unique_ptr<LoadedPlugin> loaded(new LoadedPlugin());
    loaded->library_ = library;
    loaded->path_ = path;
    loaded->name_ = name;
    loaded->console_ = &console;
    loaded->attached_ = std::move(attached);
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
    Platform::closeLibrary(library_);
    library_ = nullptr;
    // A library that stays mapped (C++ "unique" symbols keep it) would keep
    // its old code and statics into the next load: the plugin's developer
    // hears of it.
    if (Platform::isLoaded(path_)) {
        if (console_ != nullptr) {
            console_->log(fmt::format("plugin {}: {} stays in memory after unloading; a reload "
                                      "would keep its old code and state",
                                      name_, utf8(path_)));
        }
    }
}

} // namespace Tessary::Host
