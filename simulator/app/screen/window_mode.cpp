// A real window with GLFW and Dear ImGui's OpenGL3 renderer.
#define GL_GLEXT_PROTOTYPES 1
#include "window_mode.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include "car_driver.h"
#include "console_session.h"
#include "driver_libraries.h"
#include "image.h"
#include "outputs.h"
#include "pictures.h"
#include "screen_features.h"
#include "session.h"
#include "software_renderer.h"
#include "stop_signals.h"
#include "tessary_sim/commands.h"
#include "tessary_sim/exit_status.h"
#include "tessary_sim/help.h"
#include "tessary_sim/screen.h"
#include "tessary_sim/simulator.h"
#include "tessary_sim/trace.h"
#include "tessary_sim/utf8_path.h"
#include "window_view.h"

namespace Tessary::Host {

namespace {

// GLFW with an OpenGL 3.3 context, the window made and shown; none after
// the reason is said.
GLFWwindow* openWindow(int width, int height) {
    if (glfwInit() != GLFW_TRUE) {
        std::cerr << "tessary-sim: cannot open a window (no display?)\n";
        return nullptr;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    GLFWwindow* window = glfwCreateWindow(width, height, "Tessary host", nullptr, nullptr);
    if (window == nullptr) {
        std::cerr << "tessary-sim: cannot open a window with OpenGL 3.3\n";
        glfwTerminate();
        return nullptr;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    return window;
}

// The window's run: the host's screen shown in it, its keys driving the car,
// its console taking lines, until it is closed.
class WindowRun {
public:
    WindowRun(Session& session, ScreenFeatures& features, GLFWwindow* glfwWindow)
        : session_(session), host_(session.host()), features_(features), glfwWindow_(glfwWindow),
          window_(glfwWindow, host_),
          visibleAndEvents_(window_.visible, session.outputs().events() != nullptr
                                                 ? *session.outputs().events()
                                                 : window_.visible),
          // A screenshot is the picture of the frame the window shows, as
          // every picture is drawn: the same on any machine, whatever the
          // window's graphics driver makes of it.
          pictures_(host_, [this]() -> Result<Render::Image> {
              static_cast<void>(window_.show());
              ImGui::SetCurrentContext(host_.screen().context());
              return shots_.render(host_.screen().drawData());
          }) {
        session_.setPictures([this](const Words& words) { return pictures_.command(words); });
        // Installed before Dear ImGui's, which passes each key on to it.
        glfwSetWindowUserPointer(glfwWindow_, &presses_);
        glfwSetKeyCallback(glfwWindow_, onKey);
        ImGui::SetCurrentContext(host_.screen().context());
        ImGui_ImplGlfw_InitForOpenGL(glfwWindow_, true);
        ImGui_ImplOpenGL3_Init("#version 330");
        window_.record = session.record();
        window_.profiler = session.profiler();
        host_.setSink(session.outputs().events() != nullptr
                          ? static_cast<EventSink*>(&visibleAndEvents_)
                          : &window_.visible);
        host_.screen().setPlatform(&window_);
        host_.frames().addListener(window_);
    }

    ~WindowRun() {
        session_.setPictures({});
        host_.frames().removeListener(window_);
        host_.screen().setPlatform(nullptr);
        // The window's log goes on to the end: the plugins' unloading too.
        host_.setSink(&session_.outputs().consoleSink());
        ImGui::SetCurrentContext(host_.screen().context());
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
    }

    WindowRun(const WindowRun&) = delete;
    WindowRun& operator=(const WindowRun&) = delete;

    // The exit status: a script that failed (the window stays open to look at
    // what it did) or a stop signal.
    int run() {
        fitCanvas();
        const auto setUp = [this](const char* line) {
            if (Status ran = host_.run(line); !ran) {
                window_.log.line("error: " + ran.error());
            }
        };
        setUp("game on");
        if (host_.game().carCount() == 0) {
            setUp("cars 1");
        }
        int status = runScript();
        startWatch();
        // A `quit` in the script leaves at once, as a script's `quit` does.
        leave_ = host_.commands().quitRequested();
        while (!leave_ && !host_.commands().interrupted()) {
            frame();
        }
        if (host_.commands().interrupted()) {
            status = kExitSignalBase + stopSignal;
        }
        return status;
    }

private:
    int runScript() {
        const std::optional<std::string>& script = session_.options().run;
        if (!script) {
            return kExitOk;
        }
        auto file = Commands::openScript(pathFromUtf8(*script), *script);
        const std::filesystem::path folder = pathFromUtf8(*script).parent_path();
        const Status ran = file ? host_.runScript(**file, *script, folder.empty() ? "." : folder)
                                : Status(fail(file.error()));
        if (!ran) {
            std::cerr << "tessary-sim: " << ran.error() << "\n";
            return kExitScriptError;
        }
        return kExitOk;
    }

    void startWatch() {
        if (!session_.options().watch) {
            return;
        }
        std::vector<std::filesystem::path> libraries;
        for (const auto& plugin : host_.plugins().all()) {
            libraries.push_back(plugin->path());
        }
        auto watch = features_.watch(libraries);
        if (!watch) {
            window_.log.line(watch.error());
            return;
        }
        watch_ = std::move(watch).value();
        // Said once the watch holds each file as it is now: a change from
        // here on is seen.
        std::string names;
        for (const std::filesystem::path& library : libraries) {
            names += (names.empty() ? "" : ", ") + utf8(library);
        }
        host_.trace().log(fmt::format("watching {} for changes", names));
    }

    void fitCanvas() {
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(glfwWindow_, &width, &height);
        host_.frames().setCanvasSize(Vector2{width, height});
    }

    // What the keys pressed since the last frame do. Every press counts,
    // however short: the keys come from GLFW's events, not from the state of
    // the keys at this moment.
    void takeKeys() {
        const bool typing = ImGui::GetIO().WantCaptureKeyboard;
        for (const int key : presses_.keys) {
            if (key == GLFW_KEY_F1) {
                const bool open = !host_.screen().settingsOpen();
                if (Status ran = host_.run(open ? "settings open" : "settings close"); !ran) {
                    window_.log.line("error: " + ran.error());
                }
                window_.note(open ? "F1: settings open" : "F1: settings closed");
            } else if (typing) {
                continue;
            } else if (key == GLFW_KEY_ESCAPE) {
                leave_ = window_.session().mayLeave();
            } else if (key == GLFW_KEY_SPACE) {
                ++jumps_;
            }
        }
        presses_.keys.clear();
        if (glfwWindowShouldClose(glfwWindow_)) {
            leave_ = window_.session().mayLeave();
            glfwSetWindowShouldClose(glfwWindow_, GLFW_FALSE); // asked once
        }
    }

    // The first car as the jump key drives it.
    void driveCar() {
        Game& game = host_.game();
        if (Car* car = game.car(0)) {
            const Car before = *car;
            driver_.update(*car, game.time(), jumps_ > 0);
            if (before.jumped == 0 && car->jumped != 0) {
                window_.note("Space: the car jumps");
            } else if (jumps_ > 0 && before.hasFlip != 0 && car->hasFlip == 0) {
                window_.note("Space: the car uses its flip");
            } else if (before.jumped != 0 && car->jumped == 0) {
                window_.note("the car lands");
            }
        }
        jumps_ = jumps_ > 0 ? jumps_ - 1 : 0;
    }

    void frame() {
        glfwPollEvents();
        const double now = glfwGetTime();
        const auto dt = static_cast<float>(now - last_);
        last_ = now;
        fitCanvas();
        takeKeys();
        if (watch_) {
            for (const std::filesystem::path& library : watch_->changed()) {
                window_.session().reload(library);
            }
        }
        driveCar();
        SessionRecord* record = session_.record();
        if (record != nullptr) {
            record->beforeFrame();
        }
        window_.recordInput = true;
        const Status drawn = host_.frames().run(1, dt);
        window_.recordInput = false;
        if (!drawn) {
            window_.log.line("error: " + drawn.error());
        }
        if (record != nullptr) {
            record->frame(dt, !drawn);
        }
        while (!window_.queued.empty() && !leave_) {
            const std::string line = window_.queued.front();
            window_.queued.pop_front();
            window_.log.line("] " + line);
            if (const std::optional<int> ended = window_.session().run(line)) {
                leave_ = true;
            }
        }
    }

    Session& session_;
    Simulator& host_;
    ScreenFeatures& features_;
    GLFWwindow* glfwWindow_;
    KeyPresses presses_;
    Window window_;
    TeeSink visibleAndEvents_;
    Render::SoftwareRenderer shots_;
    Render::Pictures pictures_;
    std::unique_ptr<LibraryWatch> watch_;
    CarDriver driver_;
    int jumps_ = 0; // Space presses not yet given to the car, one a frame
    bool leave_ = false;
    double last_ = glfwGetTime();
};

} // namespace

int runWindow(Session& session, ScreenFeatures& features) {
    constexpr int kWidth = 1280;
    constexpr int kHeight = 720;
    const Render::DriverLibraries driver; // what was loaded before the driver started
    const std::size_t threadsBefore = Platform::threadCount();
    GLFWwindow* glfwWindow = openWindow(kWidth, kHeight);
    if (glfwWindow == nullptr) {
        return kExitFailed;
    }
    int status = kExitOk;
    {
        WindowRun run(session, features, glfwWindow);
        status = run.run();
    }
    glfwDestroyWindow(glfwWindow);
    status = session.end(status);
    // Terminating GLFW closes the display connection and with it the
    // driver's worker threads, which must not outlive the program's end.
    // What the driver loaded as it started and drew stays mapped; the
    // session's plugins were unloaded before.
    driver.keepNew();
    glfwTerminate();
    // The driver's threads end as the display goes, some a moment after:
    // they are waited for (a second at most), so that none runs on into
    // the program's end (where the leak checker stops every thread, and its
    // tracer faulted on one ending, on a machine under load).
    for (int wait = 0; wait < 200 && Platform::threadCount() > threadsBefore; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

} // namespace Tessary::Host
