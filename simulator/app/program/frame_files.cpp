// The names of frame files.
#include "frame_files.h"

#include <charconv>

#include <fmt/format.h>

namespace Tessary::Host {

namespace {

// Builds frame file names from numbers and reads the numbers back, with the prefix and suffix
// shared by both directions.
constexpr std::string_view kPrefix = "frame-";
constexpr std::string_view kSuffix = ".png";

} // namespace

std::string frameFileName(int frame) {
    // Five digits at least: 42 gives 00042, 123456 keeps its six.
    return fmt::format("{}{:05d}{}", kPrefix, frame, kSuffix);
}

std::optional<int> frameNumberOf(std::string_view fileName) {
    // The size test leaves at least one character between the two, which digits.front() relies on.
    if (fileName.size() <= kPrefix.size() + kSuffix.size() || !fileName.starts_with(kPrefix) ||
        !fileName.ends_with(kSuffix)) {
        return std::nullopt;
    }
    const std::string_view digits =
        fileName.substr(kPrefix.size(), fileName.size() - kPrefix.size() - kSuffix.size());
    int frame = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), frame);
    // All of it must be number: for frame-00042.diff.png parsing stops at the dot, so the name is
    // refused.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.front() == '-' ||
        digits.front() == '+') {
        return std::nullopt;
    }
    return frame;
}

std::filesystem::path frameDiffFileOf(const std::filesystem::path& frame) {
    std::filesystem::path picture = frame;
    picture.replace_extension(".diff.png");
    return picture;
}

} // namespace Tessary::Host
