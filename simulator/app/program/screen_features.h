// What a build offers beyond the console and scripts: pictures of the screen
// (screenshots, every frame, contact sheets, animations), a window, watching
// plugin libraries for rebuilds, and the frame benchmark. The Linux build has
// them all; a build without them has the "none" version, whose picture
// commands say so.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tessary_sim/result.h"

namespace Tessary::Host {

class Session;
class Simulator;

// Plugin libraries' files, watched for a rebuild that replaces one.
class LibraryWatch {
public:
    virtual ~LibraryWatch() = default;
    // Readable when changes wait; for a poll beside other input.
    virtual int descriptor() const noexcept = 0;
    // The libraries whose files were replaced since the last call, each once.
    virtual std::vector<std::filesystem::path> changed() = 0;
};

// The pictures of one run, made while it lasts: gone before its host.
class ScreenPictures {
public:
    virtual ~ScreenPictures() = default;
    // Runs a `screenshot FILE` or a `frames DIR|off` line.
    virtual Status command(const std::vector<std::string>& words) = 0;
    // Writes the animation and the contact sheet asked for.
    virtual Status finish() = 0;
};

// What of the screen features an option needs.
enum class ScreenNeed { None, Pictures, Animation, Window, Watch };

class ScreenFeatures {
public:
    // This build's features.
    static std::unique_ptr<ScreenFeatures> make();
    virtual ~ScreenFeatures() = default;

    // Whether this build has the feature; without, the options that ask for
    // it are refused.
    virtual bool has(ScreenNeed need) const noexcept = 0;

    // Starts the frames, the contact sheet and the animation the options ask
    // for; `screenshot` and `frames` lines are run through what it returns.
    virtual Result<std::unique_ptr<ScreenPictures>> startPictures(Session& session) = 0;

    // Watches the plugins' libraries.
    virtual Result<std::unique_ptr<LibraryWatch>>
    watch(const std::vector<std::filesystem::path>& libraries) = 0;

    // Runs the window until it is closed or `quit`; the exit status.
    virtual int runWindow(Session& session) = 0;
    // Renders frames as fast as it can and prints the rates; the exit status.
    virtual int runBench(Session& session) = 0;
};

} // namespace Tessary::Host

// The screen module's entry (tessarySimScreenFeatures), which makes its
// features.
extern "C" {
using ScreenFeaturesEntry = Tessary::Host::ScreenFeatures* (*)();
}
