// The host screen's Dear ImGui context: a context with no files, the host's
// font, 60 frames a second, and the host's plugin settings window drawn in it.
// Headless unless a platform (a window) feeds it. The host's screen, the
// tests, the benchmarks and the fuzz targets all draw a plugin's page through
// this.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <imgui.h>

#include "tessary_sim/frame_loop.h"

namespace Tessary::Plugin {
class PluginSettingsWindow;
}

struct ImGuiWindow;

namespace Tessary::Host {

// Where the settings window goes and when that placement applies.
struct WindowPlace {
    ImVec2 position;
    ImVec2 size;
    ImGuiCond condition = ImGuiCond_Always;
    // When set, the window is collapsed or expanded every frame; a collapsed
    // window skips its items, and the page is still called, as a host may.
    std::optional<bool> collapsed;
};

class GuiContext {
public:
    // A context of its own: no settings or log files, 60 frames a second, key
    // indices equal to Dear ImGui's key names, the font atlas built, the
    // pointer away from the screen, the dark style.
    explicit GuiContext(ImVec2 displaySize);
    ~GuiContext();
    GuiContext(const GuiContext&) = delete;
    GuiContext& operator=(const GuiContext&) = delete;

    ImGuiContext* context() const noexcept { return context_; }

    // Makes the context current and starts a frame of a 60th of a second.
    void beginFrame();
    // Ends the frame: its draw data is ready for a renderer.
    void endFrame();

    // Inside a frame: the host window titled with the page's window name, in
    // which the host hands the page its context and calls it once. When the
    // page throws, the windows, IDs, styles and tab bars it left open are
    // closed and the exception goes on to the caller; the frame can end.
    // `attach` makes the page's AttachGuiContext call with the context it is
    // given (a host that times it wraps it).
    void settingsWindow(Tessary::Plugin::PluginSettingsWindow& page, const WindowPlace& place,
                        const std::function<void(std::uintptr_t context)>& attach);
    // The same, the page's AttachGuiContext called as it is.
    void settingsWindow(Tessary::Plugin::PluginSettingsWindow& page, const WindowPlace& place);
    // The title of the host window the last `settingsWindow` began.
    const std::string& settingsTitle() const noexcept { return settingsTitle_; }
    // The windows of its own the page began in the last `settingsWindow`:
    // top-level ones, not its children, popups or tooltips, by the names
    // Dear ImGui holds (the first few).
    std::span<const char* const> pageWindows() const noexcept {
        return {pageWindows_.data(), pageWindowCount_};
    }

    // A setting of the context's style or fonts the page left where Dear
    // ImGui stops the next frame on it (a font's scale of 0, an alpha past
    // 1), put back as it was before the page ran: its name and the value
    // the page left; no name when there was none.
    struct StyleRepair {
        const char* setting = nullptr;
        float value = 0.0f;
    };
    const StyleRepair& styleRepair() const noexcept { return styleRepair_; }

    // Whether the page being called now has drawn into the host's context
    // (a vertex, a draw command, an item, a window or an ID of its own) since
    // it was called: 1 if it has, 0 if not, -1 when no page runs. Reads only:
    // for a crash handler, which tells thereby whether the page's Dear ImGui
    // took the context.
    static int pageTouchedContext() noexcept;

    // Dear ImGui's clock moves by a host frame each frame.
    static constexpr float kFrameSeconds = static_cast<float>(FrameLoop::kFrameSeconds);

private:
    // Ends the windows above `depth` on the window stack, and recovers the
    // stacks of the window at `depth`.
    void closeWindowsAbove(int depth);

    void notePageWindows(const ImGuiWindow* host, int begunBefore) noexcept;

    ImGuiContext* context_;
    std::string settingsTitle_;
    std::array<const char*, 4> pageWindows_{};
    std::size_t pageWindowCount_ = 0;
    StyleRepair styleRepair_;
};

} // namespace Tessary::Host
