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

#include "console_history.h"
#include "exit_status.h"
#include "interactive_console.h"
#include "plugin_watch.h"
#include "session_record.h"
#include "image.h"
#include "offscreen.h"
#include "pictures.h"
#include "stop_signals.h"
#include "tessary_sim/car_driver.h"
#include "tessary_sim/events.h"
#include "tessary_sim/host.h"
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
    Window(GLFWwindow* window, Host& host, ConsoleHistory& history)
        : window_(window), host_(host), history_(history) {}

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
    Host& host_;
    ConsoleHistory& history_;
    std::size_t browsing_ = 0; // lines back in the history; 0: the line typed
    char input_[512] = "";
};

// Tab completes as the terminal does; Up and Down walk the history.
int Window::edit(ImGuiInputTextCallbackData& data) {
    if (data.EventFlag == ImGuiInputTextFlags_CallbackCompletion) {
        const std::string before(data.Buf, static_cast<std::size_t>(data.CursorPos));
        const std::vector<std::string> candidates = host_.console().complete(before);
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
        const auto& lines = history_.lines();
        if (data.EventKey == ImGuiKey_UpArrow && browsing_ < lines.size()) {
            ++browsing_;
        } else if (data.EventKey == ImGuiKey_DownArrow && browsing_ > 0) {
            --browsing_;
        } else {
            return 0;
        }
        data.DeleteChars(0, data.BufTextLen);
        if (browsing_ > 0) {
            data.InsertChars(0, lines[lines.size() - browsing_].c_str());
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
            history_.add(input_);
            browsing_ = 0;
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

} // namespace

int runWindow(Host& host, const WindowOptions& options) {
    if (glfwInit() != GLFW_TRUE) {
        std::cerr << "tessary-sim: cannot open a window (no display?)\n";
        return kExitFailed;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    GLFWwindow* glfwWindow =
        glfwCreateWindow(options.width, options.height, "Tessary host", nullptr, nullptr);
    if (glfwWindow == nullptr) {
        std::cerr << "tessary-sim: cannot open a window with OpenGL 3.3\n";
        glfwTerminate();
        return kExitFailed;
    }
    glfwMakeContextCurrent(glfwWindow);
    glfwSwapInterval(1);
    // Installed before Dear ImGui's, which passes each key on to it.
    KeyPresses presses;
    glfwSetWindowUserPointer(glfwWindow, &presses);
    glfwSetKeyCallback(glfwWindow, onKey);

    Screen& screen = host.screen();
    ImGui::SetCurrentContext(screen.context());
    ImGui_ImplGlfw_InitForOpenGL(glfwWindow, true);
    ImGui_ImplOpenGL3_Init("#version 330");

    ConsoleHistory history(ConsoleHistory::defaultFile());
    history.load();
    Window window(glfwWindow, host, history);
    window.record = options.record;
    TeeSink visibleAndEvents(window.visible,
                             options.events != nullptr ? *options.events : window.visible);
    host.setSink(options.events != nullptr ? static_cast<EventSink*>(&visibleAndEvents)
                                           : &window.visible);
    screen.setPlatform(&window);
    // A screenshot reads back the frame the window shows, before the window
    // swaps it away.
    Render::Pictures pictures(host, [&]() -> Result<Render::Image> {
        const auto [width, height] = window.show();
        glReadBuffer(GL_BACK);
        return Render::readFramebuffer(width, height);
    });
    host.frames().addListener(window);

    const auto fitCanvas = [&] {
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(glfwWindow, &width, &height);
        host.frames().setCanvasSize(Vector2{width, height});
    };
    fitCanvas();
    static_cast<void>(host.run("game on"));
    if (host.game().carCount() == 0) {
        static_cast<void>(host.run("cars 1"));
    }
    // A script that fails leaves the window open to look at what it did, and
    // makes the program's exit status say so.
    int status = kExitOk;
    if (!options.script.empty()) {
        std::ifstream file(options.script);
        std::error_code notAFolder;
        const Status ran = file && !std::filesystem::is_directory(options.script, notAFolder)
                               ? host.runScript(file, options.script)
                               : Status(fail(fmt::format("cannot read {}", options.script)));
        if (!ran) {
            std::cerr << "tessary-sim: " << ran.error() << "\n";
            status = kExitScriptError;
        }
    }

    std::optional<PluginWatch> watch;
    if (options.watch) {
        std::vector<std::filesystem::path> libraries;
        for (const auto& plugin : host.plugins()) {
            libraries.push_back(plugin->path());
        }
        watch.emplace(std::move(libraries));
    }
    CarDriver driver;
    int jumps = 0; // Space presses not yet given to the car, one a frame
    bool leave = false;
    double last = glfwGetTime();
    while (!leave && !glfwWindowShouldClose(glfwWindow) && !host.console().quitRequested() &&
           !host.console().interrupted()) {
        glfwPollEvents();
        const double now = glfwGetTime();
        const auto dt = static_cast<float>(now - last);
        last = now;
        fitCanvas();

        // Every press counts, however short: the keys come from GLFW's
        // events, not from the state of the keys at this moment.
        const bool typing = ImGui::GetIO().WantCaptureKeyboard;
        for (const int key : presses.keys) {
            if (key == GLFW_KEY_F1) {
                const bool open = !screen.settingsOpen();
                static_cast<void>(host.run(open ? "settings open" : "settings close"));
                window.note(open ? "F1: settings open" : "F1: settings closed");
            } else if (typing) {
                continue;
            } else if (key == GLFW_KEY_ESCAPE) {
                leave = true;
            } else if (key == GLFW_KEY_SPACE) {
                ++jumps;
            }
        }
        presses.keys.clear();
        if (watch && watch->ok()) {
            for (const std::filesystem::path& library : watch->changed()) {
                reloadWatchedPlugin(host, library);
            }
        }
        Game& game = host.game();
        if (Car* car = game.car(0)) {
            const Car before = *car;
            driver.update(*car, game.time(), jumps > 0);
            if (before.jumped == 0 && car->jumped != 0) {
                window.note("Space: the car jumps");
            } else if (jumps > 0 && before.hasFlip != 0 && car->hasFlip == 0) {
                window.note("Space: the car uses its flip");
            } else if (before.jumped != 0 && car->jumped == 0) {
                window.note("the car lands");
            }
        }
        jumps = jumps > 0 ? jumps - 1 : 0;

        if (options.record != nullptr) {
            options.record->beforeFrame();
        }
        window.recordInput = true;
        static_cast<void>(host.frames().run(1, dt));
        window.recordInput = false;
        if (options.record != nullptr) {
            options.record->frame(dt);
        }
        while (!window.queued.empty()) {
            const std::string line = window.queued.front();
            window.queued.pop_front();
            window.log.line("] " + line);
            if (const Status ran = host.run(line); !ran) {
                window.log.line("error: " + ran.error());
            }
        }
    }

    if (host.console().interrupted()) {
        status = 128 + stopSignal;
    }
    if (!history.save()) {
        std::cerr << "tessary-sim: cannot write " << ConsoleHistory::defaultFile().string() << "\n";
    }
    host.frames().removeListener(window);
    screen.setPlatform(nullptr);
    host.setSink(nullptr);
    ImGui::SetCurrentContext(screen.context());
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    glfwDestroyWindow(glfwWindow);
    // GLFW stays initialised until the process ends: terminating it unloads
    // the OpenGL driver, which leaves some of its memory behind with no owner.
    return status;
}

} // namespace Tessary::Host
