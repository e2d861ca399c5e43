// Paths and UTF-8 text. Inside the host every path is UTF-8 text; a path made
// from text, or text made from a path, goes through these, so that a folder
// named "Données" reaches the system whole on Windows too, where a plain
// conversion would take the text for the system's 8-bit code page.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Tessary::Host {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace Tessary::Host
