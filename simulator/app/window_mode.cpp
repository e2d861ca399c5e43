// A real window with GLFW and Dear ImGui's OpenGL3 renderer.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iostream>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "console_session.h"
#include "exit_status.h"
#include "image.h"
#include "offscreen.h"
#include "outputs.h"
#include "pictures.h"
#include "screen_features.h"
#include "session.h"
#include "stop_signals.h"
#include "tessary_sim/car_driver.h"
#include "tessary_sim/commands.h"
#include "tessary_sim/help.h"
#include "tessary_sim/simulator.h"
#include "tessary_sim/trace.h"
#include "tessary_sim/utf8_path.h"
#include "window_mode.h"

namespace Tessary::Host {

namespace {

// Console lines shown in the console window, and written on standard output
// as the session's log; frame details are left out.
class ConsoleLog : public EventSink {
public:
    void line(std::string_view text) override {
        std::cout << text << '\n' << std::flush;
        lines.emplace_back(text);
        if (lines.size() > 500) {
            lines.pop_front();
        }
        scrollToEnd = true;
    }
    std::deque<std::string> lines;
    bool scrollToEnd = false;
};

// Key presses as GLFW reports them, in order: a press shorter than a frame
// is kept until the frame loop takes it.
struct KeyPresses {
    std::deque<int> keys;
};

void onKey(GLFWwindow* window, int key, int /*scancode*/, int action, int /*mods*/) {
    if (action == GLFW_PRESS) {
        static_cast<KeyPresses*>(glfwGetWindowUserPointer(window))->keys.push_back(key);
    }
}

// The longest common start of the candidates.
std::string commonStart(const std::vector<std::string>& candidates) {
    std::string start = candidates.front();
    for (const std::string& candidate : candidates) {
        std::size_t same = 0;
        while (same < start.size() && same < candidate.size() && start[same] == candidate[same]) {
            ++same;
        }
        start.resize(same);
    }
    return start;
}

// The window as the screen's platform and a listener of its frames: each
// frame is shown in the window, and its console window takes typed lines.
class Window : public ScreenPlatform, public FrameListener {
public:
    Window(GLFWwindow* window, Simulator& host)
        : window_(window), host_(host),
          session_(host, [this](const std::string& text) { log.line(text); }) {}

    void newFrame() override {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        if (record != nullptr && recordInput) {
            const ImGuiIO& io = ImGui::GetIO();
            record->input(io, !onOwnWindow(io.MousePos), !ownsKeyboard());
        }
    }
    void drawWindows() override;
    bool wantsScreen() const override { return true; }
    void afterFrame(int) override {
        show();
        glfwSwapBuffers(window_);
        glfwPollEvents();
    }

    // Draws the last frame into the window's back buffer; returns its size.
    std::pair<int, int> show() {
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(window_, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(host_.screen().drawData());
        return {width, height};
    }

    // A note of the window's own (what a key did): shown with the console
    // lines and on standard output, but no event of the host's, so a
    // replayed recording gives the same trace.
    void note(std::string_view text) { log.line(fmt::format("window {}", text)); }

    ConsoleLog log;
    ConsoleLines visible{log};
    std::deque<std::string> queued;
    SessionRecord* record = nullptr;
    bool recordInput = false; // the frame running is the window's own

    ConsoleSession& session() noexcept { return session_; }

private:
    // Whether the pointer is over one of the window's own windows, as the last
    // frame left them: what it does there is none of the host screen's.
    static bool onOwnWindow(ImVec2 pointer) {
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        for (int i = g.Windows.Size - 1; i >= 0; --i) {
            const ImGuiWindow* window = g.Windows[i];
            if (!window->Active || window->Hidden ||
                (window->Flags & ImGuiWindowFlags_NoMouseInputs) != 0 ||
                !window->Rect().Contains(pointer)) {
                continue;
            }
            return std::string_view(window->RootWindow->Name) == kConsoleTitle;
        }
        return false;
    }
    // Whether the window's console has the keyboard.
    static bool ownsKeyboard() {
        const ImGuiWindow* focused = ImGui::GetCurrentContext()->NavWindow;
        return focused != nullptr && std::string_view(focused->RootWindow->Name) == kConsoleTitle;
    }
    static constexpr const char* kConsoleTitle = "Console";

    static int onInput(ImGuiInputTextCallbackData* data) {
        return static_cast<Window*>(data->UserData)->edit(*data);
    }
    int edit(ImGuiInputTextCallbackData& data);

    GLFWwindow* window_;
    Simulator& host_;
    ConsoleSession session_;
    char input_[512] = "";
};

// Tab completes as the terminal does; Up and Down walk the history.
int Window::edit(ImGuiInputTextCallbackData& data) {
    if (data.EventFlag == ImGuiInputTextFlags_CallbackCompletion) {
        const std::string before(data.Buf, static_cast<std::size_t>(data.CursorPos));
        const std::vector<std::string> candidates =
            complete(before, host_.commands(), host_.variables());
        if (candidates.empty()) {
            return 0;
        }
        const std::size_t blank = before.find_last_of(" \t");
        const int wordStart = blank == std::string::npos ? 0 : static_cast<int>(blank + 1);
        std::string replacement = commonStart(candidates);
        if (candidates.size() == 1 && replacement.back() != '/') {
            replacement += ' ';
        } else if (candidates.size() > 1) {
            std::string listed;
            for (const std::string& candidate : candidates) {
                listed += candidate + "  ";
            }
            log.line(listed);
        }
        data.DeleteChars(wordStart, data.CursorPos - wordStart);
        data.InsertChars(data.CursorPos, replacement.c_str());
        return 0;
    }
    if (data.EventFlag == ImGuiInputTextFlags_CallbackHistory) {
        ConsoleHistory& history = session_.history();
        const std::optional<std::string> line = data.EventKey == ImGuiKey_UpArrow ? history.older()
                                                : data.EventKey == ImGuiKey_DownArrow
                                                    ? history.newer()
                                                    : std::nullopt;
        if (line) {
            data.DeleteChars(0, data.BufTextLen);
            data.InsertChars(0, line->c_str());
        }
    }
    return 0;
}

void Window::drawWindows() {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Beside the settings page where the page takes the screen's height, so
    // that neither covers the other; below it on a larger screen.
    const WindowPlace page = Screen::settingsPlace(display);
    const float besidePage = page.position.x + page.size.x + 10.0f;
    if (page.position.y < Screen::kSettingsY && display.x - besidePage >= 240.0f) {
        ImGui::SetNextWindowPos(ImVec2(besidePage, display.y * 0.3f), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(display.x - besidePage - 10.0f, display.y * 0.68f),
                                 ImGuiCond_FirstUseEver);
    } else {
        ImGui::SetNextWindowPos(ImVec2(display.x * 0.55f, display.y * 0.62f),
                                ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(display.x * 0.43f, display.y * 0.35f),
                                 ImGuiCond_FirstUseEver);
    }
    if (ImGui::Begin(kConsoleTitle)) {
        const float footer = ImGui::GetFrameHeightWithSpacing();
        ImGui::BeginChild("##log", ImVec2(0, -footer));
        for (const std::string& line : log.lines) {
            ImGui::TextUnformatted(line.c_str());
        }
        if (log.scrollToEnd) {
            ImGui::SetScrollHereY(1.0f);
            log.scrollToEnd = false;
        }
        ImGui::EndChild();
        ImGui::SetNextItemWidth(-1.0f);
        if (ImGui::InputText("##input", input_, sizeof input_,
                             ImGuiInputTextFlags_EnterReturnsTrue |
                                 ImGuiInputTextFlags_CallbackCompletion |
                                 ImGuiInputTextFlags_CallbackHistory,
                             &Window::onInput, this)) {
            queued.emplace_back(input_);
            input_[0] = '\0';
            ImGui::SetKeyboardFocusHere(-1);
        }
    }
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(10, display.y - 30), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.4f);
    ImGui::Begin("##keys", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted("Space: jump, Space again: flip   F1: settings   Esc: quit");
    ImGui::End();
}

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
          // A screenshot reads back the frame the window shows, before the
          // window swaps it away.
          pictures_(host_, [this]() -> Result<Render::Image> {
              const auto [width, height] = window_.show();
              glReadBuffer(GL_BACK);
              return Render::readFramebuffer(width, height);
          }) {
        // Installed before Dear ImGui's, which passes each key on to it.
        glfwSetWindowUserPointer(glfwWindow_, &presses_);
        glfwSetKeyCallback(glfwWindow_, onKey);
        ImGui::SetCurrentContext(host_.screen().context());
        ImGui_ImplGlfw_InitForOpenGL(glfwWindow_, true);
        ImGui_ImplOpenGL3_Init("#version 330");
        window_.record = session.record();
        host_.setSink(session.outputs().events() != nullptr
                          ? static_cast<EventSink*>(&visibleAndEvents_)
                          : &window_.visible);
        host_.screen().setPlatform(&window_);
        host_.frames().addListener(window_);
    }

    ~WindowRun() {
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
            status = 128 + stopSignal;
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
        const Status ran = file ? host_.runScript(**file, *script) : Status(fail(file.error()));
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
            record->frame(dt);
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
    // GLFW stays initialised until the process ends: terminating it unloads
    // the OpenGL driver, which leaves some of its memory behind with no owner.
    return session.end(status);
}

} // namespace Tessary::Host
