// The names of frame files: what --frames and `frames` write, what
// --expect-frames compares and stores.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Tessary::Host {

// How the help texts spell a frame's file and the picture of where it differs.
inline constexpr std::string_view kFrameFilePattern = "frame-NNNNN.png";
inline constexpr std::string_view kFrameDiffPattern = "frame-NNNNN.diff.png";

// The file of frame `frame`: "frame-00042.png".
std::string frameFileName(int frame);
// The frame a file's name is of; none for a name that is not a frame's
// (a diff picture's included).
std::optional<int> frameNumberOf(std::string_view fileName);
// The picture of where a frame differs, beside it: "frame-00042.diff.png".
std::filesystem::path frameDiffFileOf(const std::filesystem::path& frame);

} // namespace Tessary::Host
