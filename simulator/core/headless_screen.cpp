// A headless Dear ImGui screen and the host's settings window.
#include "tessary_sim/headless_screen.h"

#include <cfloat>
#include <cstdint>
#include <string>

#include "host/plugin.h"

namespace Tessary::Host {

// Runs Dear ImGui frames without a window: the context gets a fixed time step, a fixed display
// size and no ini or log file. The constructor works on its own context, then puts back the one
// that was current. A caller draws between beginFrame(), which makes this context current, and
// endFrame(), which renders.
HeadlessScreen::HeadlessScreen(ImVec2 displaySize) : context_(ImGui::CreateContext()) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DeltaTime = kFrameSeconds;
    io.DisplaySize = displaySize;
    for (int key = 0; key < ImGuiKey_COUNT; ++key) {
        io.KeyMap[key] = key;
    }
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Asking for the pixels builds the font atlas, which NewFrame() needs; the pixels themselves
    // are not used here.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    ImGui::StyleColorsDark();
    if (previous != nullptr) {
        ImGui::SetCurrentContext(previous);
    }
}

HeadlessScreen::~HeadlessScreen() {
    ImGui::DestroyContext(context_);
}

void HeadlessScreen::beginFrame() {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().DeltaTime = kFrameSeconds;
    ImGui::NewFrame();
}

void HeadlessScreen::endFrame() {
    ImGui::Render();
}

void HeadlessScreen::settingsWindow(Tessary::Plugin::PluginSettingsWindow& page,
                                    const WindowPlace& place) {
    ImGui::SetNextWindowPos(place.position, place.condition);
    ImGui::SetNextWindowSize(place.size, place.condition);
    if (place.collapsed) {
        ImGui::SetNextWindowCollapsed(*place.collapsed, ImGuiCond_Always);
    }
    const std::string title = page.GetWindowName();
    // Begin() returns false for a collapsed window, yet a page whose place asks for collapsed is
    // still drawn. End() is due whatever Begin() returned.
    if (ImGui::Begin(title.c_str(), nullptr, ImGuiWindowFlags_NoSavedSettings) ||
        place.collapsed.value_or(false)) {
        page.AttachGuiContext(reinterpret_cast<std::uintptr_t>(context_));
        page.DrawSettings();
    }
    ImGui::End();
}

} // namespace Tessary::Host
