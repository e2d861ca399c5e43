// --check-plugin LIBRARY: a plugin library checked against the host's
// contract, and the findings printed.
#pragma once

#include <filesystem>

namespace Tessary::Host {

// Prints the library's descriptor and what it breaks of the contract; the
// exit status is 0 only for a library that keeps it.
int runPluginCheck(const std::filesystem::path& library);

} // namespace Tessary::Host
