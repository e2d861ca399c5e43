// A plugin library checked against the contract, without a session: opened
// as the host opens it, its object made and released, nothing else run.
#include "check_plugin.h"

#include <iostream>

#include <fmt/format.h>

#include "stop_signals.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/files.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/plugin_contract.h"
#include "tessary_sim/plugin_guard.h"
#include "tessary_sim/plugin_library.h"
#include "tessary_sim/plugin_list.h"
#include "tessary_sim/text_format.h"
#include "tessary_sim/trace.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

constexpr std::size_t kNamesShown = 20;

// A field of the descriptor as the report shows it: quoted, its control
// characters escaped.
std::string text(const char* field) {
    return field != nullptr ? quoteShown(field) : std::string("(none)");
}

// "  ImGui::Begin(...)" lines, the first few, and how many more.
void listNames(const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
        std::cout << "    " << demangle(names[i]) << "\n";
    }
    if (names.size() > kNamesShown) {
        std::cout << fmt::format("    ... and {} more\n", names.size() - kNamesShown);
    }
}

// Makes the plugin's object as a load does, under the guard, and releases it
// at once: an object that does not begin with the plugin base class is said.
// A plugin that crashes in getPlugin or deleteMe is named as in any run.
Status checkObject(PluginGuard& guard, const PluginLibrary& plugin) {
    std::cout.flush(); // what was found so far stays, whatever the plugin does
    const Result<std::uintptr_t> handle =
        PluginList::makeObject(guard, plugin.descriptor(), plugin.name());
    if (!handle) {
        return fail(handle.error());
    }
    if (Status released =
            guard.lifecycle(0, Callback::DeleteMe, [&] { plugin.descriptor().deleteMe(); });
        !released) {
        return fail(fmt::format("deleteMe threw: {}", released.error()));
    }
    return {};
}

// The largest library checked: far beyond any plugin.
constexpr std::uintmax_t kLargestLibrary = std::uintmax_t{1} << 30U;

// The user's file read whole: it may be rewritten while it is checked, which
// a mapping would not survive.
Result<LibrarySymbols> readSymbolsOf(const std::filesystem::path& library) {
    Result<std::string> bytes = readFileWhole(library, kLargestLibrary);
    if (!bytes) {
        return fail(bytes.error());
    }
    return readLibrarySymbols(std::string_view(*bytes));
}

} // namespace

int runPluginCheck(const std::filesystem::path& library, std::optional<double> callbackTimeout) {
    const Result<LibrarySymbols> symbols = readSymbolsOf(library);
    if (!symbols) {
        std::cerr << fmt::format("tessary-sim: not a plugin: {} ({})\n", utf8(library),
                                 symbols.error());
        return kExitFailed;
    }
    // The library's constructors, getPlugin and deleteMe are the plugin's
    // code: a crash in any is named as in a run, with what was written kept.
    Trace trace;
    PluginGuard guard(trace);
    guard.watchCrashes([] { Platform::flushStandardOutputNow(); });
    // A library whose constructors or getPlugin never return ends the check
    // as hung, as a run ends: a build's check must not wait for ever.
    constexpr double kDefaultTimeout = 10;
    guard.watchHangs(callbackTimeout.value_or(kDefaultTimeout), &stopSignal);
    const Result<std::unique_ptr<PluginLibrary>> opened =
        PluginLibrary::open(library, PluginLibrary::Contract::Reported);
    if (!opened) {
        std::cerr << "tessary-sim: " << opened.error() << "\n";
        return kExitFailed;
    }
    const PluginLibrary& plugin = **opened;
    const Tessary::Plugin::PluginDescriptor& descriptor = plugin.descriptor();
    std::cout << "plugin library " << utf8(library) << "\n"
              << fmt::format("  interface revision {}\n", descriptor.interfaceRevision)
              << "  class name " << text(descriptor.className) << "\n"
              << "  display name " << text(descriptor.pluginName) << "\n"
              << "  version " << text(descriptor.version) << "\n"
              << fmt::format("  type {}{}\n", descriptor.pluginType,
                             descriptor.pluginType == Tessary::Plugin::kPluginTypeFreeplay
                                 ? " (freeplay)"
                                 : "")
              << "  declared in " << text(descriptor.sourceFile) << "\n";

    const ContractFindings& findings = plugin.findings();
    bool kept = true;
    if (findings.extraExports.empty()) {
        std::cout << "shows the host: the contract only\n";
    } else {
        std::cout << "shows the host " << findings.describeExtraExports() << "\n";
        listNames(findings.extraExports);
        if (const std::string imgui = findings.describeShownDearImGui(); !imgui.empty()) {
            std::cout << "shows the host " << imgui
                      << ": its Dear ImGui calls would reach the host's copy\n";
        }
        kept = false;
    }
    if (findings.takenFromHost.empty() && findings.unresolved.empty()) {
        std::cout << "takes from the host: its SDK's classes only\n";
    }
    if (!findings.takenFromHost.empty()) {
        std::cout << "takes from the host " << findings.describeTaken() << "\n";
        listNames(findings.takenFromHost);
        kept = false;
    }
    if (!findings.unresolved.empty()) {
        std::cout << "needs " << findings.describeUnresolved() << "\n";
        listNames(findings.unresolved);
        kept = false;
    }
    if (!findings.descriptor.empty()) {
        for (const std::string& fault : findings.descriptor) {
            std::cout << "descriptor: " << fault << "\n";
        }
        // Its factory is not called: the host would not call it either.
        std::cout << "plugin object: not made (the descriptor is refused)\n";
        kept = false;
    } else if (Status object = checkObject(guard, plugin); object) {
        std::cout << "plugin object: begins with the plugin base class\n";
    } else {
        std::cout << "plugin object: " << object.error() << "\n";
        kept = false;
    }
    std::cout << (kept ? "the library keeps the contract\n" : "the library breaks the contract\n");
    return kept ? kExitOk : kExitFailed;
}

} // namespace Tessary::Host
