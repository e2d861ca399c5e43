// The window's own view of the host's screen: the screen shown in it, the
// console window with completion and history, and the keys it was given.
#pragma once

#include <deque>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "console_session.h"
#include "tessary_sim/frame_loop.h"
#include "tessary_sim/screen.h"
#include "tessary_sim/trace.h"

struct GLFWwindow;

namespace Tessary::Host {

class Profiler;
class SessionRecord;
class Simulator;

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

// GLFW's key callback: every press, into the KeyPresses the window's user
// pointer names.
void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);

// The window as the screen's platform and a listener of its frames: each
// frame is shown in the window, and its console window takes typed lines.
class Window : public ScreenPlatform, public FrameListener {
public:
    Window(GLFWwindow* window, Simulator& host)
        : window_(window), host_(host),
          session_(host, [this](const std::string& text) { log.line(text); }) {}

    void newFrame() override;
    void drawWindows() override;
    bool wantsScreen() const override { return true; }
    void afterFrame(int) override;

    // Draws the last frame into the window's back buffer; returns its size.
    std::pair<int, int> show();

    // A note of the window's own (what a key did): shown with the console
    // lines and on standard output, but no event of the host's, so a
    // replayed recording gives the same trace.
    void note(std::string_view text) { log.line("window " + std::string(text)); }

    ConsoleLog log;
    ConsoleLines visible{log};
    std::deque<std::string> queued;
    SessionRecord* record = nullptr;
    // With --profile: what the plugins' frames cost, shown under the game view.
    const Profiler* profiler = nullptr;
    bool recordInput = false; // the frame running is the window's own

    ConsoleSession& session() noexcept { return session_; }

private:
    // Whether the pointer is over one of the window's own windows, as the last
    // frame left them: what it does there is none of the host screen's.
    static bool onOwnWindow(ImVec2 pointer);
    // Whether the window's console has the keyboard.
    static bool ownsKeyboard();
    static constexpr const char* kConsoleTitle = "Console";

    static int onInput(ImGuiInputTextCallbackData* data) {
        return static_cast<Window*>(data->UserData)->edit(*data);
    }
    int edit(ImGuiInputTextCallbackData& data);

    // The profile's line, made anew twice a second from the last calls.
    void showProfile(ImVec2 display);

    GLFWwindow* window_;
    Simulator& host_;
    std::vector<std::string> profileLines_;
    double profileShown_ = -1; // when the lines were made (GLFW's clock)
    int profileFrames_ = 0;    // frames since
    ConsoleSession session_;
    char input_[512] = "";
};

} // namespace Tessary::Host
