// The plugin's settings page in a host window, over the simulator's console.
#pragma once

#include <string>
#include <vector>

#include "skyvane.h"
#include "support/fixtures.h"
#include "support/gui_driver.h"

namespace skyvane::test {

struct SettingsPage : InProcess<Skyvane> {
    // As the host does: its context made current in the plugin, then one
    // drawing call per frame inside the host's window.
    SettingsPage() : gui(*plugin) {}

    // IDs of the page's items.
    static constexpr const char* kColorsTab = "##colors_tab";
    static constexpr const char* kColorsItem = "Colors (Crtl+click to enter values)";
    static constexpr const char* kSizesTab = "##sizes_tab";
    static constexpr const char* kSizesItem = "Sizes (Ctrl+click to enter values)";
    static constexpr const char* kLocationTab = "##location_tab";
    static constexpr const char* kLocationItem = "Location";
    static constexpr const char* kResetPopup = "Reset settings to default?";

    ImGuiID colorItem(const char* row, const char* item) const {
        return gui.id({kColorsTab, kColorsItem, row, item});
    }
    ImGuiID colorEditor(const char* row, const char* editor, const char* part = "##X") const {
        return gui.id({kColorsTab, kColorsItem, row, editor, part});
    }
    ImGuiID sizeItem(const char* row, const char* item) const {
        return gui.id({kSizesTab, kSizesItem, row, item});
    }
    ImGuiID cell(const char* label) const { return gui.id({kLocationTab, kLocationItem, label}); }
    const std::string& text(const char* name) { return variables.find(name)->value.text; }

    // Shows the page for a few frames and finds its items.
    void open() {
        gui.frames(3);
        gui.scan();
    }
    void clickItem(ImGuiID id) { gui.click(gui.centre(id)); }
    // Points at an item and lets a frame pass, so that tooltips show.
    void hoverItem(ImGuiID id) {
        gui.moveTo(gui.centre(id));
        gui.frame();
    }
    void pointAtNothing() {
        gui.moveTo(ImVec2(1100.0f, 760.0f)); // inside the host window, right of every item
    }
    // The trace lines since `mark` (a count of lines).
    std::vector<std::string> since(std::size_t mark) const {
        return std::vector<std::string>(trace.lines.begin() + static_cast<long>(mark),
                                        trace.lines.end());
    }
    int preview() const { return skyvane::previewComponent.load(); }

    GuiDriver gui;
};

} // namespace skyvane::test
