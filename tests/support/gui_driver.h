// Drives a real Dear ImGui context the way a person does: a host window that
// draws the plugin's page once per frame, mouse and keyboard input fed through
// ImGuiIO, and items found on screen by their IDs.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "tessary_sim/gestures.h"
#include "tessary_sim/gui_context.h"

namespace skyvane::test {

class GuiDriver : public Tessary::Host::InputTarget {
public:
    // The page is drawn inside the host window on every frame.
    explicit GuiDriver(Tessary::Plugin::PluginSettingsWindow& page);
    GuiDriver(const GuiDriver&) = delete;
    GuiDriver& operator=(const GuiDriver&) = delete;

    ImGuiContext* context() const noexcept { return screen_.context(); }
    const std::string& windowName() const noexcept { return windowName_; }

    // The host window's place; it takes effect from the next frame.
    void placeWindow(ImVec2 position, ImVec2 size);
    // Collapses the host window; the host still calls the page, whose items
    // Dear ImGui then skips.
    void collapse(bool collapsed) { place_.collapsed = collapsed; }

    // One host frame; advances Dear ImGui's clock by a 60th of a second.
    void frame();
    void frames(int count);
    Tessary::Host::Status runFrame() override;

    // The screen's input, as gestures drive it.
    void setMouse(float x, float y) override;
    void setMouseButton(int button, bool down) override;
    void setCtrl(bool down) override;
    void addText(std::string_view utf8) override;
    void setKey(int key, bool down) override;

    // Input. Each press and release takes a frame of its own.
    void moveTo(ImVec2 position);
    void press(int button = 0);
    void release(int button = 0);
    void click(ImVec2 position, int button = 0);
    void drag(ImVec2 from, ImVec2 to, int steps = 4);
    void holdCtrl(bool held);
    void type(std::string_view text);
    void pressKey(ImGuiKey key);
    // Waits out the double-click time so that the next click is a single one.
    void pause();

    // The ID of an item from its ID path, in the host window or another window.
    ImGuiID id(std::initializer_list<std::string_view> path) const;
    ImGuiID idIn(std::string_view window, std::initializer_list<std::string_view> path) const;

    // Finds the items of a window by pointing at it: a point per step pixels,
    // one frame each. Returns the box each item was hovered in.
    void scan(std::string_view window = {}, float step = 6.0f);
    // The exact box of an item found by the last scan, measured by bisection.
    std::optional<ImRect> rect(ImGuiID id);
    // A point inside an item found by the last scan.
    ImVec2 centre(ImGuiID id);
    bool found(ImGuiID id) const { return boxes_.count(id) != 0; }

    ImGuiID hovered() const;
    ImGuiID active() const;
    // Every text drawn during the last frame, window by window: "[NAME]" and
    // the window's lines, any run of blanks read as one.
    const std::string& text() const noexcept { return text_; }
    bool drew(std::string_view text) const { return text_.find(text) != std::string::npos; }
    bool popupOpen(std::string_view name) const;
    // The window of the innermost open popup, if any.
    ImGuiWindow* topPopup() const;
    // Whether the last frame filled a rectangle of this colour over `point`.
    bool filled(ImU32 colour, ImVec2 point) const;

private:
    ImGuiID hoveredAt(ImVec2 point);
    void readText();

    Tessary::Plugin::PluginSettingsWindow& page_;
    std::string windowName_;
    Tessary::Host::GuiContext screen_{ImVec2(1200.0f, 800.0f)};
    ImGuiContext* context_ = screen_.context();
    Tessary::Host::WindowPlace place_{ImVec2(20.0f, 20.0f), ImVec2(1100.0f, 760.0f),
                                      ImGuiCond_Always, false};
    std::map<ImGuiID, ImRect> boxes_;
    std::string text_;
    std::map<std::pair<float, float>, const ImFontGlyph*> glyphs_;
};

} // namespace skyvane::test
