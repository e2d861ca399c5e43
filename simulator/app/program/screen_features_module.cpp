// This build's screen features, in a module of their own (beside this
// library) loaded at their first use: a script that makes no picture, the
// console, --check-plugin and --version start without the graphics and
// window libraries. A `screenshot` or `frames` line loads it then.
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "program_module.h"
#include "screen_features.h"
#include "session.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/utf8_path.h"

namespace Tessary::Host {

namespace {

namespace fs = std::filesystem;

class ModuleFeatures;

// Pictures asked for by a console line only: the module is loaded by the
// first `screenshot` or `frames`.
class LaterPictures : public ScreenPictures {
public:
    LaterPictures(ModuleFeatures& features, Session& session)
        : features_(features), session_(session) {}

    Status command(const std::vector<std::string>& words) override;
    Status finish() override { return started_ ? started_->finish() : Status(); }

private:
    ModuleFeatures& features_;
    Session& session_;
    std::unique_ptr<ScreenPictures> started_;
};

class ModuleFeatures : public ScreenFeatures {
public:
    bool has(ScreenNeed) const noexcept override { return true; }

    Result<std::unique_ptr<ScreenPictures>> startPictures(Session& session) override {
        const Options& options = session.options();
        if (!options.frames && !options.animation && !options.sheet) {
            return std::unique_ptr<ScreenPictures>(std::make_unique<LaterPictures>(*this, session));
        }
        Result<ScreenFeatures*> features = module();
        if (!features) {
            return fail("no pictures: " + features.error());
        }
        return (*features)->startPictures(session);
    }

    Result<std::unique_ptr<LibraryWatch>>
    watch(const std::vector<std::filesystem::path>& libraries) override {
        Result<ScreenFeatures*> features = module();
        if (!features) {
            return fail("cannot watch the plugins' files: " + features.error());
        }
        return (*features)->watch(libraries);
    }

    int runWindow(Session& session) override {
        Result<ScreenFeatures*> features = module();
        if (!features) {
            return session.end(kExitFailed, "no window: " + features.error());
        }
        return (*features)->runWindow(session);
    }

    int runBench(Session& session) override {
        Result<ScreenFeatures*> features = module();
        if (!features) {
            return session.end(kExitFailed, "no pictures: " + features.error());
        }
        return (*features)->runBench(session);
    }

    // The module's features, loaded on the first call.
    Result<ScreenFeatures*> module() {
        if (features_) {
            return features_.get();
        }
        Result<void*> entry =
            programModuleEntry("libtessary-sim-screen.so", "tessarySimScreenFeatures");
        if (!entry) {
            return fail(entry.error());
        }
        features_.reset(reinterpret_cast<ScreenFeaturesEntry>(*entry)());
        return features_.get();
    }

private:
    std::unique_ptr<ScreenFeatures> features_;
};

Status LaterPictures::command(const std::vector<std::string>& words) {
    if (!started_) {
        Result<ScreenFeatures*> features = features_.module();
        if (!features) {
            return fail(fmt::format("{}: no pictures: {}", words[0], features.error()));
        }
        Result<std::unique_ptr<ScreenPictures>> started = (*features)->startPictures(session_);
        if (!started) {
            return fail(fmt::format("{}: {}", words[0], started.error()));
        }
        started_ = std::move(started).value();
    }
    return started_->command(words);
}

} // namespace

std::unique_ptr<ScreenFeatures> ScreenFeatures::make() {
    return std::make_unique<ModuleFeatures>();
}

} // namespace Tessary::Host
