// The script of each test of the catalogue, written from what the plugin
// showed of itself; the declarations (catalogue.cpp) name them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"

namespace Tessary::Host::TestScripts {

using Script = std::vector<std::string>;

Script load(const ScriptInputs& inputs, std::string_view name);
Script games(const ScriptInputs& inputs, std::string_view name);
// The frames `longPlay` plays at a level.
int longPlayFrames(int strictness);
Script longPlay(const ScriptInputs& inputs, std::string_view name);
Script frameTime(const ScriptInputs& inputs, std::string_view name);
Script variables(const ScriptInputs& inputs, std::string_view name);
Script canvases(const ScriptInputs& inputs, std::string_view name);
Script reload(const ScriptInputs& inputs, std::string_view name);
Script oddValues(const ScriptInputs& inputs, std::string_view name);
Script pageSizes(const ScriptInputs& inputs, std::string_view name);
Script pageItems(const ScriptInputs& inputs, std::string_view name);
Script pageItemsSmall(const ScriptInputs& inputs, std::string_view name);
Script pageItems4k(const ScriptInputs& inputs, std::string_view name);
Script roundTrip(const ScriptInputs& inputs, std::string_view name);
Script random(const ScriptInputs& inputs, std::string_view name);
// One random sequence up to level 5, one more a level above it.
int randomCopies(int strictness);
Script determinism(const ScriptInputs& inputs, std::string_view name);
Script besideSkyvane(const ScriptInputs& inputs, std::string_view name);
Script frameSafety(const ScriptInputs& inputs, std::string_view name);

} // namespace Tessary::Host::TestScripts
