// The window's own view of the host's screen.
#define GL_GLEXT_PROTOTYPES 1
#include "window_view.h"

#include <iostream>
#include <optional>
#include <vector>

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include "session_record.h"
#include "tessary_sim/help.h"
#include "tessary_sim/profiler.h"
#include "tessary_sim/screen.h"
#include "tessary_sim/simulator.h"

namespace Tessary::Host {

// The window's user pointer must already be a KeyPresses. Repeats and releases are dropped, so a
// key held down counts once; presses wait in keys until the window's loop takes and clears them.
void onKey(GLFWwindow* window, int key, int /*scancode*/, int action, int /*mods*/) {
    if (action == GLFW_PRESS) {
        static_cast<KeyPresses*>(glfwGetWindowUserPointer(window))->keys.push_back(key);
    }
}

void Window::newFrame() {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    // WindowRun::frame() sets recordInput just around the host frame it runs itself. Pointer and
    // keyboard are marked as not the host's while the console has them, so that typing a command
    // is not recorded as input to the screen.
    if (record != nullptr && recordInput) {
        const ImGuiIO& io = ImGui::GetIO();
        record->input(io, !onOwnWindow(io.MousePos), !ownsKeyboard());
    }
}

void Window::afterFrame(int) {
    show();
    glfwSwapBuffers(window_);
    // Polled here as well as in the window's loop, so that the window still answers while one
    // command runs many frames.
    glfwPollEvents();
}

// Draws into the back buffer without swapping, so a screenshot can call it too. The size is asked
// for in pixels, which on a dense display are more than the window's own units.
std::pair<int, int> Window::show() {
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(host_.screen().drawData());
    return {width, height};
}

bool Window::onOwnWindow(ImVec2 pointer) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // Dear ImGui keeps its windows back to front, so this goes from the top down and the first one
    // under the pointer decides: a settings page lying over the console gives false.
    for (int i = g.Windows.Size - 1; i >= 0; --i) {
        const ImGuiWindow* window = g.Windows[i];
        // The keys' line and the profile take no input, so the pointer passes through them.
        if (!window->Active || window->Hidden ||
            (window->Flags & ImGuiWindowFlags_NoMouseInputs) != 0 ||
            !window->Rect().Contains(pointer)) {
            continue;
        }
        // The log is a child window with a name of its own; its root is the console.
        return std::string_view(window->RootWindow->Name) == kConsoleTitle;
    }
    return false;
}

bool Window::ownsKeyboard() {
    // No window has the focus when this is null, and the keyboard is then not the console's.
    const ImGuiWindow* focused = ImGui::GetCurrentContext()->NavWindow;
    return focused != nullptr && std::string_view(focused->RootWindow->Name) == kConsoleTitle;
}

// Tab completes as the terminal does; Up and Down walk the history.
int Window::edit(ImGuiInputTextCallbackData& data) {
    if (data.EventFlag == ImGuiInputTextFlags_CallbackCompletion) {
        // Just the text up to the cursor is completed; what follows it stays.
        const std::string before(data.Buf, static_cast<std::size_t>(data.CursorPos));
        const Completion completion = complete(before, host_.commands(), host_.variables());
        if (completion.candidates.empty()) {
            return 0;
        }
        // Several candidates are listed in the log, and the insertion is still made below.
        if (completion.candidates.size() > 1) {
            std::string listed;
            for (const std::string& candidate : completion.candidates) {
                listed += candidate + "  ";
            }
            log.line(listed);
        }
        const std::string replacement = completion.insertion();
        const int wordStart = static_cast<int>(completion.wordStart);
        // With "help ga" and the cursor at 7, wordStart is 5: two characters go, DeleteChars moves
        // the cursor back to 5, and the replacement goes in there. CursorPos must therefore be
        // read again for the insertion.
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
        // With no line to show, the text being typed is left alone. Otherwise all of it is
        // replaced, and the cursor ends after the new text.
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
    // If the page ends at x = 710 on a display 1280 wide, besidePage is 720 and 560 remain, enough
    // for a console 550 wide.
    if (page.position.y < Screen::kSettingsY && display.x - besidePage >= 240.0f) {
        // Set on first use only, so a console the user has moved or resized stays as it is.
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
        // A negative height fills the window but for that much, which leaves room for the input
        // line.
        ImGui::BeginChild("##log", ImVec2(0, -footer));
        for (const std::string& line : log.lines) {
            ImGui::TextUnformatted(line.c_str());
        }
        // Asked for after the last line is laid out, and once, so that the user can scroll back
        // afterwards.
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
            // Queued, not run: this is the middle of a Dear ImGui frame, and a command may run
            // frames itself. WindowRun::frame() runs the line once the host's frame is done.
            queued.emplace_back(input_);
            input_[0] = '\0';
            // Enter takes the focus from the field; -1 gives it back to the item just drawn.
            ImGui::SetKeyboardFocusHere(-1);
        }
    }
    // End is called even when Begin returned false, as Dear ImGui requires.
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(10, display.y - 30), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.4f);
    ImGui::Begin("##keys", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted("Space: jump, Space again: flip   F1: settings   Esc: quit");
    ImGui::End();
    if (profiler != nullptr) {
        showProfile(display);
    }
}

void Window::showProfile(ImVec2 display) {
    // About the last two seconds at 60 frames a second.
    constexpr std::size_t kRecentCalls = 120;
    // Made anew twice a second, or every 30 frames where a script runs them
    // faster: figures that change every frame cannot be read.
    const double now = glfwGetTime();
    // The count stands first so that it rises on every frame, whichever of the two limits is
    // reached.
    if (++profileFrames_ >= 30 || now - profileShown_ >= 0.5) {
        profileLines_ = frameCostLines(profiler->recentFigures(kRecentCalls));
        profileShown_ = now;
        profileFrames_ = 0;
    }
    if (profileLines_.empty()) {
        return;
    }
    // Above the keys' line, where the game view's ground is.
    const float height =
        ImGui::GetTextLineHeightWithSpacing() * static_cast<float>(profileLines_.size() + 1);
    // The extra line in height is the heading. Five figures at 17 pixels a line make 102, so on a
    // display 720 high the window starts at 578.
    ImGui::SetNextWindowPos(ImVec2(10, display.y - 40 - height), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.6f);
    ImGui::Begin("##profile", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::TextUnformatted("profile, the last calls:");
    for (const std::string& line : profileLines_) {
        ImGui::TextUnformatted(line.c_str());
    }
    // Above the settings page too: the figures are read while it is used.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentContext()->CurrentWindow);
    ImGui::End();
}

} // namespace Tessary::Host
