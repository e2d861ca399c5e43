// Where the program's own files are: the plugin it was built or installed
// with and the host's data folder, beside the program in a build tree or
// where `cmake --install` puts them.
#pragma once

#include <filesystem>

namespace Tessary::Host {

struct Layout {
    std::filesystem::path plugin;
    std::filesystem::path data;
    bool installed = false;
};

// The layout around the program's folder `folder`; none when it is unknown.
Layout findLayout(const std::filesystem::path& folder);

// The plugin the program was built or installed with: Skyvane's library
// beside the program, or in its private library folder.
std::filesystem::path bundledPlugin();

} // namespace Tessary::Host
