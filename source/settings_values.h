// The nine display settings as values: what a frame of the indicator reads,
// and the snapshots the settings page keeps.
#pragma once

#include <string>

#include "host/cvar.h"
#include "host/types.h"

namespace skyvane {

struct SettingsValues {
    LinearColor flipTextColor;
    LinearColor noFlipTextColor;
    LinearColor gaugeBarColor;
    float fontSize = 0.0f;
    float barLen = 0.0f;
    float barHeight = 0.0f;
    // In the order they are read, so that a snapshot is built in place.
    std::string positionX;
    std::string positionY;
    std::string decayDir;
};

// The registration defaults in value form; never changed.
extern const SettingsValues DefaultSettings;

// Reads the nine settings through the manager, each by name, in the order the
// indicator reads them every frame.
SettingsValues readCurrentSettings(CVarManagerWrapper& cvars);

} // namespace skyvane
