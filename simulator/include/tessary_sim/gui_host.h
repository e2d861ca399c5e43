// The host's Dear ImGui screen: the game view with the canvas, the plugin
// settings screen, toasts, and the mouse and keyboard that drive them.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/types.h"

struct ImGuiContext;
struct ImDrawData;
struct ImDrawList;
struct ImGuiIO;

namespace Tessary::Host {

class Canvas;
class Console;
class Game;
class LoadedPlugin;

// Sets up a Dear ImGui context for a screen with no files and no platform: no
// settings or log files, 60 frames a second, key indices equal to Dear ImGui's
// key names, the font atlas built, the pointer away from the screen.
void prepareHeadlessIo(ImGuiIO& io);

class GuiHost {
public:
    GuiHost();
    ~GuiHost();
    GuiHost(const GuiHost&) = delete;
    GuiHost& operator=(const GuiHost&) = delete;

    ImGuiContext* context() const noexcept { return context_; }

    // One host frame on the host's context: the drawables draw on the canvas,
    // the game view and the canvas are painted, the settings screen (when open)
    // runs the plugin's page, toasts show. Advances the host clock by 1/60 s.
    void frame(Game& game, Canvas& canvas, LoadedPlugin* plugin);
    // The frame's draw data, for a renderer.
    ImDrawData* drawData() const;

    // The plugin settings screen: a host window titled with the plugin's window
    // name, in which the host calls the plugin's page.
    void setSettingsOpen(bool open) noexcept { settingsOpen_ = open; }
    bool settingsOpen() const noexcept { return settingsOpen_; }
    static constexpr float kSettingsX = 30.0f;
    static constexpr float kSettingsY = 200.0f; // below the top anchors of the indicator

    // Input, applied at the start of the next frame.
    void setMouse(float x, float y);
    void setMouseButton(int button, bool down);
    void setCtrl(bool down);
    void addText(std::string_view utf8);
    void setKey(int imguiKey, bool down);

    // Runs at the start of each frame, before Dear ImGui's NewFrame (a platform
    // backend's own NewFrame), and inside the frame after the host's windows.
    void setBeforeNewFrame(std::function<void()> hook) { beforeNewFrame_ = std::move(hook); }
    void setExtraWindows(std::function<void()> hook) { extraWindows_ = std::move(hook); }
    // Whether the display size follows the canvas (off when a window sets it).
    void setDisplayFromCanvas(bool follow) noexcept { displayFromCanvas_ = follow; }

    // Turns a toast texture file into something the renderer can draw; without
    // one, toasts show without their image.
    using TextureLoader = std::function<void*(const std::filesystem::path& file)>;
    void setTextureLoader(TextureLoader loader) { textureLoader_ = std::move(loader); }

    // Registers the console commands that drive the screen: settings, mouse,
    // press, release, click, drag, ctrl, type, key. Each input command runs
    // host frames through `runFrames`, so that a press and its release fall in
    // different frames; while `drawing` says a frame is being drawn, they refuse.
    void addCommands(Console& console, std::function<void(int)> runFrames,
                     std::function<bool()> drawing);

private:
    void paintScene(ImDrawList& list, const Game& game, const Canvas& canvas) const;
    void showToasts(Game& game);

    ImGuiContext* context_ = nullptr;
    bool settingsOpen_ = false;
    TextureLoader textureLoader_;
    std::function<void()> beforeNewFrame_;
    std::function<void()> extraWindows_;
    bool displayFromCanvas_ = true;
    std::vector<std::pair<std::string, void*>> textures_;
};

} // namespace Tessary::Host
