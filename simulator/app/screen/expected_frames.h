// The frames of a run checked against a folder of expected frames, or stored
// there as the expected ones.
#pragma once

#include <filesystem>
#include <vector>

#include "tessary_sim/result.h"

namespace Tessary::Host {

struct ExpectedFrames {
    std::filesystem::path folder;
    int tolerance = 0; // how far a channel may stray
};

// Compares each frame written (frame-NNNNN.png) with the frame of its name in
// the folder. Each that differs gets a picture of where beside it
// (frame-NNNNN.diff.png) and a line on standard error, as does an expected
// frame this run did not write; fails with a count when any differs.
Status checkFrames(const ExpectedFrames& expected,
                   const std::vector<std::filesystem::path>& written);

// Makes the folder hold this run's frames: each copied there whole, and the
// expected frames this run did not write removed.
Status storeFrames(const std::filesystem::path& folder,
                   const std::vector<std::filesystem::path>& written);

} // namespace Tessary::Host
