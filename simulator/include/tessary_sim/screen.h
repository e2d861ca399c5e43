// The host's Dear ImGui screen: the game view with the canvas, the plugin
// settings screen and toasts, painted once a frame when a picture or the page
// needs it. The text commands that drive its mouse and keyboard are in
// screen_input.h.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tessary_sim/gui_context.h"

struct ImDrawData;

namespace Tessary::Plugin {
class PluginSettingsWindow;
}

namespace Tessary::Host {

class Canvas;
class Game;
class PluginGuard;
class Toasts;
class CarMotion;

// A platform that shows the screen in a real window and drives its input.
class ScreenPlatform {
public:
    virtual ~ScreenPlatform() = default;
    // Before each frame: the backend's own NewFrame, which sets the display size.
    virtual void newFrame() = 0;
    // Inside each frame, after the host's windows: the platform's own windows.
    virtual void drawWindows() = 0;
};

class Screen {
public:
    // Pages are called through the guard.
    Screen(Game& game, Canvas& canvas, PluginGuard& guard);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // The screen's Dear ImGui context, made on first use.
    ImGuiContext* context();

    // A loaded plugin's settings page.
    struct Page {
        std::string plugin; // the plugin's name, as the chooser lists it
        Tessary::Plugin::PluginSettingsWindow* window;
        int owner;
    };
    // The pages of the loaded plugins, in their order. With more than one, the
    // settings screen lists them beside the page and shows the one chosen.
    void setPages(std::vector<Page> pages);
    // Shows this plugin's page; false when no loaded plugin of that name has one.
    bool choosePage(std::string_view plugin);
    // The plugin whose page shows; empty when none has a page.
    std::string_view chosenPage() const noexcept;
    const std::vector<Page>& pages() const noexcept { return pages_; }
    // A window to show the screen in; none: the display follows the canvas.
    void setPlatform(ScreenPlatform* platform) noexcept { platform_ = platform; }

    // The plugin settings screen: a host window titled with the plugin's window
    // name, in which the host calls the plugin's page.
    void setSettingsOpen(bool open) noexcept { settingsOpen_ = open; }
    bool settingsOpen() const noexcept { return settingsOpen_; }
    static constexpr float kSettingsX = 30.0f;
    static constexpr float kSettingsY = 200.0f; // below the top anchors of the indicator
    // Where the settings window goes on a screen of this size. On a screen
    // where 1100 x 700 fits below the top anchors (1920 x 1080 and larger) it
    // stays at (30, 200), where stored scripts click it; on a smaller one it
    // takes the screen's height and the width of its content, so that the
    // whole page is usable without scrolling down to its last row.
    static WindowPlace settingsPlace(ImVec2 display);
    // The list of plugins beside the page, when more than one has a page.
    static constexpr const char* kChooserTitle = "Plugins";
    static ImVec2 chooserPosition(ImVec2 display);

    // Closes the settings screen and drops the Dear ImGui context with all its
    // state: the next frame that needs the screen starts as a new screen.
    void reset();
    // Whether `reset` may drop the context: not while a window's platform
    // drives it.
    bool resettable() const noexcept { return platform_ == nullptr; }

    // Whether every frame must be painted: the page is open or a window shows it.
    bool needed() const noexcept;

    // One host frame painted: the drawables draw on the canvas, the game view
    // and the canvas are painted, the settings screen (when open) runs the
    // plugin's page, toasts show.
    void frame();
    // A frame in which only the drawables ran; the screen is painted from it
    // when its picture is asked for.
    void skipFrame() noexcept;
    // The last frame's draw data, for a renderer.
    ImDrawData* drawData();
    // The host windows of the settings screen in the last painted frame (the
    // page's window, the list of plugins beside it); none when the frame did
    // not show it.
    std::vector<std::string> settingsWindows() const;
    // Whether the pointer was over an item (a button, a field, a header...)
    // of a window in the last painted frame.
    bool itemHovered() const;

    // Input, applied at the start of the next painted frame.
    void setMouse(float x, float y);
    void setMouseButton(int button, bool down);
    void setCtrl(bool down);
    void setShift(bool down);
    void setAlt(bool down);
    void addMouseWheel(float lines);
    void addText(std::string_view utf8);
    void setKey(int imguiKey, bool down);

    // Turns a toast texture file into something the renderer can draw; without
    // one, toasts show without their image.
    using TextureLoader = std::function<void*(const std::filesystem::path& file)>;
    void setTextureLoader(TextureLoader loader);

private:
    void paint(bool runPage);
    void chooser(ImVec2 display);
    const Page* shownPage() const noexcept;
    GuiContext& gui();

    Game& game_;
    Canvas& canvas_;
    PluginGuard& guard_;
    std::unique_ptr<GuiContext> gui_;
    std::unique_ptr<Toasts> toasts_;
    std::vector<Page> pages_;
    std::string chosen_; // the plugin whose page shows, kept across reloads
    ScreenPlatform* platform_ = nullptr;
    std::unique_ptr<CarMotion> motion_;
    bool settingsOpen_ = false;
    bool painted_ = false;       // the draw data shows the last frame
    bool pageShown_ = false;     // and in it, the settings screen
    float unpaintedSeconds_ = 0; // Dear ImGui's clock catches up on the next paint
};

} // namespace Tessary::Host
