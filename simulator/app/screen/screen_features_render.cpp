// This build's screen features: pictures drawn by the program's own
// renderer, the frame benchmark, a GLFW window and watches of the plugins'
// files (a module of its own on Linux; built into the program on Windows).
#include <iostream>
#include <optional>

#include <fmt/format.h>
#include <imgui.h>

#include "bench_mode.h"
#include "expected_frames.h"
#include "pictures.h"
#include "plugin_watch.h"
#include "screen_features.h"
#include "session.h"
#include "software_renderer.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/files.h"
#include "tessary_sim/platform.h"
#include "tessary_sim/screen.h"
#include "tessary_sim/utf8_path.h"
#include "window_mode.h"
#if !defined(_WIN32)
#include "program_module.h"
#endif

namespace Tessary::Host {

namespace {

// The headless renderer of a host's screen, made on first use; it draws the
// screen's Dear ImGui context, so it goes before the host does.
class Renderer {
public:
    explicit Renderer(Simulator& host) : host_(host) {}
    ~Renderer() {
        if (renderer_) {
            ImGui::SetCurrentContext(host_.screen().context());
            renderer_.reset();
        }
    }
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    Result<Render::SoftwareRenderer*> get() {
        if (!renderer_) {
            ImGui::SetCurrentContext(host_.screen().context());
            auto made = Render::SoftwareRenderer::create();
            if (!made) {
                return fail(made.error());
            }
            renderer_ = std::move(made).value();
            host_.screen().setTextureLoader(
                [this](const std::filesystem::path& file) { return renderer_->loadTexture(file); });
        }
        return renderer_.get();
    }

private:
    Simulator& host_;
    std::unique_ptr<Render::SoftwareRenderer> renderer_;
};

// Screenshots, frames, the contact sheet and the animation of one run.
class RenderedPictures : public ScreenPictures {
public:
    explicit RenderedPictures(Session& session)
        : session_(session), renderer_(session.host()),
          pictures_(session.host(), [this]() -> Result<Render::Image> {
              Result<Render::SoftwareRenderer*> renderer = renderer_.get();
              if (!renderer) {
                  return fail(renderer.error());
              }
              return (*renderer)->render(session_.host().screen().drawData());
          }) {
        pictures_.showProgress(Platform::isTerminal(2));
    }

    Status start() {
        const Options& options = session_.options();
        if (options.animation || options.frames) {
            // Made now: a run that cannot make pictures says so before it starts.
            if (Result<Render::SoftwareRenderer*> ready = renderer_.get(); !ready) {
                return fail("no pictures: " + ready.error());
            }
        }
        if (options.animation) {
            pictures_.startAnimation(*options.animation);
        }
        if (options.frames) {
            if (Status started = pictures_.startFrames(*options.frames); !started) {
                return started;
            }
            if (options.sheet) {
                pictures_.keepForSheet(options.sheetColumns.value_or(4), 4);
            }
        }
        return {};
    }

    Status command(const std::vector<std::string>& words) override {
        // The expected frames are an input of the run: a line may not write
        // pictures among them, which would then be compared with themselves.
        const std::optional<std::filesystem::path>& expected = session_.options().expectFrames;
        if (expected && words[1] != "off") {
            const std::filesystem::path target = pathFromUtf8(words[1]);
            const std::filesystem::path folder =
                words[0] == "frames" ? target : target.parent_path();
            if (sameFile(folder.empty() ? std::filesystem::path(".") : folder, *expected)) {
                return fail(fmt::format("{}: {} is the folder of the expected frames "
                                        "(--expect-frames), not one to write into",
                                        words[0], words[1]));
            }
        }
        return pictures_.command(words);
    }

    Status finish() override {
        const Options& options = session_.options();
        Status status = pictures_.finishAnimation();
        if (options.sheet) {
            if (Status written = pictures_.writeSheet(*options.sheet); !written) {
                status = written;
            }
        }
        // A strict run whose plugin faulted fails as such: its frames are
        // neither compared nor stored as the expected ones.
        const bool faulted = options.strict && session_.host().guard().faults() > 0;
        if (status && options.expectFrames && !faulted) {
            status = options.expectUpdate
                         ? storeFrames(*options.expectFrames, pictures_.written())
                         : checkFrames({*options.expectFrames, options.frameTolerance.value_or(0)},
                                       pictures_.written());
        }
        return status;
    }

private:
    Session& session_;
    Renderer renderer_;
    Render::Pictures pictures_;
};

class RenderFeatures : public ScreenFeatures {
public:
    bool has(ScreenNeed) const noexcept override { return true; }

    Result<std::unique_ptr<ScreenPictures>> startPictures(Session& session) override {
        auto pictures = std::make_unique<RenderedPictures>(session);
        if (Status started = pictures->start(); !started) {
            return fail(started.error());
        }
        return std::unique_ptr<ScreenPictures>(std::move(pictures));
    }

    Result<std::unique_ptr<LibraryWatch>>
    watch(const std::vector<std::filesystem::path>& libraries) override {
        auto started = PluginWatch::start(libraries);
        if (!started) {
            return fail(started.error());
        }
        return std::unique_ptr<LibraryWatch>(std::move(started).value());
    }

    int runWindow(Session& session) override { return Tessary::Host::runWindow(session, *this); }

    int runBench(Session& session) override {
        Renderer renderer(session.host());
        Result<Render::SoftwareRenderer*> ready = renderer.get();
        if (!ready) {
            return session.end(kExitFailed, "no pictures: " + ready.error());
        }
        return runFrameBench(session, **ready);
    }
};

} // namespace

} // namespace Tessary::Host

#if defined(_WIN32)
// Built into the program: its features.
std::unique_ptr<Tessary::Host::ScreenFeatures> Tessary::Host::ScreenFeatures::make() {
    return std::make_unique<RenderFeatures>();
}
#else
// The screen module's one entry: its features, for the program that loaded it.
TESSARY_SIM_MODULE_ENTRY Tessary::Host::ScreenFeatures* tessarySimScreenFeatures() {
    return new Tessary::Host::RenderFeatures();
}
#endif
