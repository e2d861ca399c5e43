// --check-plugin LIBRARY: a plugin library checked against the host's
// contract, and the findings printed.
#pragma once

#include <filesystem>
#include <optional>

namespace Tessary::Host {

// Prints the library's descriptor and what it breaks of the contract; the
// exit status is 0 only for a library that keeps it.
// `callbackTimeout`: how long the library's loading, getPlugin or deleteMe
// may run before the check ends as hung (status 124); none: ten seconds.
int runPluginCheck(const std::filesystem::path& library,
                   std::optional<double> callbackTimeout = std::nullopt);

} // namespace Tessary::Host
