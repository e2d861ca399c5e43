// What a plugin shows of itself, found before the tests run, each look in a
// child of its own: its name and variables (`plugin list`, `help`), its
// page's labels (`labels`) and the popups its items open when clicked.
#pragma once

#include <string>
#include <vector>

#include "child_runs.h"
#include "plugin_facts.h"

namespace Tessary::Host {

struct Discovery {
    PluginFacts facts;
    std::string notLoaded; // why the plugin could not be looked at; empty when it could
};
// How deep the page's views are explored (clicks from the page as it opens)
// and how many are kept, at a strictness.
struct ViewLimits {
    std::size_t depth;
    std::size_t views;
};
ViewLimits viewLimits(int strictness);

// The facts the plugin showed, as far as it could be looked at (it may not
// load on its own, or fail when asked); its page's views as deep and as many
// as the strictness allows.
Discovery discoverPlugin(ChildRuns& children, int strictness);

// The labels of each `labels` line's answer in a trace, in order.
std::vector<std::vector<std::string>> labelBlocks(const std::string& trace);

} // namespace Tessary::Host
