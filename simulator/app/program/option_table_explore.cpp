// The options of --explore and of the runs it starts, in the program's
// table of options (option_table.cpp) before --version and --help.
#include <cerrno>
#include <cstdlib>

#include "options.h"
#include "tessary_sim/text_format.h"

namespace Tessary::Host {

namespace {

// These rows are copied into the program's table by allOptions, in this order. The last three have
// no help text, which is what keeps them out of the usage text; they are parsed and checked like
// the others.
const OptionRow kExploreOptions[] = {
    {.name = "explore",
     .argument = "SECONDS",
     .help = "explore a plugin LIBRARY (given after SECONDS) for SECONDS,\n"
             "guided by the edges of its code each script reaches (a build\n"
             "with TESSARY_COVERAGE=ON): scripts that reach new edges are\n"
             "kept and changed further; the first failure is shrunk and\n"
             "written to --validate-out; status 0 when none was found, 1\n"
             "when one was",
     .runs = kExplore,
     .set = [](Options& o, const std::string& v) -> Status {
         // 31536000 seconds.
         constexpr double kLongest = 365.0 * 24 * 60 * 60;
         char* end = nullptr;
         const double seconds = std::strtod(v.c_str(), &end);
         // Text after the number, NaN, zero, a negative number and infinity all fail here. An
         // empty value does too, without a test of its own, because strtod reads it as 0.
         if (end != v.c_str() + v.size() || !(seconds > 0) || seconds > kLongest) {
             return fail("--explore takes seconds above 0, a year at most, then a LIBRARY");
         }
         // Only the seconds are stored here. The library is a word of its own after them, which a
         // row cannot describe, so parseOptions takes it right after this setter has succeeded.
         o.explore = seconds;
         return {};
     }},
    {.name = "jobs",
     .argument = "N",
     .help = "with --explore: the runs at once, each in a process of its own\n"
             "(1 to 256; default 1)",
     .runs = kExplore,
     .needs = "explore",
     .needsWhy = "--jobs needs --explore SECONDS LIBRARY",
     .set = [](Options& o, const std::string& v) -> Status {
         const auto count = parseInt(v);
         // The limit stands in the help and in the refusal too.
         if (!count || *count < 1 || *count > 256) {
             return fail("--jobs takes a count from 1 to 256");
         }
         o.jobs = *count;
         return {};
     }},
    {.name = "explore-corpus",
     .argument = "DIR",
     .help = "with --explore: the scripts kept, read at the start and\n"
             "each written as it is kept, so that a later run goes on from them",
     .runs = kExplore,
     .needs = "explore",
     .needsWhy = "--explore-corpus needs --explore SECONDS LIBRARY",
     .path = &Options::exploreCorpus},
    {.name = "keep-going",
     .help = "with --explore: go on past a failure, collecting each failure\n"
             "of another kind",
     .runs = kExplore,
     .needs = "explore",
     .needsWhy = "--keep-going needs --explore SECONDS LIBRARY",
     .flag = &Options::keepGoing},
    {.name = "coverage-map", .argument = "FILE", .runs = kHostRuns, .path = &Options::coverageMap},
    {.name = "script-server", .runs = kScript, .flag = &Options::scriptServer},
    {.name = "fork-server",
     .argument = "FD",
     .runs = kScript,
     .set = [](Options& o, const std::string& v) -> Status {
         const auto channel = parseInt(v);
         // Descriptors 0 to 2 are standard input, output and error, so 3 is the first that can be
         // a channel of its own.
         if (!channel || *channel < 3) {
             return fail("--fork-server takes a descriptor from 3");
         }
         o.forkServer = *channel;
         return {};
     }},
};

} // namespace

// The span views an array that lives as long as the program, so it stays valid after the call.
std::span<const OptionRow> exploreOptions() {
    return kExploreOptions;
}

} // namespace Tessary::Host
