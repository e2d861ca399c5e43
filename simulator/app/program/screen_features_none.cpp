// A build without screen features: no pictures, window, watches or frame
// benchmark. The picture commands say so, and the options that ask for the
// rest are refused.
#include <fmt/format.h>

#include "screen_features.h"
#include "session.h"
#include "tessary_sim/exit_status.h"

namespace Tessary::Host {

namespace {

class NoPictures : public ScreenPictures {
public:
    Status command(const std::vector<std::string>& words) override {
        return fail(
            fmt::format("{}: this build has no pictures (they are the Linux build's)", words[0]));
    }
    Status finish() override { return {}; }
};

class NoFeatures : public ScreenFeatures {
public:
    bool has(ScreenNeed) const noexcept override { return false; }

    Result<std::unique_ptr<ScreenPictures>> startPictures(Session&) override {
        return std::unique_ptr<ScreenPictures>(std::make_unique<NoPictures>());
    }

    Result<std::unique_ptr<LibraryWatch>>
    watch(const std::vector<std::filesystem::path>&) override {
        return fail("this build cannot watch files");
    }

    // The options that lead here are refused before the run starts.
    int runWindow(Session&) override { return kExitUsage; }
    int runBench(Session&) override { return kExitUsage; }
};

} // namespace

std::unique_ptr<ScreenFeatures> ScreenFeatures::make() {
    return std::make_unique<NoFeatures>();
}

} // namespace Tessary::Host
