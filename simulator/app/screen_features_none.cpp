// A build without screen features: no pictures, window, watches or frame
// benchmark. The picture commands say so, and the options that ask for the
// rest are refused.
#include <fmt/format.h>

#include "exit_status.h"
#include "screen_features.h"
#include "session.h"

namespace Tessary::Host {

namespace {

class NoPictures : public ScreenPictures {
public:
    Status finish() override { return {}; }
};

class NoFeatures : public ScreenFeatures {
public:
    bool available() const noexcept override { return false; }

    Result<std::unique_ptr<ScreenPictures>> startPictures(Session& session) override {
        Commands& commands = session.host().commands();
        commands.add({.name = "screenshot",
                      .usage = "screenshot FILE",
                      .help = "writes pictures of the screen (not in this build)",
                      .arguments = {1, 1},
                      .takesFile = true,
                      .run = [](const Words&) { return refused("screenshot"); }});
        commands.add({.name = "frames",
                      .usage = "frames DIR|off",
                      .help = "writes pictures of the screen (not in this build)",
                      .arguments = {1, 1},
                      .takesFile = true,
                      .run = [](const Words&) { return refused("frames"); }});
        return std::unique_ptr<ScreenPictures>(std::make_unique<NoPictures>());
    }

    Result<std::unique_ptr<LibraryWatch>>
    watch(const std::vector<std::filesystem::path>&) override {
        return fail("this build cannot watch files");
    }

    // The options that lead here are refused before the run starts.
    int runWindow(Session&) override { return kExitUsage; }
    int runBench(Session&) override { return kExitUsage; }

private:
    static Status refused(const char* command) {
        return fail(
            fmt::format("{}: this build has no pictures (they are the Linux build's)", command));
    }
};

} // namespace

std::unique_ptr<ScreenFeatures> ScreenFeatures::make() {
    return std::make_unique<NoFeatures>();
}

} // namespace Tessary::Host
