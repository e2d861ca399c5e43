// The settings page per frame, all three tabs open and the mouse idle, against
// the floor: the same widgets with the same labels and values, no host calls.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "alloc_counter.h"
#include "bench_host.h"
#include "tessary_sim/gui_context.h"

namespace {

using skyvane::bench::BenchHost;

// The host's settings screen, as the benchmark shows it: the mouse idle, over
// nothing of the page.
struct BenchScreen {
    BenchScreen() {
        // GetIO works on the current context, so this screen's context has to be made current
        // first. The member is already built when the constructor body runs.
        ImGui::SetCurrentContext(screen.context());
        // The page's window covers x 10 to 1160 and y 10 to 870, so this point lies outside it but
        // still on the 1280 by 900 screen.
        ImGui::GetIO().MousePos = ImVec2(1250.0f, 880.0f);
    }
    void frame(Tessary::Plugin::PluginSettingsWindow& page) {
        screen.beginFrame();
        screen.settingsWindow(page, kPlace);
        screen.endFrame();
    }
    // The same frame with the floor's widgets in the same window.
    void floorFrame(void (*page)()) {
        // Stands in for settingsWindow between the same beginFrame and endFrame, so that the two
        // benchmarks differ in what fills the window and not in the frame around it.
        screen.beginFrame();
        ImGui::SetNextWindowPos(kPlace.position, ImGuiCond_Always);
        ImGui::SetNextWindowSize(kPlace.size, ImGuiCond_Always);
        if (ImGui::Begin("Skyvane", nullptr, ImGuiWindowFlags_NoSavedSettings)) {
            page();
        }
        // Dear ImGui wants End for every Begin, even when Begin returns false, so it stands
        // outside the if.
        ImGui::End();
        screen.endFrame();
    }

    // Shared by frame and floorFrame, so both windows have the same place and size.
    static inline const Tessary::Host::WindowPlace kPlace{
        ImVec2(10, 10), ImVec2(1150, 860), ImGuiCond_Always, {}};
    Tessary::Host::GuiContext screen{ImVec2(1280.0f, 900.0f)};
};

// The page's widgets with constant values: what Dear ImGui costs for them.
void floorPage() {
    // The checkbox takes a pointer to its value. With the mouse idle nothing toggles it, so it
    // stays true from frame to frame.
    static bool enabled = true;
    ImGui::Checkbox("Enable Plugin", &enabled);
    ImGui::Button("SAVE ALL", ImVec2(100.0f, ImGui::GetFrameHeight()));
    ImGui::Button("RESET ALL", ImVec2(100.0f, ImGui::GetFrameHeight()));
    // The centre of the window: 10 + 1150 / 2 = 585 and 10 + 860 / 2 = 440. The pivot of 0.5
    // centres the popup on that point.
    ImGui::SetNextWindowPos(ImVec2(585, 440), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // Nothing here opens the popup, so this returns false each frame and only the check is paid
    // for. EndPopup belongs inside the if, as it may only follow a true result.
    if (ImGui::BeginPopupModal("Reset settings to default?", nullptr,
                               ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::EndPopup();
    }
    ImGui::NewLine();
    if (ImGui::BeginTabBar("##colors_tab", ImGuiTabBarFlags_NoTooltip)) {
        if (ImGui::BeginTabItem("Colors (Crtl+click to enter values)")) {
            // Each row holds an ID, the visible text and the widget's label. Dear ImGui hides what
            // follows ## in a label but still uses it for the widget's ID.
            const char* rows[3][3] = {{"fliptext", "\"Flip\" Text:", "##FlipText"},
                                      {"nofliptext", "\"No Flip\" Text:", "##NoFlipText"},
                                      {"gaugebar", "Gauge Bar:", "##GaugeBar"}};
            for (auto& row : rows) {
                ImGui::PushID(row[0]);
                ImGui::TextUnformatted(row[1]);
                ImGui::SameLine(130.0f, 0.0f);
                // Set anew for each row and frame, so the widget is always given the same colour.
                float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
                ImGui::ColorEdit4(row[2], colour, 0x30200);
                // The item queries refer to the last widget submitted, so they must follow
                // ColorEdit4 directly. With the mouse idle the first two tests below are false, so
                // the window test is reached as well.
                benchmark::DoNotOptimize(ImGui::IsItemActivated());
                benchmark::DoNotOptimize(ImGui::IsItemHovered() || ImGui::IsItemActive() ||
                                         ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows));
                ImGui::PopID();
            }
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    ImGui::NewLine();
    if (ImGui::BeginTabBar("##sizes_tab", ImGuiTabBarFlags_NoTooltip)) {
        if (ImGui::BeginTabItem("Sizes (Ctrl+click to enter values)")) {
            const char* rows[3][3] = {{"fontsize", "Font Size:", "##FontSize"},
                                      {"barlen", "Gauge Bar Length:", "##BarLen"},
                                      {"barheight", "Gauge Bar Height:", "##BarHeight"}};
            for (auto& row : rows) {
                ImGui::PushID(row[0]);
                ImGui::TextUnformatted(row[1]);
                ImGui::SameLine(130.0f, 0.0f);
                float value = 20.0f;
                ImGui::SliderFloat(row[2], &value, 1.0f, 100.0f, "%.1f", 1.0f);
                benchmark::DoNotOptimize(ImGui::IsItemHovered() || ImGui::IsItemActive());
                ImGui::PopID();
            }
            ImGui::PushID("bardecay");
            ImGui::TextUnformatted("Gauge Bar Decay Direction:");
            ImGui::SameLine(180.0f, 0.0f);
            // Centres the text of both choices. The matching PopStyleVar must run before the tab
            // ends, or the style would leak into later widgets.
            ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
            ImGui::Selectable("LEFT", true, 0, ImVec2(100.0f, ImGui::GetFrameHeight()));
            benchmark::DoNotOptimize(ImGui::IsItemHovered());
            ImGui::SameLine(0.0f, 10.0f);
            ImGui::Selectable("RIGHT", false, 0, ImVec2(100.0f, ImGui::GetFrameHeight()));
            benchmark::DoNotOptimize(ImGui::IsItemHovered());
            ImGui::PopStyleVar();
            ImGui::PopID();
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    ImGui::NewLine();
    if (ImGui::BeginTabBar("##location_tab", ImGuiTabBarFlags_NoTooltip)) {
        if (ImGui::BeginTabItem("Location")) {
            ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
            const char* cells[9] = {"*##TL", "*##TM", "*##TR", "*##ML", " SELECT\nPOSITION",
                                    "*##MR", "*##BL", "*##BM", "*##BR"};
            for (int i = 0; i < 9; ++i) {
                // Lays the nine cells out three to a row: cells 0, 3 and 6 start a new line and
                // the others stay on the current one.
                if (i % 3 != 0) {
                    ImGui::SameLine();
                }
                // Cell 1, top middle, is shown as selected, and cell 4, the centre, is a disabled
                // caption.
                ImGui::Selectable(cells[i], i == 1, i == 4 ? ImGuiSelectableFlags_Disabled : 0,
                                  ImVec2(50.0f, 50.0f));
            }
            ImGui::PopStyleVar();
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
}

constexpr int kWarmUpFrames = 30;

void SettingsPage(benchmark::State& state) {
    BenchHost host;
    BenchScreen screen;
    Skyvane& plugin = *host.plugin;
    for (int i = 0; i < kWarmUpFrames; ++i) {
        screen.frame(plugin);
    }
    // Read after the warm-up, so what the first frames allocate to set up windows and tabs stays
    // out of the average per frame.
    const std::uint64_t before = skyvane::bench::allocations();
    for (auto _ : state) {
        screen.frame(plugin);
    }
    state.counters["allocs/frame"] =
        benchmark::Counter(static_cast<double>(skyvane::bench::allocations() - before),
                           benchmark::Counter::kAvgIterations);
}

// Builds no BenchHost, since floorPage makes no host calls. Warm-up, loop and counter match
// SettingsPage, so the two figures can be compared.
void SettingsPageFloor(benchmark::State& state) {
    BenchScreen screen;
    for (int i = 0; i < kWarmUpFrames; ++i) {
        screen.floorFrame(floorPage);
    }
    const std::uint64_t before = skyvane::bench::allocations();
    for (auto _ : state) {
        screen.floorFrame(floorPage);
    }
    state.counters["allocs/frame"] =
        benchmark::Counter(static_cast<double>(skyvane::bench::allocations() - before),
                           benchmark::Counter::kAvgIterations);
}

// bench_main.cpp looks up both names as one pair with a goal of 1.2: the page may take up to a
// fifth longer than its floor.
BENCHMARK(SettingsPage);
BENCHMARK(SettingsPageFloor);

} // namespace
