// The whole host.
#include "tessary_sim/host.h"
#include "tessary_sim/utf8_path.h"

#include <fmt/format.h>

#include "tessary_sim/config_file.h"

namespace Tessary::Host {

// Joins the console, game, screen, frames and fault handling into one host and owns the plugins
// loaded into it. The constructor connects these parts by address and registers the commands,
// among them "plugin", which drives loading, unloading and reloading at run time. Plugins live in
// an ordered list; each change to it goes on to showPages(), which hands the screen a new set of
// settings windows. Each unloading goes through unload(), whether it was asked for by name, by the
// fault handler or by the destructor.
Host::Host(Options options) : options_(std::move(options)) {
    game_.setDataFolder(options_.dataFolder);
    console_.setConfigPath(options_.configFile);
    frames_.setScreen(&screen_);
    canvas_.begin(frames_.canvasSize()); // a picture before the first frame shows the screen
    faults_.setConsole(&console_);
    console_.setFaults(&faults_);
    game_.setFaults(&faults_);
    screen_.setFaults(&faults_);
    // Finds the plugin by its owner number and returns right after unload(), which erases from the
    // list being walked. The function holds `this`, so the host must stay at its address.
    faults_.setUnloader([this](int owner) {
        for (std::size_t i = 0; i < plugins_.size(); ++i) {
            const AttachedPlugin* attached = plugins_[i]->attached();
            if (attached != nullptr && attached->owner() == owner) {
                unload(i);
                return;
            }
        }
    });
    frames_.addCommands();
    addGameCommands(console_, game_);
    addPluginCommand();
}

// Plugins are unloaded in the body, while the members they were loaded with, such as the console
// and the game, still exist.
Host::~Host() {
    unloadPlugins();
}

void Host::setSink(EventSink* sink) {
    console_.setSink(sink);
    game_.setSink(sink);
    canvas_.setSink(sink);
}

Result<std::vector<std::string>> Host::loadConfig() {
    if (!options_.configFile) {
        // Having no config file is no error: the result is an empty list.
        return std::vector<std::string>{};
    }
    auto loaded = Tessary::Host::loadConfig(*options_.configFile, console_);
    if (!loaded) {
        console_.refuseConfigWrites(fmt::format(
            "it could not be read at start ({}), and writing it would lose what it holds",
            loaded.error()));
    }
    return loaded;
}

Status Host::loadPlugin(const std::filesystem::path& library) {
    // The names already loaded go along with the call. A failed load leaves the list and the pages
    // as they were.
    auto loaded = LoadedPlugin::load(library, console_, game_, pluginNames());
    if (!loaded) {
        return fail(loaded.error());
    }
    plugins_.push_back(std::move(loaded).value());
    showPages();
    return {};
}

std::vector<std::string> Host::pluginNames() const {
    std::vector<std::string> names;
    for (const auto& plugin : plugins_) {
        names.push_back(plugin->name());
    }
    return names;
}

// Rebuilds the whole set from the plugins that are attached and have a settings window. A page
// holds a plain pointer to that window, so this must run before its plugin is unloaded.
void Host::showPages() {
    std::vector<Screen::Page> pages;
    for (const auto& plugin : plugins_) {
        if (const AttachedPlugin* attached = plugin->attached()) {
            if (auto* window = attached->settingsWindow()) {
                pages.push_back(Screen::Page{plugin->name(), window, attached->owner()});
            }
        }
    }
    screen_.setPages(std::move(pages));
}

void Host::unload(std::size_t index) {
    // Out of the list first: what runs while it unloads sees the others only.
    std::unique_ptr<LoadedPlugin> plugin = std::move(plugins_[index]);
    plugins_.erase(plugins_.begin() + static_cast<std::ptrdiff_t>(index));
    // The screen lets go of the plugin's window before unload() runs below.
    showPages();
    plugin->unload();
}

bool Host::unloadPlugin(std::string_view name) {
    for (std::size_t i = 0; i < plugins_.size(); ++i) {
        if (plugins_[i]->name() == name) {
            unload(i);
            return true;
        }
    }
    return false;
}

// Goes from the back, so the plugin at the end of the list goes first and the indexes of the
// others don't shift.
void Host::unloadPlugins() {
    while (!plugins_.empty()) {
        unload(plugins_.size() - 1);
    }
}

Status Host::reloadPlugin(std::string_view name) {
    for (std::size_t i = 0; i < plugins_.size(); ++i) {
        if (plugins_[i]->name() == name) {
            // A copy, because unload() destroys the object that holds the path.
            const std::filesystem::path path = plugins_[i]->path();
            unload(i);
            // The old plugin is already out of the list, so its own name is not among those
            // passed. If loading fails, the plugin stays unloaded.
            auto loaded = LoadedPlugin::load(path, console_, game_, pluginNames());
            if (!loaded) {
                return fail(loaded.error());
            }
            // Back at its old index, so a reload keeps the order of the list.
            plugins_.insert(plugins_.begin() + static_cast<std::ptrdiff_t>(i),
                            std::move(loaded).value());
            showPages();
            return {};
        }
    }
    return fail(fmt::format("no plugin named \"{}\" is loaded", name));
}

LoadedPlugin* Host::plugin(std::string_view name) const noexcept {
    for (const auto& plugin : plugins_) {
        if (plugin->name() == name) {
            return plugin.get();
        }
    }
    return nullptr;
}

LoadedPlugin* Host::pluginFrom(const std::filesystem::path& library) const noexcept {
    for (const auto& plugin : plugins_) {
        std::error_code unknown;
        // Equal paths match without touching the disk, even if the file is gone. Otherwise
        // equivalent() finds the same file under another spelling, and an error there counts as no
        // match.
        if (plugin->path() == library ||
            std::filesystem::equivalent(plugin->path(), library, unknown)) {
            return plugin.get();
        }
    }
    return nullptr;
}

void Host::addPluginCommand() {
    console_.addCommand({"plugin", "plugin load PATH|unload [NAME]|reload [NAME]|list",
                         "loads, unloads or reloads a plugin library, or lists the plugins loaded",
                         false, [this](const Words& words) { return pluginCommand(words); }});
}

Status Host::pluginCommand(const Words& words) {
    const Command& command = *console_.command("plugin");
    if (words.size() < 2 || words.size() > 3) {
        return command.usageError();
    }
    const std::string& action = words[1];
    // Listing comes before the check for a running call, as it changes nothing, so a plugin may
    // ask for it from its own code.
    if (action == "list") {
        if (words.size() != 2) {
            return command.usageError();
        }
        if (plugins_.empty()) {
            console_.log("no plugin is loaded");
        }
        for (const auto& plugin : plugins_) {
            console_.log(fmt::format("plugin {} ({})", plugin->name(), utf8(plugin->path())));
        }
        return {};
    }
    if (action != "load" && action != "unload" && action != "reload") {
        return command.usageError();
    }
    // A plugin's code may be on the stack: its library stays until the call
    // into it is over.
    if (faults_.inCall() || frames_.drawing()) {
        return fail(fmt::format("plugin {}: not while the host is calling a plugin", action));
    }
    if (action == "load") {
        if (words.size() != 3) {
            return command.usageError();
        }
        std::filesystem::path library = pathFromUtf8(words[2]);
        if (words[2].find('/') == std::string::npos) {
            library = std::filesystem::path(".") / library; // a file here, never a search
        }
        return loadPlugin(library);
    }
    if (plugins_.empty()) {
        return fail(fmt::format("plugin {}: no plugin is loaded", action));
    }
    const auto loadedNames = [this] {
        std::string names;
        for (const auto& plugin : plugins_) {
            names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", plugin->name());
        }
        return names;
    };
    std::string name;
    if (words.size() == 3) {
        name = words[2];
        // Checked here so that the error can name what is loaded, and so that unloadPlugin() below
        // is sure to find the plugin.
        if (plugin(name) == nullptr) {
            return fail(fmt::format("plugin {}: no plugin named \"{}\" is loaded ({} {})", action,
                                    name, loadedNames(), plugins_.size() == 1 ? "is" : "are"));
        }
    } else if (plugins_.size() == 1) {
        // Without a name the command means the only plugin loaded; with two or more it refuses and
        // lists them.
        name = plugins_.front()->name();
    } else {
        return fail(fmt::format("plugin {}: {} are loaded; name one", action, loadedNames()));
    }
    if (action == "unload") {
        unloadPlugin(name);
        return {};
    }
    return reloadPlugin(name);
}

std::vector<std::string> Host::names() const {
    std::vector<std::string> all;
    for (const auto& [name, command] : console_.commands()) {
        all.push_back(name);
    }
    for (const auto& [name, variable] : console_.variables()) {
        all.push_back(name);
    }
    return all;
}

} // namespace Tessary::Host
