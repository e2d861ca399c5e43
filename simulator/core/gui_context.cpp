// The host screen's Dear ImGui context and the host's settings window.
#include "tessary_sim/gui_context.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdint>
#include <string>

#include <imgui_internal.h>

#include "host/plugin.h"
#include "host_font.h"
#include "tessary_sim/crash_watch.h"

namespace Tessary::Host {

namespace {

// The style and the fonts' scales as they were before the page ran.
constexpr std::size_t kKeptFonts = 16;
struct KeptStyle {
    ImGuiStyle style;
    float globalScale = 1.0f;
    std::array<float, kKeptFonts> scales{};
};

KeptStyle keepStyle(const ImGuiContext& g) {
    KeptStyle kept{g.Style, g.IO.FontGlobalScale, {}};
    for (int i = 0; i < g.IO.Fonts->Fonts.Size && static_cast<std::size_t>(i) < kKeptFonts; ++i) {
        kept.scales[static_cast<std::size_t>(i)] = g.IO.Fonts->Fonts[i]->Scale;
    }
    return kept;
}

bool positive(float value) {
    return value > 0.0f && value <= FLT_MAX;
}

// What of the style and the fonts Dear ImGui stops the next frame on, put
// back as it was: the first such setting and the value the page left.
GuiContext::StyleRepair repairStyle(ImGuiContext& g, const KeptStyle& kept) {
    GuiContext::StyleRepair first;
    const auto note = [&first](const char* name, float value) {
        if (first.setting == nullptr) {
            first = {name, value};
        }
    };
    ImGuiStyle& style = g.Style;
    if (!(style.Alpha >= 0.0f && style.Alpha <= 1.0f)) {
        note("style Alpha", style.Alpha);
        style.Alpha = kept.style.Alpha;
    }
    if (!positive(style.CurveTessellationTol)) {
        note("style CurveTessellationTol", style.CurveTessellationTol);
        style.CurveTessellationTol = kept.style.CurveTessellationTol;
    }
    if (!positive(style.CircleTessellationMaxError)) {
        note("style CircleTessellationMaxError", style.CircleTessellationMaxError);
        style.CircleTessellationMaxError = kept.style.CircleTessellationMaxError;
    }
    if (!(style.WindowMinSize.x >= 1.0f && style.WindowMinSize.y >= 1.0f)) {
        note("style WindowMinSize", std::min(style.WindowMinSize.x, style.WindowMinSize.y));
        style.WindowMinSize = kept.style.WindowMinSize;
    }
    if (style.WindowMenuButtonPosition != ImGuiDir_None &&
        style.WindowMenuButtonPosition != ImGuiDir_Left &&
        style.WindowMenuButtonPosition != ImGuiDir_Right) {
        note("style WindowMenuButtonPosition", static_cast<float>(style.WindowMenuButtonPosition));
        style.WindowMenuButtonPosition = kept.style.WindowMenuButtonPosition;
    }
    if (style.ColorButtonPosition != ImGuiDir_Left && style.ColorButtonPosition != ImGuiDir_Right) {
        note("style ColorButtonPosition", static_cast<float>(style.ColorButtonPosition));
        style.ColorButtonPosition = kept.style.ColorButtonPosition;
    }
    if (!positive(g.IO.FontGlobalScale)) {
        note("io FontGlobalScale", g.IO.FontGlobalScale);
        g.IO.FontGlobalScale = kept.globalScale;
    }
    for (int i = 0; i < g.IO.Fonts->Fonts.Size; ++i) {
        ImFont& font = *g.IO.Fonts->Fonts[i];
        if (!positive(font.Scale)) {
            note("font Scale", font.Scale);
            const auto at = static_cast<std::size_t>(i);
            font.Scale = at < kKeptFonts && positive(kept.scales[at]) ? kept.scales[at] : 1.0f;
        }
    }
    return first;
}

// The host window's state as the page was called.
struct PageMark {
    const ImGuiContext* context = nullptr; // none while no page runs
    const ImGuiWindow* window = nullptr;
    int vertices = 0;
    int commands = 0;
    ImGuiID lastItem = 0;
    int windows = 0;
    int ids = 0;
};
PageMark pageMark;

} // namespace

int GuiContext::pageTouchedContext() noexcept {
    const PageMark mark = pageMark;
    if (mark.context == nullptr) {
        return -1;
    }
    const ImGuiContext& g = *mark.context;
    const ImGuiWindow& window = *mark.window;
    return window.DrawList->VtxBuffer.Size != mark.vertices ||
                   window.DrawList->CmdBuffer.Size != mark.commands ||
                   g.LastItemData.ID != mark.lastItem ||
                   g.CurrentWindowStack.Size != mark.windows || window.IDStack.Size != mark.ids
               ? 1
               : 0;
}

GuiContext::GuiContext(ImVec2 displaySize) : context_(ImGui::CreateContext(&hostFontAtlas())) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DeltaTime = kFrameSeconds;
    io.DisplaySize = displaySize;
    // The host's renderers draw each command from its own vertex offset, so
    // a list may pass what 16-bit indices reach.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    for (int key = 0; key < ImGuiKey_COUNT; ++key) {
        io.KeyMap[key] = key;
    }
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    ImGui::StyleColorsDark();
    // A page that crashes is told by what it did to the host's context.
    CrashWatch::setPageState(&GuiContext::pageTouchedContext);
    if (previous != nullptr) {
        ImGui::SetCurrentContext(previous);
    }
}

GuiContext::~GuiContext() {
    ImGui::DestroyContext(context_);
}

void GuiContext::beginFrame() {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().DeltaTime = kFrameSeconds;
    ImGui::NewFrame();
}

void GuiContext::endFrame() {
    ImGui::Render();
}

void GuiContext::settingsWindow(Tessary::Plugin::PluginSettingsWindow& page,
                                const WindowPlace& place,
                                const std::function<void(std::uintptr_t context)>& attach) {
    ImGui::SetNextWindowPos(place.position, place.condition);
    ImGui::SetNextWindowSize(place.size, place.condition);
    if (place.collapsed) {
        ImGui::SetNextWindowCollapsed(*place.collapsed, ImGuiCond_Always);
    }
    const std::string title = page.GetWindowName();
    settingsTitle_ = title;
    const int depth = context_->CurrentWindowStack.Size;
    if (ImGui::Begin(title.c_str(), nullptr, ImGuiWindowFlags_NoSavedSettings) ||
        place.collapsed.value_or(false)) {
        ImGuiWindow* window = context_->CurrentWindow;
        pageMark = {context_,
                    window,
                    window->DrawList->VtxBuffer.Size,
                    window->DrawList->CmdBuffer.Size,
                    context_->LastItemData.ID,
                    context_->CurrentWindowStack.Size,
                    window->IDStack.Size};
        pageWindowCount_ = 0;
        styleRepair_ = {};
        const int begunBefore = context_->WindowsActiveCount;
        const KeptStyle kept = keepStyle(*context_);
        try {
            attach(reinterpret_cast<std::uintptr_t>(context_));
            page.DrawSettings();
            pageMark.context = nullptr;
            notePageWindows(window, begunBefore);
            styleRepair_ = repairStyle(*context_, kept);
        } catch (...) {
            pageMark.context = nullptr;
            styleRepair_ = repairStyle(*context_, kept);
            // The page stopped halfway: close what it left open, so that the
            // frame ends as Dear ImGui expects, and let the caller know.
            closeWindowsAbove(depth + 1);
            ImGui::End();
            throw;
        }
    }
    ImGui::End();
}

void GuiContext::notePageWindows(const ImGuiWindow* host, int begunBefore) noexcept {
    for (const ImGuiWindow* window : context_->Windows) {
        constexpr ImGuiWindowFlags kInside =
            ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip;
        if (window != host && window->LastFrameActive == context_->FrameCount &&
            window->BeginOrderWithinContext >= begunBefore && (window->Flags & kInside) == 0 &&
            pageWindowCount_ < pageWindows_.size()) {
            pageWindows_[pageWindowCount_++] = window->Name;
        }
    }
}

void GuiContext::settingsWindow(Tessary::Plugin::PluginSettingsWindow& page,
                                const WindowPlace& place) {
    settingsWindow(page, place,
                   [&page](std::uintptr_t context) { page.AttachGuiContext(context); });
}

void GuiContext::closeWindowsAbove(int depth) {
    ImGuiContext& g = *context_;
    // Windows the page opened inside the host window (children, popups): their
    // own stacks back to where they began, then ended. Dear ImGui's own
    // recovery would end the host window's tab bars from inside them.
    while (g.CurrentWindowStack.Size > depth) {
        ImGuiWindow* window = g.CurrentWindow;
        const ImGuiStackSizes& sizes = g.CurrentWindowStack.back().StackSizesOnBegin;
        while (g.GroupStack.Size > sizes.SizeOfGroupStack) {
            ImGui::EndGroup();
        }
        while (window->IDStack.Size > 1) {
            ImGui::PopID();
        }
        while (g.DisabledStackSize > sizes.SizeOfDisabledStack) {
            ImGui::EndDisabled();
        }
        while (g.ColorStack.Size > sizes.SizeOfColorStack) {
            ImGui::PopStyleColor();
        }
        while (g.StyleVarStack.Size > sizes.SizeOfStyleVarStack) {
            ImGui::PopStyleVar();
        }
        while (g.FocusScopeStack.Size > sizes.SizeOfFocusScopeStack) {
            ImGui::PopFocusScope();
        }
        if ((window->Flags & ImGuiWindowFlags_ChildWindow) != 0) {
            ImGui::EndChild();
        } else {
            ImGui::End();
        }
    }
    // The host window: the page's tab bars, trees, groups, IDs and styles.
    ImGui::ErrorCheckEndWindowRecover(nullptr);
}

} // namespace Tessary::Host
