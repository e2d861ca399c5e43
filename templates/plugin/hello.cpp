// A plugin for the Tessary host: one variable with a handler, a drawable that
// draws with it, and a settings page that edits it.
#include <cstdint>
#include <string>

#include <imgui.h>

#include "host/declare_plugin.h"

namespace {

// The plugin base class comes first among the bases: the host reads the
// object as one.
class Hello : public Tessary::Plugin::TessaryPlugin, public Tessary::Plugin::PluginSettingsWindow {
public:
    // `cvars` and `game` are filled by now; they stay until onUnload.
    void onLoad() override {
        CVarWrapper size = cvars->registerCvar("hello_size", "40", "The box's side in pixels.",
                                               true, true, 10.0f, true, 200.0f);
        size.addOnValueChanged([this](std::string previous, CVarWrapper now) {
            cvars->log("hello: the box was " + previous + " pixels, now " +
                       std::to_string(now.getIntValue()));
        });
        game->RegisterDrawable([this](CanvasWrapper canvas) { draw(canvas); });
        cvars->log("Hello loaded");
    }
    void onUnload() override { cvars->log("Hello unloaded"); }

    // The page, drawn into the window the host has begun.
    void DrawSettings() override {
        CVarWrapper size = cvars->getCvar("hello_size");
        int side = size.getIntValue();
        if (ImGui::SliderInt("Side", &side, 10, 200)) {
            size.setValue(side);
        }
        if (ImGui::Button("Smallest")) {
            size.setValue(10);
        }
    }
    std::string GetWindowName() override { return "Hello"; }
    // The plugin draws with its own copy of Dear ImGui, into the host's
    // context: it must take that context here.
    void AttachGuiContext(std::uintptr_t context) override {
        ImGui::SetCurrentContext(reinterpret_cast<ImGuiContext*>(context));
    }

private:
    // Once a rendered frame: a box in the top left corner, its side the
    // variable's value, with a word under it.
    void draw(CanvasWrapper canvas) {
        const int side = cvars->getCvar("hello_size").getIntValue();
        canvas.SetColor(LinearColor{255.0f, 200.0f, 0.0f, 255.0f});
        canvas.SetPosition(Vector2{20, 20});
        canvas.FillBox(Vector2{side, side});
        canvas.SetPosition(Vector2{20, 30 + side});
        canvas.DrawString("HELLO", 2.0f, 2.0f);
    }
};

} // namespace

// The exports the host looks for (the descriptor, getPlugin, deleteMe), for
// the class Hello: the class name the console knows the plugin by, the name
// it shows and its version. A class whose first base is not the plugin base
// class does not compile.
TESSARY_DECLARE_PLUGIN(Hello, "Hello", "Hello plugin", "1.0.0.0")
