// Toasts on the host's screen.
#include "toasts.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "tessary_sim/game.h"

namespace Tessary::Host {

// Draws the game's current toasts as a column of windows at the right edge of the display,
// starting afresh from the game's list in each frame. An image is looked up by name and loaded at
// its first use, and the result is kept even when it is null, so a failed load is not repeated. A
// toast without an image still shows its text.
void* Toasts::texture(const Game& game, const std::string& name) {
    if (!loader_) {
        return nullptr;
    }
    const auto known = std::find_if(textures_.begin(), textures_.end(),
                                    [&](const auto& entry) { return entry.first == name; });
    if (known != textures_.end()) {
        return known->second;
    }
    const auto file = game.toastTextures().find(name);
    if (file == game.toastTextures().end()) {
        return nullptr;
    }
    void* loaded = loader_(file->second);
    textures_.emplace_back(name, loaded);
    return loaded;
}

void Toasts::show(const Game& game) {
    const double now = game.hostTime();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    float y = 20.0f;
    int index = 0;
    for (const ToastRecord& toast : game.toasts()) {
        // Expired toasts are skipped, not removed; one whose age equals its timeout still shows.
        if (now - toast.shownAt > static_cast<double>(toast.timeout)) {
            continue;
        }
        void* image = texture(game, toast.texture);
        // A size that is not finite would spoil the positions of this and later windows, so a
        // default replaces it.
        const float width = std::isfinite(toast.width) ? std::max(toast.width, 60.0f) : 290.0f;
        const float height = std::isfinite(toast.height) ? std::max(toast.height, 30.0f) : 60.0f;
        ImGui::SetNextWindowPos(ImVec2(display.x - width - 20.0f, y));
        ImGui::SetNextWindowSize(ImVec2(width, height));
        ImGui::SetNextWindowBgAlpha(0.9f);
        // ImGui tells windows apart by name, so each toast drawn in a frame needs its own number.
        const std::string name = fmt::format("##toast{}", index++);
        ImGui::Begin(name.c_str(), nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                         ImGuiWindowFlags_NoNav);
        // The image is a square that fills the height inside the padding.
        const float side = height - ImGui::GetStyle().WindowPadding.y * 2.0f;
        if (image != nullptr) {
            ImGui::Image(image, ImVec2(side, side));
            ImGui::SameLine();
        }
        ImGui::BeginGroup();
        ImGui::TextUnformatted(toast.title.c_str());
        if (!toast.text.empty()) {
            ImGui::TextUnformatted(toast.text.c_str());
        }
        ImGui::EndGroup();
        ImGui::End();
        // A height of 60 moves the next toast from 20 to 88.
        y += height + 8.0f;
    }
}

} // namespace Tessary::Host
