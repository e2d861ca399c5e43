// The program's options, declared once in a table (name, argument, help and
// what it sets) that makes both the parser and the usage text; and the
// checks between them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tessary_sim/result.h"

namespace Tessary::Host {

class ScreenFeatures;

struct Options {
    std::vector<std::filesystem::path> plugins;
    std::optional<std::filesystem::path> data;
    std::optional<std::filesystem::path> config;
    bool noConfig = false;
    bool strict = false;
    bool watch = false;
    std::optional<std::filesystem::path> expect;
    bool expectUpdate = false;
    std::optional<std::filesystem::path> record;
    std::optional<std::filesystem::path> events;
    std::optional<std::string> trace; // a script, "-" for standard input
    bool window = false;
    std::optional<std::string> run;
    std::optional<std::filesystem::path> frames;
    std::optional<std::filesystem::path> expectFrames;
    std::optional<int> frameTolerance;
    std::optional<std::filesystem::path> sheet;
    std::optional<std::filesystem::path> animation;
    std::optional<int> sheetColumns;
    int benchFrames = 0;
    std::optional<std::filesystem::path> checkPlugin;
    bool help = false;
    bool version = false;
};

// What the run does, as the options and standard input decide.
enum class Mode { Script, Console, Window, Bench };
Mode modeOf(const Options& options, bool inputIsTerminal);

// The options of a command line (without the program's name), or the one
// line that says why they cannot be read.
Result<Options> parseOptions(const std::vector<std::string>& arguments);
// What --help prints.
std::string usage();
// The checks between options: one that cannot take effect (with the others
// given, or in this build) is refused, never dropped.
Status checkOptions(const Options& options, const ScreenFeatures& features, bool inputIsTerminal);

} // namespace Tessary::Host
