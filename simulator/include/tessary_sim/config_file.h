// The host's configuration file: console lines `NAME "VALUE"`, one a variable.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tessary_sim/result.h"

namespace Tessary::Host {

class Console;

// Reads the file with the console's own parser. A variable that is registered
// is set; a value for one that is not registered yet is kept until a plugin
// registers it. A malformed line is skipped and reported as "FILE:LINE:
// problem"; the rest loads, and the problems are returned. A missing file is no
// error: nothing was saved yet; a file that exists but cannot be read is.
Result<std::vector<std::string>> loadConfig(const std::filesystem::path& path, Console& console);

// Writes every variable that asks to be saved, and every value kept for one not
// registered yet, sorted by name, so that each reads back bit for bit. The file
// is replaced atomically: a temporary file beside it is written, flushed to
// disk and renamed over it, so a crash leaves the old file or the new one whole.
Status writeConfig(const std::filesystem::path& path, const Console& console);

// Replaces a file with `text` the same way (a symbolic link is written
// through, a file that is not regular is refused).
Status replaceFileText(const std::filesystem::path& path, const std::string& text);

// The same without the file: the lines of a file applied to the console, with
// the problems found ("NAME:LINE: problem"), and the text that writing would
// give for a file of these lines.
std::vector<std::string> applyConfigLines(const std::vector<std::string>& lines,
                                          const std::string& name, Console& console);
std::string configText(const std::vector<std::string>& lines, const Console& console);

} // namespace Tessary::Host
