// A contact sheet written as it is made: its rows compressed into a PNG one
// at a time, so that making it never holds the whole sheet, nor a second copy
// of it for the encoder, beside the pictures it is made of.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "image.h"

namespace Tessary::Render {

// Writes the sheet of `cells` (see SheetRows) to `file`, whole or not at all.
Status writeContactSheet(const std::filesystem::path& file, std::vector<Image> cells, int columns,
                         std::vector<std::string> labels);

} // namespace Tessary::Render
