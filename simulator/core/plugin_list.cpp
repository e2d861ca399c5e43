// The plugins the host holds.
#include "tessary_sim/plugin_list.h"

#include <algorithm>

#include <fmt/format.h>

#include "tessary_sim/attached_plugin.h"
#include "tessary_sim/commands.h"
#include "tessary_sim/console.h"
#include "tessary_sim/plugin_guard.h"
#include "tessary_sim/plugin_library.h"
#include "tessary_sim/screen.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

// Keeps the plugins the host holds in one ordered list, and loads, unloads, reloads and lists them
// for the console's "plugin" command. Loading opens and checks the library, makes the plugin
// object under the guard, attaches it to the console and game, and only then puts it in the list.
// Unloading takes the entry out of the list first, then releases the object, then closes the
// library its code lives in. Each insertion and removal hands the screen a fresh set of settings
// pages. The guard can ask for an unload too, by owner number, through a callback that lives as
// long as the list.
LoadedPlugin::~LoadedPlugin() {
    unload();
}

Tessary::Plugin::PluginSettingsWindow* LoadedPlugin::settingsWindow() const noexcept {
    return attached_ ? attached_->settingsWindow() : nullptr;
}

// The attached object goes before its library closes, since its code lives there. A plugin without
// a library counts as gone at once. A second call is harmless: there is nothing left to release,
// and close() repeats its earlier answer, so the destructor may follow unloadAt.
bool LoadedPlugin::unload() {
    attached_.reset();
    return !library_ || library_->close();
}

PluginList::PluginList(Console& console, Game& game, Screen& screen, PluginGuard& guard)
    : console_(console), game_(game), screen_(screen), guard_(guard) {
    // The guard knows a plugin by its owner number, the list by its place. The loop returns
    // straight after unloadAt, which erases an element and so shifts the places behind it. A
    // number that matches nothing is ignored.
    guard_.setUnloader([this](int owner) {
        for (std::size_t i = 0; i < plugins_.size(); ++i) {
            const AttachedPlugin* attached = plugins_[i]->attached();
            if (attached != nullptr && attached->owner() == owner) {
                unloadAt(i);
                return;
            }
        }
    });
}

// The unloader holds `this`, so it is taken back before the list is gone, but only after the
// plugins are: it can still be called while they unload.
PluginList::~PluginList() {
    unloadAll();
    guard_.setUnloader({});
}

// The texts are taken as the plugin gives them, control characters included; the "list" action
// escapes them when it shows them. A null field becomes an empty text.
void LoadedPlugin::describe(const Tessary::Plugin::PluginDescriptor& descriptor) {
    displayName_ = descriptor.pluginName != nullptr ? descriptor.pluginName : "";
    version_ = descriptor.version != nullptr ? descriptor.version : "";
}

// Makes a complete plugin but leaves it out of the list, so that load can append it and reload can
// put it back in its old place. On a refusal the library closes as its owner goes out of scope.
Result<std::unique_ptr<LoadedPlugin>> PluginList::open(const std::filesystem::path& path) {
    Result<std::unique_ptr<PluginLibrary>> opened = PluginLibrary::open(path);
    if (!opened) {
        return fail(opened.error());
    }
    std::unique_ptr<PluginLibrary> library = std::move(opened).value();
    const std::string where = utf8(path);
    // The same library twice, or two plugins of one name: the console could
    // not tell them apart, and one object would be attached twice.
    if (find(library->name()) != nullptr) {
        return fail(fmt::format("cannot load plugin {}: a plugin named \"{}\" is loaded already",
                                where, library->name()));
    }
    // The last argument completes the sentence "cannot ...: why", so a failure here reads "cannot
    // load plugin PATH: why".
    Result<std::unique_ptr<AttachedPlugin>> attached =
        attach(library->descriptor(), library->name(), "load plugin " + where);
    if (!attached) {
        return fail(attached.error());
    }
    std::unique_ptr<LoadedPlugin> plugin(new LoadedPlugin());
    // The name and descriptor are read through `library`, so both lines must stay above the move
    // that empties it.
    plugin->name_ = library->name();
    plugin->describe(library->descriptor());
    plugin->path_ = path;
    plugin->library_ = std::move(library);
    plugin->attached_ = std::move(attached).value();
    return plugin;
}

// The place is clamped to the list's end: 3 in a list of two becomes 2, an append. A place
// remembered from before an unload thus stays usable.
void PluginList::insert(std::size_t at, std::unique_ptr<LoadedPlugin> plugin) {
    plugins_.insert(plugins_.begin() + static_cast<std::ptrdiff_t>(std::min(at, plugins_.size())),
                    std::move(plugin));
    showPages();
}

Status PluginList::load(const std::filesystem::path& library) {
    Result<std::unique_ptr<LoadedPlugin>> plugin = open(library);
    if (!plugin) {
        return fail(plugin.error());
    }
    insert(plugins_.size(), std::move(plugin).value());
    return {};
}

Result<std::uintptr_t> PluginList::makeObject(PluginGuard& guard,
                                              const Tessary::Plugin::PluginDescriptor& descriptor,
                                              const std::string& name) {
    std::uintptr_t handle = 0;
    guard.setLoadingName(name);
    if (Status made =
            guard.lifecycle(0, Callback::GetPlugin, [&] { handle = descriptor.getPlugin(); });
        !made) {
        return fail(fmt::format("getPlugin threw: {}", made.error()));
    }
    if (handle == 0) {
        return fail("getPlugin returned no handle");
    }
    Status object =
        *reinterpret_cast<const std::shared_ptr<Tessary::Plugin::TessaryPlugin>*>(handle)
            ? AttachedPlugin::checkLayout(handle)
            : fail("getPlugin made no plugin object");
    if (!object) {
        ignoreFailure(guard.lifecycle(0, Callback::DeleteMe, [&] { descriptor.deleteMe(); }),
                      "the object is refused all the same");
        return fail(object.error());
    }
    return handle;
}

// The steps that open and adopt share. `where` is the action with its object, such as "load plugin
// PATH" or "adopt plugin NAME", and goes into either error. deleteMe is handed over along with the
// handle.
Result<std::unique_ptr<AttachedPlugin>>
PluginList::attach(const Tessary::Plugin::PluginDescriptor& descriptor, const std::string& name,
                   const std::string& where) {
    Result<std::uintptr_t> handle = makeObject(guard_, descriptor, name);
    if (!handle) {
        return fail(fmt::format("cannot {}: {}", where, handle.error()));
    }
    Result<std::unique_ptr<AttachedPlugin>> attached =
        AttachedPlugin::attach(*handle, descriptor.deleteMe, console_, game_, name);
    if (!attached) {
        return fail(fmt::format("cannot {}: {}", where, attached.error()));
    }
    return attached;
}

// Takes in a plugin that has no library file. Its path stays empty, and that is what marks it
// later: reload refuses it, from() passes over it and the listing calls it built in. Without a
// class name it is called "plugin", so a second nameless one is refused as a duplicate.
Status PluginList::adopt(const Tessary::Plugin::PluginDescriptor& descriptor) {
    const std::string name =
        descriptor.className != nullptr ? escapeControls(descriptor.className) : "plugin";
    if (find(name) != nullptr) {
        return fail(
            fmt::format("cannot adopt plugin {}: a plugin of that name is loaded already", name));
    }
    Result<std::unique_ptr<AttachedPlugin>> attached =
        attach(descriptor, name, "adopt plugin " + name);
    if (!attached) {
        return fail(attached.error());
    }
    std::unique_ptr<LoadedPlugin> plugin(new LoadedPlugin());
    plugin->name_ = name;
    plugin->describe(descriptor);
    plugin->attached_ = std::move(attached).value();
    insert(plugins_.size(), std::move(plugin));
    return {};
}

// Builds the whole set anew in list order instead of patching the old one. The pages carry plain
// window pointers, so this has to run after a plugin leaves the list and before its object is
// released. Plugins without a settings window give no page.
void PluginList::showPages() {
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

// The index must be a valid place in the list; it is not checked here.
void PluginList::unloadAt(std::size_t index) {
    // Out of the list first: what runs while it unloads sees the others only.
    std::unique_ptr<LoadedPlugin> plugin = std::move(plugins_[index]);
    plugins_.erase(plugins_.begin() + static_cast<std::ptrdiff_t>(index));
    // The screen lets go of this plugin's window while the window still exists.
    showPages();
    // A library that stays mapped (C++ "unique" symbols keep it) would keep
    // its old code and statics into the next load: the plugin's developer
    // hears of it.
    if (!plugin->unload()) {
        // The local pointer still owns the entry, so its name and path can be read after the
        // unload. A built-in plugin never gets here, as its unload() returns true.
        console_.log(fmt::format("plugin {}: {} stays in memory after unloading; a reload would "
                                 "keep its old code and state",
                                 plugin->name(), utf8(plugin->path())));
    }
}

bool PluginList::unload(std::string_view name) {
    for (std::size_t i = 0; i < plugins_.size(); ++i) {
        if (plugins_[i]->name() == name) {
            unloadAt(i);
            return true;
        }
    }
    return false;
}

// Goes from the last plugin to the first. The size is read anew each round, so the loop stays
// right if an unload changes the list.
void PluginList::unloadAll() {
    while (!plugins_.empty()) {
        unloadAt(plugins_.size() - 1);
    }
}

Status PluginList::reload(std::string_view name) {
    for (std::size_t i = 0; i < plugins_.size(); ++i) {
        if (plugins_[i]->name() != name) {
            continue;
        }
        if (plugins_[i]->path().empty()) {
            return fail(fmt::format("plugin {} is built into this program: it has no library to "
                                    "load again",
                                    name));
        }
        // A copy, because unloadAt destroys the entry that holds the path.
        const std::filesystem::path path = plugins_[i]->path();
        // The old plugin has to go first: open() refuses a name that is still in the list. If
        // opening then fails, the plugin stays unloaded and the error is returned.
        unloadAt(i);
        Result<std::unique_ptr<LoadedPlugin>> plugin = open(path);
        if (!plugin) {
            return fail(plugin.error());
        }
        // Back in its old place: the second of three leaves two behind, and inserting at 1 puts it
        // between them again.
        insert(i, std::move(plugin).value());
        return {};
    }
    return fail(fmt::format("no plugin named \"{}\" is loaded", name));
}

// Names are unique, as open and adopt both ask here before they add one. The list keeps ownership,
// so the pointer is good only until that plugin unloads.
LoadedPlugin* PluginList::find(std::string_view name) const noexcept {
    for (const auto& plugin : plugins_) {
        if (plugin->name() == name) {
            return plugin.get();
        }
    }
    return nullptr;
}

LoadedPlugin* PluginList::from(const std::filesystem::path& library) const noexcept {
    for (const auto& plugin : plugins_) {
        // With an error code, a file that no longer exists gives "not equivalent" instead of an
        // exception. The comparison finds the same file under another spelling, such as a relative
        // path or a symbolic link.
        std::error_code unknown;
        if (!plugin->path().empty() &&
            (plugin->path() == library ||
             std::filesystem::equivalent(plugin->path(), library, unknown))) {
            return plugin.get();
        }
    }
    return nullptr;
}

// The stored function refers to both this list and `commands`, so both must outlive its last run.
void PluginList::addCommands(Commands& commands) {
    commands.add(
        {.name = "plugin",
         .usage = "plugin load PATH|unload [NAME]|reload [NAME]|list",
         .help = "loads, unloads or reloads a plugin library, or lists the plugins loaded",
         .arguments = {1, 2},
         .run = [this, &commands](const Words& words) { return command(words, commands); }});
}

Status PluginList::command(const Words& words, const Commands& commands) {
    const Command& plugin = *commands.find("plugin");
    const std::string& action = words[1];
    if (action == "list") {
        if (words.size() != 2) {
            return plugin.usageError();
        }
        if (plugins_.empty()) {
            console_.log("no plugin is loaded");
        }
        // The descriptor's texts as they are shown: a control character in
        // them never reaches the trace or a terminal.
        const auto shown = [](const std::string& text) {
            return escapeControls(text) == text ? nameWord(text) : quoteShown(text);
        };
        for (const auto& loaded : plugins_) {
            console_.log(fmt::format("plugin {} {} version {} ({})", loaded->name(),
                                     quoteShown(loaded->displayName()), shown(loaded->version()),
                                     loaded->path().empty() ? "built into this program"
                                                            : utf8(loaded->path())));
        }
        return {};
    }
    if (action != "load" && action != "unload" && action != "reload") {
        return plugin.usageError();
    }
    // A plugin's code may be on the stack: its library stays until the call
    // into it is over.
    if (guard_.inCall()) {
        guard_.contractFault(fmt::format("ran the console line \"plugin {}\"", action),
                             "the host loads and unloads no plugin inside a call into one");
        return fail(fmt::format("plugin {}: not while the host is calling a plugin", action));
    }
    if (action == "load") {
        if (words.size() != 3) {
            return plugin.usageError();
        }
        std::filesystem::path library = pathFromUtf8(words[2]);
        if (words[2].find('/') == std::string::npos) {
            library = std::filesystem::path(".") / library; // a file here, never a search
        }
        return load(library);
    }
    if (plugins_.empty()) {
        return fail(fmt::format("plugin {}: no plugin is loaded", action));
    }
    const auto loadedNames = [this] {
        std::string names;
        for (const auto& loaded : plugins_) {
            names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", loaded->name());
        }
        return names;
    };
    std::string name;
    if (words.size() == 3) {
        name = words[2];
        if (find(name) == nullptr) {
            return fail(fmt::format("plugin {}: no plugin named \"{}\" is loaded ({} {})", action,
                                    name, loadedNames(), plugins_.size() == 1 ? "is" : "are"));
        }
    } else if (plugins_.size() == 1) {
        name = plugins_.front()->name();
    } else {
        return fail(fmt::format("plugin {}: {} are loaded; name one", action, loadedNames()));
    }
    if (action == "unload") {
        unload(name);
        return {};
    }
    return reload(name);
}

} // namespace Tessary::Host
