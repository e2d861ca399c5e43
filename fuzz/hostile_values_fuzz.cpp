// Hostile values reaching the plugin: the ten variables set to arbitrary texts,
// floats and colours (NaN, infinities, 1e38, negative, huge words) as a lenient
// host would pass them on, arbitrary car flags, game times, canvas sizes and
// previews, then frames of the drawable and of the settings page with the
// pointer moving and clicking.
#include <cstddef>
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>
#include <imgui.h>

#include "fuzz_host.h"
#include "settings_table.h"
#include "tessary_sim/gui_context.h"

namespace {

float hostileFloat(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
        return std::numeric_limits<float>::quiet_NaN();
    case 1:
        return std::numeric_limits<float>::infinity();
    case 2:
        return -std::numeric_limits<float>::infinity();
    case 3:
        return 1e38f;
    case 4:
        return -1e38f;
    case 5:
        return std::numeric_limits<float>::denorm_min();
    default:
        return input.ConsumeFloatingPoint<float>();
    }
}

// Writes straight into the host's record of a variable, past its checks, as a
// host that keeps any value would hand it on.
void setHostile(Tessary::Host::CVarState& variable, FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        variable.value.text = input.ConsumeRandomLengthString(64);
        break;
    case 1:
        variable.value.number = hostileFloat(input);
        break;
    case 2:
        variable.value.color = LinearColor{hostileFloat(input), hostileFloat(input),
                                           hostileFloat(input), hostileFloat(input)};
        break;
    default:
        variable.value.text = input.PickValueInArray(
            {"left", "middle", "right", "top", "bottom", "Left", "", "middle "});
        break;
    }
}

// The host's settings window with the pointer, the button, Ctrl and typed
// text taken from the input.
void settingsFrame(Tessary::Host::GuiContext& screen, Skyvane& plugin, FuzzedDataProvider& input) {
    ImGui::SetCurrentContext(screen.context());
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(input.ConsumeFloatingPointInRange<float>(0.0f, 1200.0f),
                         input.ConsumeFloatingPointInRange<float>(0.0f, 800.0f));
    io.MouseDown[0] = input.ConsumeBool();
    io.KeyCtrl = input.ConsumeBool();
    if (input.ConsumeBool()) {
        io.AddInputCharactersUTF8(input.ConsumeRandomLengthString(8).c_str());
    }
    screen.beginFrame();
    screen.settingsWindow(plugin, {ImVec2(0, 0), ImVec2(1150, 780), ImGuiCond_Always, {}});
    screen.endFrame();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    skyvane::fuzz::FuzzHost host;
    Tessary::Host::GuiContext screen(ImVec2(1200.0f, 800.0f));
    host.game.setInGame(true);
    host.game.setCarCount(input.ConsumeIntegralInRange<int>(0, 3));

    for (int step = 0; step < 24 && input.remaining_bytes() > 0; ++step) {
        switch (input.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: {
            const auto& setting = skyvane::kSettings[input.ConsumeIntegralInRange<std::size_t>(
                0, skyvane::kSettings.size() - 1)];
            setHostile(*host.variables.find(setting.name), input);
            break;
        }
        case 1:
            if (Tessary::Host::Car* car = host.game.car(0)) {
                car->hasFlip = input.ConsumeIntegral<std::uint32_t>();
                car->jumped = input.ConsumeIntegral<std::uint32_t>();
            }
            break;
        case 2:
            host.game.setTime(hostileFloat(input));
            break;
        case 3:
            skyvane::previewComponent.store(input.ConsumeIntegral<std::int32_t>());
            break;
        case 4:
            host.canvas.begin(Vector2{input.ConsumeIntegral<std::int32_t>(),
                                      input.ConsumeIntegral<std::int32_t>()});
            host.plugin->drawIndicator(CanvasWrapper(&host.canvas));
            break;
        default:
            settingsFrame(screen, *host.plugin, input);
            break;
        }
    }
    return 0;
}
